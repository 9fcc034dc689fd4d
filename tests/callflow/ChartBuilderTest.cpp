// The diagram builder: one row per message of the displayed list, by protocol
// code; columns in order of first appearance; duplicates; the RFC 3665 flows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "callflow/ChartBuilder.h"
#include "callflow/MessageRows.h"
#include "decoders/q931/CallReference.h"
#include "decoders/q931/Q931Message.h"
#include "decoders/h323/H225ASNMessage.h"
#include "decoders/h323/H225Message.h"
#include "decoders/h323/H245Message.h"
#include "decoders/mgcp/MGCPBackhaulMessage.h"
#include "decoders/mgcp/MGCPMessage.h"
#include "decoders/sccp/SkinnyMessage.h"
#include "decoders/sip/SIPMessage.h"
#include "model/MessageList.h"
#include "../support/FileText.h"
#include "model/MessageBlocks.h"

namespace {
namespace chart_builder_test {

using namespace qv::callflow;

using qv::MGCPBackhaulMessage;
using qv::MGCPMessage;
using qv::SkinnyMessage;
using qv::h323::H225ASNMessage;
using qv::h323::H225Message;
using qv::h323::H245Message;
using qv::q931::CallReference;
using qv::q931::Q931Message;
using qv::sip::SIPMessage;
using qv::Message;
using qv::MessageList;
using qv::MessagePtr;
using qv::kMsgTypeH225Asn;
using qv::kMsgTypeH245;
using qv::kMsgTypeMgcp;
using qv::kMsgTypeMgcpBackhaul;
using qv::kMsgTypeSccp;
using qv::kMsgTypeSip;

namespace {

// Fills what a chart row is later compared with: the two ends (address and node), the source path
// and line, and a time stamp of date and time, from which the row shows just the time,
// 10:11:12.345. Messages placed by default share path, line and time, so those values can't tell
// them apart.
void Place(Message& m, const std::string& ip, const std::string& node, int64_t line = 7) {
    m.ipAddress = ip;
    m.nodeId = node;
    m.SetSourceFilePath("/traces/t.txt");
    m.sourceFileName = "t.txt";
    m.lineNumber = line;
    m.timeStamp = "12/13/2024 10:11:12.345";
}

// A SIP message read from its text as a log reader hands it over ("RX": from
// `from` to `to` as received at `to`; "TX": as sent by `from`).
MessagePtr Sip(const std::string& text, const std::string& from, const std::string& to, bool received = true) {
    auto m = received ? qv::MakeMessage<SIPMessage>(text, from, "5060", to, "5060", 1734084672345, "RX")
                      : qv::MakeMessage<SIPMessage>(text, from, "5060", to, "5060", 1734084672345, "TX");
    // Path and line differ from those Place gives, so a row's file position is checked against two
    // different sources.
    m->SetSourceFilePath("/traces/sip.log");
    m->lineNumber = 40;
    return m;
}

// Call-ID and From tag are fixed, so the texts built here belong to one dialog and their row
// reference is "cid1@x" followed by "ft1". What varies is what the label depends on: the start
// line, the To tag, the body, its content type and the CSeq.
std::string SipText(const std::string& start, const std::string& toTag, const std::string& body = "",
                     const std::string& contentType = "Content-Type: application/sdp", const std::string& cseq = "1 INVITE") {
    std::string t = start + "\nVia: SIP/2.0/UDP 10.0.0.1:5060;branch=z9hG4bK1\nFrom: <sip:a@x>;tag=ft1\n";
    // An empty tag leaves the whole parameter out rather than writing ";tag=". A tag on an INVITE
    // is what turns its label into Re-INVITE.
    t += "To: <sip:b@y>" + (toTag.empty() ? std::string() : ";tag=" + toTag) + "\n";
    t += "Call-ID: cid1@x\nCSeq: " + cseq + "\n";
    // Without a body the content type given is ignored, so the default can't make a bodiless
    // message look like one with SDP.
    if (!body.empty()) t += contentType + "\n";
    t += "Content-Length: " + std::to_string(body.size()) + "\n\n" + body;
    return t;
}

// The digits are appended to "0x" as they are and read as hexadecimal: "0012" must come out as
// reference 18. Empty digits leave a bare "0x", the case of a message with no call reference,
// labelled NONE with reference 0.
MessagePtr GatewayQ931(const std::string& callref, const std::string& ip, const std::string& node) {
    auto m = qv::MakeMessage<Q931Message>(
        "Dec 13 10:00:00.123: ISDN Se0/0/0:23 Q931: RX <- SETUP pd = 8  callref = 0x" + callref, "");
    Place(*m, ip, node);
    return m;
}

MessagePtr Sccp(const std::string& name, const std::string& direction) {
    auto m = qv::MakeMessage<SkinnyMessage>();
    m->msgType = kMsgTypeSccp;
    m->messageName = name;
    m->direction = direction;
    Place(*m, "10.1.1.50", "cucm1");
    return m;
}

// An SCCP message with a digest given to it (only SIP messages make their own).
class DigestedSkinny : public SkinnyMessage {
public:
    std::string digest;
    // The view points into the member, so it is good while the message lives and the digest isn't
    // assigned again.
    std::string_view GetMsgHash() const override { return digest; }
};

// Name, direction and ends are the same for each message made here, so the hash alone decides
// whether two of them count as duplicates.
MessagePtr SccpWithHash(const std::string& hash) {
    auto m = qv::MakeMessage<DigestedSkinny>();
    m->msgType = kMsgTypeSccp;
    m->messageName = "OffHook";
    m->direction = "In";
    Place(*m, "10.1.1.50", "cucm1");
    m->digest = hash;
    return m;
}

// Indexes start at 1 and follow the order of the vector, so GetMessageN(1) is the first message
// given.
std::shared_ptr<MessageList> List(const std::vector<MessagePtr>& messages) {
    auto list = std::make_shared<MessageList>();
    int64_t i = 0;
    for (const auto& m : messages) list->AddMessageWithIndex(m, ++i);
    return list;
}

// Writes each row as "source>destination" in row order, so a whole chart is compared in one step.
// An end with no name leaves its side blank, as in ">cucm1".
std::vector<std::string> Arrows(const mscDraw& c) {
    std::vector<std::string> out;
    for (int64_t r = 0; r < c.RowCount(); ++r) out.push_back(c.RowSource(r) + ">" + c.RowDestination(r));
    return out;
}

}  // namespace

// Each case is charted by itself, so the row and the columns can come from that one message alone.
// The expected texts are written out, while time, path, line and decode are compared with the
// message's own values.
TEST(ChartBuilder, OneRowPerProtocolCode) {
    struct Case {
        const char* name;
        MessagePtr message;
        std::string src, dest, label, protocol, reference, secondary;
    };
    auto h245 = qv::MakeMessage<H245Message>();
    h245->msgType = kMsgTypeH245;
    // 0x0045 is 69, the decimal text expected as the row's reference.
    h245->SetCallRef(std::make_shared<CallReference>(0x0045, 2));
    h245->direction = "Out";
    h245->messageName = "OpenLogicalChannel";
    Place(*h245, "10.1.1.22", "cucm1");
    // No call reference is set on this one: the row must still appear, with "0" as both
    // references.
    auto h245none = qv::MakeMessage<H245Message>();
    h245none->msgType = kMsgTypeH245;
    h245none->direction = "In";
    h245none->messageName = "TerminalCapabilitySet";
    Place(*h245none, "10.1.1.22", "cucm1");
    auto h225 = qv::MakeMessage<H225Message>();
    // The label keeps the value whole, 0x8022, but the row's reference is expected without the top
    // bit: 0x8022 less 0x8000 is 0x22, which is 34. Both sides of a call then share one reference.
    h225->callRef = std::make_shared<CallReference>(0x8022, 2);
    h225->protocol = "RAS";
    h225->messageType = "ARQ";
    // Direction is a bool here, not a text as in the other kinds; true runs from the address to
    // the node.
    h225->direction = true;
    Place(*h225, "10.9.9.9", "vcs1");
    auto mgcp = qv::MakeMessage<MGCPMessage>();
    mgcp->msgType = kMsgTypeMgcp;
    mgcp->messageName = "CRCX";
    mgcp->direction = "Out";
    Place(*mgcp, "10.1.1.30", "cucm1");
    auto bh = qv::MakeMessage<MGCPBackhaulMessage>();
    bh->msgType = kMsgTypeMgcpBackhaul;
    // Category and type together must give the label DL_DATA_IND; the message has no name of its
    // own set.
    bh->MessageCategory = 0;
    bh->MessageType = 17;
    bh->direction = "In";
    Place(*bh, "10.1.1.40", "cucm1");
    auto sccpNoDirection = Sccp("KeepAlive", "");

    // The values after the message are source, destination, label, protocol, reference and
    // secondary reference. They differ from each other only for SIP, where the first reference is
    // Call-ID plus From tag and the second the Call-ID alone.
    const Case cases[] = {
        {"Q.931 with call reference", GatewayQ931("0012", "", "gw1"), "", "gw1", "SETUP - 0x0012", "Q931", "18", "18"},
        {"Q.931 without call reference", GatewayQ931("", "", "gw1"), "", "gw1", "SETUP - NONE", "Q931", "0", "0"},
        {"SCCP in", Sccp("OffHook", "In"), "10.1.1.50", "cucm1", "OffHook", "SCCP", "", ""},
        {"SCCP without direction runs from the node", sccpNoDirection, "cucm1", "10.1.1.50", "KeepAlive", "SCCP", "",
         ""},
        {"MGCP backhaul", bh, "10.1.1.40", "cucm1", "DL_DATA_IND", "MGCP BH", "", ""},
        {"MGCP", mgcp, "cucm1", "10.1.1.30", "CreateConnection (CRCX)", "MGCP", "", ""},
        {"H.245", h245, "cucm1", "10.1.1.22", "OpenLogicalChannel", "H245", "69", "69"},
        {"H.245 without call reference", h245none, "10.1.1.22", "cucm1", "TerminalCapabilitySet", "H245", "0", "0"},
        {"H.225", h225, "10.9.9.9", "vcs1", "ARQ - 0x8022", "RAS", "34", "34"},
        {"SIP request", Sip(SipText("INVITE sip:b@y SIP/2.0", ""), "10.0.0.1", "10.0.0.2"), "10.0.0.1", "10.0.0.2",
         "INVITE (1 INVITE)", "SIP", "cid1@xft1", "cid1@x"},
        {"SIP sent", Sip(SipText("INVITE sip:b@y SIP/2.0", ""), "10.0.0.2", "10.0.0.1", false), "10.0.0.2",
         "10.0.0.1", "INVITE (1 INVITE)", "SIP", "cid1@xft1", "cid1@x"},
    };
    for (const Case& k : cases) {
        auto chart = BuildChart(*List({k.message}), true);
        // Must stop the test when it fails, since row 0 is read next.
        ASSERT_EQ(chart->RowCount(), 1) << k.name;
        const mscMessage row = chart->GetRow(0, true);
        EXPECT_EQ(row.srcNode, k.src) << k.name;
        EXPECT_EQ(row.destNode, k.dest) << k.name;
        EXPECT_EQ(row.msgText, k.label) << k.name;
        EXPECT_EQ(row.protocol, k.protocol) << k.name;
        EXPECT_EQ(row.protocolReference, k.reference) << k.name;
        EXPECT_EQ(row.secondaryProtocolReference, k.secondary) << k.name;
        // Compared through TimeText because the SIP cases don't get their time stamp from Place.
        EXPECT_EQ(row.msgTimestamp, TimeText(k.message->GetTimestamp())) << k.name;
        EXPECT_EQ(row.filePath, k.message->GetSourceFilePath()) << k.name;
        EXPECT_EQ(row.fileLineNum, k.message->GetLineNumber()) << k.name;
        EXPECT_EQ(row.msgDecode, k.message->Decode(true)) << k.name;
        EXPECT_FALSE(row.highlighted);
        // Columns: source first; one column when both ends are the same.
        std::vector<std::string> columns{k.src};
        if (k.dest != k.src) columns.push_back(k.dest);
        EXPECT_EQ(chart->devices, columns) << k.name;
    }
}

// The blanks in the expected labels count. Each media direction brings a blank after it and the
// CSeq part one before it, hence two blanks in "(sendrecv)  (1 INVITE)", but one in "w/ SDP (1
// INVITE)" where the body names no direction.
TEST(ChartBuilder, SipLabels) {
    struct Case {
        const char* name;
        std::string text;
        std::string label;
    } cases[] = {
        {"SDP offer", SipText("INVITE sip:b@y SIP/2.0", "", "v=0\na=sendrecv\n"), "INVITE w/ SDP (sendrecv)  (1 INVITE)"},
        {"re-INVITE: an INVITE with a To tag", SipText("INVITE sip:b@y SIP/2.0", "tt9", "v=0\na=sendonly\n"),
         "Re-INVITE w/ SDP (sendonly)  (1 INVITE)"},
        {"a response keeps its status", SipText("SIP/2.0 200 OK", "tt9", "v=0\na=recvonly\n"),
         "200 OK w/ SDP (recvonly)  (1 INVITE)"},
        {"Content-Type in other letter case, no blank",
         SipText("INVITE sip:b@y SIP/2.0", "", "v=0\na=sendrecv\na=inactive\n", "content-type:Application/SDP"),
         "INVITE w/ SDP (sendrecv)  (inactive)  (1 INVITE)"},
        {"media words count only after an SDP content type",
         SipText("INVITE sip:b@y SIP/2.0", "", "a=sendonly\n", "Content-Type: text/plain"), "INVITE (1 INVITE)"},
        {"no body", SipText("BYE sip:b@y SIP/2.0", "tt9", "", "", "2 BYE"), "BYE (2 BYE)"},
    };
    for (const Case& k : cases) {
        auto chart = BuildChart(*List({Sip(k.text, "10.0.0.1", "10.0.0.2")}), true);
        ASSERT_EQ(chart->RowCount(), 1) << k.name;
        EXPECT_EQ(chart->RowLabel(0), k.label) << k.name;
    }
    // An empty last argument leaves the parentheses out altogether, whereas a single blank, as in
    // the next line, keeps them.
    EXPECT_EQ(SipLabel("OPTIONS", "", "", ""), "OPTIONS");
    EXPECT_EQ(SipLabel("OPTIONS", "", "", " "), "OPTIONS ( )");  // a CSeq-less SIP message still has its blank
}

// The result is what stands between the first blank and the second, or the whole text when it has
// no blank. So "a b c" gives "b", and "a  b" gives nothing, because its two blanks are adjacent.
TEST(ChartBuilder, TimeText) {
    const std::pair<const char*, const char*> cases[] = {
        {"12/13/2024 10:11:12.345", "10:11:12.345"},
        {"10:11:12.345", "10:11:12.345"},
        {"", ""},
        {"a b c", "b"},
        {"a  b", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(TimeText(in), out) << in;
}

TEST(ChartBuilder, ColumnsInOrderOfFirstAppearance) {
    auto self = Sccp("OffHook", "In");
    // The address now equals the node, so the arrow starts and ends in the same column and that
    // name may be added just once.
    self->ipAddress = "cucm1";
    auto noAddress = Sccp("OnHook", "In");
    // An empty address is a name like another: it gets one column, shared by both messages without
    // an address, whichever end they have it on.
    noAddress->ipAddress = "";
    auto noAddress2 = Sccp("OnHook", "Out");
    noAddress2->ipAddress = "";
    auto chart = BuildChart(
        *List({Sip(SipText("INVITE sip:b@y SIP/2.0", ""), "A", "B"), Sip(SipText("SIP/2.0 100 Trying", ""), "B", "A", false),
               Sip(SipText("INVITE sip:b@y SIP/2.0", ""), "C", "D"), self, noAddress, noAddress2}),
        false);
    // Within a row the source comes before the destination. The second message runs back from B to
    // A and adds nothing, so C and D follow directly.
    EXPECT_EQ(chart->devices, (std::vector<std::string>{"A", "B", "C", "D", "cucm1", ""}));
    EXPECT_EQ(Arrows(*chart), (std::vector<std::string>{"A>B", "B>A", "C>D", "cucm1>cucm1", ">cucm1", "cucm1>"}));
}

TEST(ChartBuilder, DuplicatesAndCodesWithoutARow) {
    const std::string invite = SipText("INVITE sip:b@y SIP/2.0", "", "v=0\n");
    auto h225asn = qv::MakeMessage<H225ASNMessage>();
    h225asn->msgType = kMsgTypeH225Asn;
    // Placed on a node no other message uses, so that a column left behind by a message without a
    // row would show up by name.
    Place(*h225asn, "10.7.7.7", "asn-node");
    auto notSip = qv::MakeMessage<Message>("INVITE");
    notSip->msgType = kMsgTypeSip;  // a code whose object is not of its kind
    auto none = qv::MakeMessage<Message>("x");
    struct Case {
        const char* name;
        std::vector<MessagePtr> messages;
        bool removeDuplicates;
        std::vector<std::string> labels;
        int64_t duplicates, withoutRow;
    } cases[] = {
        {"a repeated SIP message is left out", {Sip(invite, "A", "B"), Sip(invite, "A", "B")}, true,
         {"INVITE w/ SDP (1 INVITE)"}, 1, 0},
        {"unless the preference is off", {Sip(invite, "A", "B"), Sip(invite, "A", "B")}, false,
         {"INVITE w/ SDP (1 INVITE)", "INVITE w/ SDP (1 INVITE)"}, 0, 0},
        {"other protocols carry no hash", {Sccp("OffHook", "In"), Sccp("OffHook", "In")}, true,
         {"OffHook", "OffHook"}, 0, 0},
        {"a code outside the table gets no row, and the next message its own values",
         {Sip(invite, "A", "B"), h225asn, notSip, none, Sccp("OnHook", "Out")}, true,
         {"INVITE w/ SDP (1 INVITE)", "OnHook"}, 0, 3},
    };
    // The counters are checked with the labels because they tell apart the two reasons for a
    // missing row: a repeated hash, or a message that has no row at all. In the last case five
    // messages give two rows and three counted as without one.
    for (const Case& k : cases) {
        BuildStats stats;
        auto chart = BuildChart(*List(k.messages), k.removeDuplicates, &stats);
        std::vector<std::string> labels;
        for (int64_t r = 0; r < chart->RowCount(); ++r) labels.push_back(chart->RowLabel(r));
        EXPECT_EQ(labels, k.labels) << k.name;
        EXPECT_EQ(stats.duplicates, k.duplicates) << k.name;
        EXPECT_EQ(stats.withoutRow, k.withoutRow) << k.name;
        // A message without a row must not add its ends to the columns either.
        for (const auto& d : chart->devices) EXPECT_NE(d, "asn-node") << k.name;
    }
}

TEST(ChartBuilder, DuplicatesAreEqualHashTexts) {
    // Built with a count because a literal would end at its first zero byte; the hash is 16 bytes
    // long and none of them may be taken for its end.
    const std::string zero16(16, '\0');
    const std::string hex = "0123456789abcdef0123456789abcdef";
    struct Case {
        std::vector<std::string> hashes;
        int64_t rows;
    } cases[] = {
        {{hex, hex}, 1},
        {{hex, "0123456789ABCDEF0123456789ABCDEF"}, 2},  // other letter case, other text
        {{zero16, zero16, std::string(32, '0')}, 2},     // 16 zero bytes and 32 zero digits differ
        {{"short", "short", ""}, 2},                     // an empty hash is never a repeat
        {{"", ""}, 2},
        {{std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10"), hex,
          std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10")},
         2},
    };
    for (const Case& k : cases) {
        std::vector<MessagePtr> messages;
        for (const auto& h : k.hashes) messages.push_back(SccpWithHash(h));
        EXPECT_EQ(BuildChart(*List(messages), true)->RowCount(), k.rows) << k.hashes.size();
        // With removal off, equal hashes must not matter: there are as many rows as messages.
        EXPECT_EQ(BuildChart(*List(messages), false)->RowCount(), int64_t(k.hashes.size()));
    }
    // Many distinct hashes, then all of them again: the table grows and still finds each.
    std::vector<MessagePtr> many;
    // The second round makes the same 5000 texts again, so 10000 messages must leave 5000 rows.
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < 5000; ++i) {
            // 32 digits and the closing zero.
            char h[33];
            // The largest product, 4999 * 7919 = 39587081, fits an int, so the texts within a
            // round are all different.
            std::snprintf(h, sizeof h, "%032x", i * 7919);
            many.push_back(SccpWithHash(h));
        }
    EXPECT_EQ(BuildChart(*List(many), true)->RowCount(), 5000);
}

// The chart is built from a list it only reads.
TEST(ChartBuilder, LeavesTheListAsItWas) {
    auto list = List({Sccp("OffHook", "In"), Sccp("OnHook", "In"), Sccp("KeepAlive", "In")});
    const MessagePtr first = list->GetMessageN(1);
    auto chart = BuildChart(*list, true);
    EXPECT_EQ(chart->RowCount(), 3);
    EXPECT_EQ(list->GetNumMessages(), 3);
    EXPECT_EQ(list->GetMessageN(1), first);
    // The chart keeps its messages when the list is emptied (a refilter does that).
    list->ClearList();
    // Row 2 is read because its message is held by nothing in the test but the chart; the first
    // message is also kept alive by the local pointer above.
    EXPECT_EQ(chart->RowLabel(2), "KeepAlive");
}

// The layout values are set even when there is no row to lay out, so a caller can read margins and
// spacing from an empty chart.
TEST(ChartBuilder, EmptyListGivesAnEmptyChart) {
    MessageList empty;
    auto chart = BuildChart(empty, true);
    EXPECT_EQ(chart->RowCount(), 0);
    EXPECT_TRUE(chart->devices.empty());
    EXPECT_EQ(chart->leftMargin, kLeftMargin);
    EXPECT_EQ(chart->spaceBetweenLines, kRowHeight);
    EXPECT_EQ(chart->spaceBetweenNodes, kColumnSpacing);
    EXPECT_EQ(chart->topMargin, kTopMargin);
}

// Every scenario of RFC 3665: endpoints in order of first appearance, arrows
// in order, labels naming the message; retransmissions drop out as duplicates.
TEST(ChartBuilder, Rfc3665Flows) {
    const std::filesystem::path dir = std::filesystem::path(QV_CORPUS_DIR) / "rfc3665";
    if (!std::filesystem::exists(dir / "flows.tsv")) GTEST_SKIP() << "corpus folder rfc3665 is absent";
    const auto read = [](const std::filesystem::path& p) { return qvtest::ReadFileText(p); };
    struct Step {
        std::string step, from, to, file;
    };
    std::map<std::string, std::vector<Step>> scenarios;
    // The map sorts its keys, so the order in which the sections first appear is kept apart here.
    std::vector<std::string> order;
    std::istringstream tsv(read(dir / "flows.tsv"));
    std::string line;
    std::getline(tsv, line);  // heading
    while (std::getline(tsv, line)) {
        std::vector<std::string> f;
        std::stringstream ls(line);
        for (std::string cell; std::getline(ls, cell, '\t');) f.push_back(cell);
        // Column 7 is read below, so a short line must stop the test. Splitting yields no cell
        // after a closing tab, so a line whose last column is empty counts one less.
        ASSERT_GE(f.size(), 8u) << line;
        // Has to come before the next line, where the lookup creates the entry and the section
        // would no longer look new.
        if (!scenarios.count(f[0])) order.push_back(f[0]);
        scenarios[f[0]].push_back({f[2], f[4], f[5], f[7]});
    }
    ASSERT_EQ(order.size(), 16u);
    int checked = 0;
    for (const std::string& section : order) {
        const auto& steps = scenarios[section];
        std::map<std::string, std::string> textOf;  // step -> text, for retransmissions
        std::vector<MessagePtr> messages;
        std::vector<std::string> endpoints, arrows, names;
        int repeats = 0;
        for (size_t i = 0; i < steps.size(); ++i) {
            const Step& s = steps[i];
            std::string text = read(dir / "messages" / s.file);
            for (const char* marker : {"Same as Message ", "Resend of Message "}) {
                if (text.rfind(marker, 0) == 0) {
                    // "Same as Message F1", perhaps followed by a comment of the RFC's.
                    std::string ref = text.substr(std::string(marker).size());
                    // Cut at the line end, CR or LF: "Same as Message F1" followed by more lines
                    // leaves "F1", which is the key of an earlier step.
                    ref = ref.substr(0, ref.find_first_of("\r\n"));
                    ASSERT_TRUE(textOf.count(ref)) << section << " " << s.step;
                    text = textOf[ref];
                    ++repeats;
                }
            }
            // Stored after the marker is resolved, so a later step that refers to a repeated one
            // gets the full message and not the marker line.
            textOf[s.step] = text;
            // Alternate the two directions the logs record.
            messages.push_back(Sip(text, s.from, s.to, i % 2 == 0));
            // Sender before receiver, the same order in which the chart is expected to add its
            // columns.
            for (const std::string& e : {s.from, s.to})
                if (std::find(endpoints.begin(), endpoints.end(), e) == endpoints.end()) endpoints.push_back(e);
            arrows.push_back(s.from + ">" + s.to);
            const std::string start = text.substr(0, text.find('\n'));
            // For a response this takes the three digits after the version, skipping however many
            // blanks stand between: "SIP/2.0 180 Ringing" gives "180". For a request it takes the
            // first word, the method.
            names.push_back(start.rfind("SIP/2.0", 0) == 0 ? start.substr(start.find_first_not_of(' ', 7), 3)
                                                           : start.substr(0, start.find(' ')));
        }
        // Duplicates are kept here, so row r belongs to step r and to messages[r], which the
        // checks below rely on.
        auto chart = BuildChart(*List(messages), false);
        EXPECT_EQ(chart->devices, endpoints) << section;
        EXPECT_EQ(Arrows(*chart), arrows) << section;
        ASSERT_EQ(chart->RowCount(), int64_t(steps.size())) << section;
        for (int64_t r = 0; r < chart->RowCount(); ++r) {
            const std::string label = chart->RowLabel(r);
            auto* sip = dynamic_cast<SIPMessage*>(messages[size_t(r)].get());
            if (sip->GetMsgName().empty()) {
                // A start line the SIP reader does not take (RFC 3665 prints some
                // responses with two blanks): the label invents no name.
                EXPECT_EQ(label.find_first_not_of(' '), label.find('(')) << section << " row " << r << ": " << label;
                continue;
            }
            const std::string expected =
                names[size_t(r)] == "INVITE" && !sip->GetToTag().empty() ? "Re-INVITE" : names[size_t(r)];
            // Searching backwards from position 0 can match only at the start, so this tests that
            // the label begins with the expected name.
            EXPECT_EQ(label.rfind(expected, 0), 0u) << section << " row " << r << ": " << label;
            EXPECT_NE(label.find("(" + sip->GetCSeqNumAndMethod() + ")"), std::string::npos) << label;
        }
        auto deduplicated = BuildChart(*List(messages), true);
        // The row count must fall by exactly the number of marked repeats: each of them drops out,
        // and no two different messages of a flow are taken for the same one.
        EXPECT_EQ(deduplicated->RowCount(), int64_t(steps.size()) - repeats) << section;
        ++checked;
    }
    EXPECT_EQ(checked, 16);
}

}  // namespace chart_builder_test
}  // namespace
