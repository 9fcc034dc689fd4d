// Header values read when first asked for must read as those read with the
// rest of the message, whatever happened to the message in between (its
// packet line written back, a session description put in, a copy taken).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/App.h"
#include "decoders/sip/PcapHeaderData.h"
#include "decoders/sip/SIPMessage.h"

namespace {
namespace sip_late_values_test {

using qv::app::App;
using qv::sip::PcapHeaderData;
using qv::sip::SIPMessage;
using qv::sip::SipBlockLayout;

namespace {

struct Values {
    std::string fromUser, toUser, toTag, via, cseq, contentType;
    bool operator==(const Values&) const = default;
};

void PrintTo(const Values& v, std::ostream* os) {
    *os << "{" << v.fromUser << "|" << v.toUser << "|" << v.toTag << "|" << v.via << "|" << v.cseq << "|"
        << v.contentType << "}";
}

Values Read(const SIPMessage& m) {
    return {std::string(m.GetFromHeaderUser()), std::string(m.GetToHeaderUser()), std::string(m.GetToTag()),
            std::string(m.GetViaHeaderIp()), m.GetCSeqNumAndMethod(), m.GetContentType()};
}

PcapHeaderData Capture() {
    PcapHeaderData c;
    c.srcIp = "192.0.2.10";
    c.dstIp = "192.0.2.20";
    c.srcPort = 5060;
    c.dstPort = 5062;
    c.protocol = "UDP";
    return c;
}

const std::string kDumpHead =
    "00001234.000 |14:03:09.007 |AppInfo |SIPTcp - wait_SdlReadRsp: Incoming SIP TCP message from "
    "10.7.7.8 on port 5060 index 7 with 500 bytes:\n[77,NET]\n";

struct Case {
    const char* label;
    std::string text;
    Values expected;
};

const std::vector<Case>& Cases() {
    static const std::vector<Case> cases = {
        {"compact names; a redacted marker among the headers",
         "INVITE sip:bob@b.example SIP/2.0\r\nX-Note: ****redacted from logs****\r\nv: SIP/2.0/UDP 10.0.0.9;branch=z9hG4bK1\r\n"
         "f: Alice <sip:alice@a.example>;tag=ft\r\nt: <sip:bob@b.example>;tag=tt\r\ni: cid-compact\r\n"
         "CSeq: 1 INVITE\r\nc: application/sdp\r\nl: 0\r\n\r\n",
         {"alice", "bob", "tt", "10.0.0.9", "1 INVITE", "application/sdp"}},
        {"names in any case",
         "BYE sip:bob@b.example SIP/2.0\nVIA: SIP/2.0/TCP host.example:5060;branch=z9hG4bK2\n"
         "FROM: <sip:alice@a.example>;TAG=up\ntO: <sip:bob@b.example>;Tag=down\ncall-id: lower\n"
         "cseq: 2 BYE\nCONTENT-TYPE: text/plain\n\n",
         {"alice", "bob", "down", "host.example", "2 BYE", "text/plain"}},
        {"folded To and Via lines",
         "SIP/2.0 180 Ringing\nVia: SIP/2.0/UDP\n 10.0.0.1;branch=z9hG4bK3\nFrom: <sip:701@10.1.1.1>;tag=abc\n"
         "To: <sip:702@10.1.1.2>\n\t;tag=def\nCall-ID: folded\nCSeq: 102\n  INVITE\n\n",
         {"701", "702", "def", "10.0.0.1", "102 INVITE", ""}},
        {"empty values and missing headers",
         "OPTIONS sip:x@y SIP/2.0\nFrom:\nTo:  \nCall-ID: only\nCSeq:\nContent-Type:\n\n",
         {"", "", "", "", " ", ""}},
        {"no headers at all", "NOTIFY sip:x@y SIP/2.0\n\n", {"", "", "", "", " ", ""}},
        {"names that are almost known ones, long names, blanks before the colon",
         "INVITE sip:bob@b.example SIP/2.0\nX_Very.Long!Header-Name~1: <sip:no@9.9.9.9>\n"
         "Fr_m: <sip:wrong@1.1.1.1>;tag=no\nCall_ID: wrong\nContent-Type_: text/wrong\n"
         "From  : <sip:carol@c.example>;tag=fc\nTO\t: <sip:dave@d.example>;tag=td\n"
         "Via : SIP/2.0/UDP 10.0.0.7;branch=z9hG4bK7\nCSEQ:   3   ACK  \nContent-TYPE:application/sdp\n\n",
         {"carol", "dave", "td", "10.0.0.7", "3 ACK", "application/sdp"}},
        // Where a line starts is kept in 16 bits: these lie further in.
        {"header lines past the first 64 KB of the text",
         "INVITE sip:bob@b.example SIP/2.0\nX-Padding: " + std::string(70000, 'p') +
             "\nFrom: <sip:far@a.example>;tag=ff\nTo: <sip:away@b.example>;tag=ft\n"
             "Via: SIP/2.0/UDP 10.9.9.9;branch=z9hG4bK8\nCSeq: 9 INVITE\nContent-Type: text/far\n\n",
         {"far", "away", "ft", "10.9.9.9", "9 INVITE", "text/far"}},
        {"blanks and tabs after the values",
         "MESSAGE sip:bob@b.example SIP/2.0\nFrom: <sip:tab@a.example>;tag=t1 \t \nTo: <sip:end@b.example>;tag=t2\t\n"
         "Via: SIP/2.0/UDP 10.0.0.3;branch=z9hG4bK9   \nCSeq: 4 MESSAGE \nContent-Type: text/plain \n\n",
         {"tab", "end", "t2", "10.0.0.3", "4 MESSAGE", "text/plain"}},
        {"a method of its own in a response's CSeq",
         "SIP/2.0 200 OK\nFrom: <sip:own@a.example>;tag=o1\nTo: <sip:way@b.example>;tag=o2\nCSeq: 5 X-OWN\n\n",
         {"own", "way", "o2", "", "5 X-OWN", ""}},
        {"a CSeq line of three words",
         "SIP/2.0 486 Busy Here\nFrom: <sip:x@a.example>;tag=t1\nTo: <sip:y@b.example>;tag=t2\n"
         "CSeq: 6 INVITE extra\n\n",
         {"x", "y", "t2", "", " ", ""}},
        {"the last header line without a line end",
         "INFO sip:bob@b.example SIP/2.0\nFrom: <sip:first@a.example>;tag=a1\nTo: <sip:last@b.example>;tag=b2",
         {"first", "last", "b2", "", " ", ""}},
    };
    return cases;
}

// Every way a message is made, each read after something else happened to it.
std::vector<std::pair<std::string, std::unique_ptr<SIPMessage>>> Routes(const std::string& text) {
    std::vector<std::pair<std::string, std::unique_ptr<SIPMessage>>> r;
    r.emplace_back("capture", std::make_unique<SIPMessage>(text, Capture()));
    auto restored = std::make_unique<SIPMessage>(text, Capture());
    restored->SetNodeId("node-b");  // writes the packet line back into the text
    r.emplace_back("capture, packet line written back", std::move(restored));
    // The same through a node a reader interned once for all its messages.
    auto restoredInterned = std::make_unique<SIPMessage>(text, Capture());
    restoredInterned->SetNodeId(qv::InternedString("node-b"));
    EXPECT_EQ(restoredInterned->GetMsgText(), r.back().second->GetMsgText());
    EXPECT_EQ(restoredInterned->GetNodeId(), "node-b");
    r.emplace_back("capture, packet line written back for an interned node", std::move(restoredInterned));
    r.emplace_back("call-manager dump",
                   std::make_unique<SIPMessage>(kDumpHead + text, "03/05/2023", true, 3600, nullptr, false, nullptr,
                                                "", SipBlockLayout::kCallManager));
    auto dump = std::make_unique<SIPMessage>(kDumpHead + text, "03/05/2023", true, 3600, nullptr, false, nullptr,
                                             "", SipBlockLayout::kCallManager);
    dump->ReplaceRedactedSDP("v=0\no=- 1 1 IN IP4 10.0.0.1\nFrom: <sip:sdp@x>\n");
    r.emplace_back("call-manager dump, session description put in", std::move(dump));
    const SIPMessage original(text, Capture());
    r.emplace_back("copy of a capture", std::make_unique<SIPMessage>(original));
    r.emplace_back("record naming its node",
                   std::make_unique<SIPMessage>(text, "192.0.2.10", "5060", "192.0.2.20", "5060", 0, "RX"));
    // Without a node the record takes it from the headers: all values are read at once.
    r.emplace_back("record without a node",
                   std::make_unique<SIPMessage>(text, "192.0.2.10", "5060", "", "5060", 0, "TX"));
    return r;
}

TEST(SipLateValues, ReadAsWhenMade) {
    for (const Case& c : Cases()) {
        App::ResetForTesting();
        for (auto& [how, m] : Routes(c.text)) {
            SCOPED_TRACE(std::string(c.label) + " / " + how);
            // The method alone, asked before the values are made (as a
            // filter asks it) and after, reads as the values have it.
            const std::string method = c.expected.cseq.substr(c.expected.cseq.find(' ') + 1);
            EXPECT_TRUE(m->CSeqMethodIs(method));
            EXPECT_FALSE(m->CSeqMethodIs(method + "X"));
            EXPECT_EQ(Read(*m), c.expected);
            EXPECT_TRUE(m->CSeqMethodIs(method));
            EXPECT_EQ(Read(*m), c.expected);  // the second read is of the kept values
        }
    }
}

// The digest is kept with the values read late: made first or after the
// values, and in a copy taken before or after it was made, it reads the same,
// and making it changes none of the values.
TEST(SipLateValues, TheDigestAndTheValuesKeepEachOther) {
    for (const Case& c : Cases()) {
        App::ResetForTesting();
        for (auto& [how, m] : Routes(c.text)) {
            SCOPED_TRACE(std::string(c.label) + " / " + how);
            SIPMessage before(*m);  // neither made yet
            const std::string digest(m->GetMsgHash());
            EXPECT_EQ(digest.size(), 16u);
            EXPECT_EQ(Read(*m), c.expected);
            EXPECT_EQ(m->GetMsgHash(), digest);
            SIPMessage after(*m);
            EXPECT_EQ(after.GetMsgHash(), digest);
            EXPECT_EQ(Read(after), c.expected);
            // Values first, then the digest.
            EXPECT_EQ(Read(before), c.expected);
            EXPECT_EQ(before.GetMsgHash(), digest);
        }
    }
}

// The call records read only the From and To users of a few messages per
// call: they must read as the getters do, and leave the message's other
// values unmade (made, they would stay with the message for the whole load).
TEST(SipLateValues, UsersReadAloneAsTheGettersGiveThemAndKeepNothing) {
    for (const Case& c : Cases()) {
        App::ResetForTesting();
        for (auto& [how, m] : Routes(c.text)) {
            SCOPED_TRACE(std::string(c.label) + " / " + how);
            qv::BoxedString::ForgetRecent();
            const size_t boxesBefore = qv::BoxedString::LiveBoxes();
            std::string from, to;
            m->ReadUsers(&from, &to);
            EXPECT_EQ(from, c.expected.fromUser);
            EXPECT_EQ(to, c.expected.toUser);
            qv::BoxedString::ForgetRecent();
            EXPECT_EQ(qv::BoxedString::LiveBoxes(), boxesBefore);
            EXPECT_EQ(Read(*m), c.expected);
            std::string onlyTo;
            m->ReadUsers(nullptr, &onlyTo);  // now from the values made by the getters
            EXPECT_EQ(onlyTo, c.expected.toUser);
        }
    }
}

// Session-IDs (kept in a box few messages need) and the values read late
// share one pointer on the message: each must read whole whichever came
// first, on every road a message is made, and in a copy taken before or
// after the values were read.
TEST(SipLateValues, SessionIdsAndLateValuesKeepEachOther) {
    const std::string local = "0123456789abcdef0123456789abcdef";
    const std::string remote = "fedcba9876543210fedcba9876543210";
    const std::string text = "INVITE sip:bob@b.example SIP/2.0\nVia: SIP/2.0/UDP 10.0.0.5;branch=z9hG4bK5\n"
                             "From: <sip:erin@a.example>;tag=fe\nTo: <sip:frank@b.example>;tag=tf\nCall-ID: sid\n"
                             "Session-ID: " + local + ";remote=" + remote + "\nCSeq: 5 INVITE\n\n";
    const Values expected{"erin", "frank", "tf", "10.0.0.5", "5 INVITE", ""};
    App::ResetForTesting();
    for (auto& [how, m] : Routes(text)) {
        SCOPED_TRACE(how);
        const SIPMessage before(*m);  // values not read yet (unless read with the rest)
        EXPECT_EQ(Read(*m), expected);
        EXPECT_EQ(m->GetSessionIdLocal(), local);
        EXPECT_EQ(m->GetSessionIdRemote(), remote);
        const SIPMessage after(*m);
        for (const SIPMessage* copy : {&before, &after}) {
            EXPECT_EQ(copy->GetSessionIdLocal(), local);
            EXPECT_EQ(copy->GetSessionIdRemote(), remote);
            EXPECT_EQ(Read(*copy), expected);
        }
    }
    // Threads asking first for the values of a message with Session-IDs.
    for (int round = 0; round < 20; ++round) {
        SIPMessage m(text, Capture());
        std::vector<std::thread> readers;
        std::vector<const char*> tags(4);
        for (size_t t = 0; t < tags.size(); ++t)
            readers.emplace_back([&, t] { tags[t] = m.GetToTag().data(); });
        for (auto& r : readers) r.join();
        for (const char* tag : tags) EXPECT_EQ(tag, tags[0]);
        EXPECT_STREQ(tags[0], "tf");
        EXPECT_EQ(m.GetSessionIdRemote(), remote);
    }
}

TEST(SipLateValues, ThreadsReadingFirstAllSeeTheSameValues) {
    const Case& c = Cases().front();
    for (int round = 0; round < 20; ++round) {
        SIPMessage m(c.text, Capture());
        std::vector<std::thread> readers;
        std::vector<const char*> tags(4);
        for (size_t t = 0; t < tags.size(); ++t)
            readers.emplace_back([&, t] { tags[t] = m.GetToTag().data(); });
        for (auto& r : readers) r.join();
        for (const char* tag : tags) {
            EXPECT_EQ(tag, tags[0]);  // one kept text, not one per reader
            EXPECT_STREQ(tag, "tt");
        }
    }
}

}  // namespace

}  // namespace sip_late_values_test
}  // namespace
