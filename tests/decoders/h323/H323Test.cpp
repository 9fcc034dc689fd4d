/*
 * Checks how log entries become H.245 and H.225 messages, and how the maps between them let an
 * H.245 message take over the call reference of its H.225 call. The parsers are driven by tables
 * of entry texts with the fields each must give, cut-off and garbled entries included. An H.245
 * entry has a process id but no call reference; one map leads from that id to an IP and port, a
 * second from there to the H.225 message, whose call reference and address are then copied over.
 */
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "app/App.h"
#include "decoders/q931/CallReference.h"
#include "decoders/q931/Q931Message.h"
#include "decoders/h323/H225ASNMessage.h"
#include "decoders/h323/H225Message.h"
#include "decoders/h323/H245Address.h"
#include "decoders/h323/H245Message.h"
#include "correlation/H323Maps.h"
#include "model/MessageBlocks.h"

namespace {
namespace h323_test {

using qv::app::App;
using qv::H225ConferenceIdToCallRefMap;
using qv::H245IpPortH225MessageMap;
using qv::H245PidIpPortMap;
using qv::h323::H225ASNMessage;
using qv::h323::H225Message;
using qv::h323::H245Message;
using qv::q931::CallReference;
using qv::q931::Q931Message;
using qv::kMsgTypeH225;
using qv::kMsgTypeH225Asn;
using qv::kMsgTypeH245;
using qv::kMsgTypeNone;

namespace {

class H323Test : public ::testing::Test {
protected:
    // The application object is shared by the whole process, so it is reset before each test to
    // keep one from seeing what another left.
    void SetUp() override { App::ResetForTesting(); }
};

// ---- H.245 -----------------------------------------------------------------

TEST_F(H323Test, H245Table) {
    struct Case {
        const char* label;
        std::string entry;
        std::string pid, direction, name, ip;
    };
    // The name is the text between the first two separators of the entry, so a hdr on the marker
    // line wins over the userInput behind it, and a missing second separator leaves the name
    // empty. The process id keeps its parentheses; without the closing one, direction and name
    // stay empty too. The address turns to notfound as soon as the marker is seen and stays empty
    // without it.
    const std::vector<Case> cases = {
        {"marker line only", "H245ASN - TtPid=(38478) -Outgoing #425886", "(38478)", "Out", "", "notfound"},
        {"incoming request",
         "12/01/2020 10:00:00.000 CCM|H245ASN - TtPid=(38478) -Incoming #1\n"
         "value MultimediaSystemControlMessage ::= request : terminalCapabilitySet : \n{\n}",
         "(38478)", "In", "terminalCapabilitySet", "notfound"},
        {"direction word after extra blanks",
         "H245ASN - TtPid=(38478)    -Incoming #1\nvalue M ::= response : openLogicalChannelAck : {", "(38478)", "In",
         "openLogicalChannelAck", "notfound"},
        {"no direction word", "H245ASN - TtPid=(38478) #1\nvalue M ::= request : masterSlaveDetermination : {",
         "(38478)", "Unknown", "masterSlaveDetermination", "notfound"},
        {"without a value marker the first separator names it",
         "H245ASN - TtPid=(1) -Outgoing : hdr : \nvalue M ::= indication : userInput :", "(1)", "Out", "hdr",
         "notfound"},
        {"empty name", "H245ASN - TtPid=(1) -Outgoing\nvalue M ::= request :  : x", "(1)", "Out", "", "notfound"},
        {"name without closing separator", "H245ASN - TtPid=(1) -Outgoing\nvalue M ::= request : endless", "(1)",
         "Out", "", "notfound"},
        {"empty process id", "H245ASN - TtPid=() -Incoming", "()", "In", "", "notfound"},
        {"process id without closing parenthesis", "H245ASN - TtPid=(38478 -Outgoing : x : y", "", "", "",
         "notfound"},
        {"marker at the very end", "H245ASN - TtPid=(", "", "", "", "notfound"},
        {"no marker", "12/01/2020 10:00:00.000 CCM|H245 something -Outgoing : x : y", "", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The line text given second holds no marker, so the fields checked below come from the
        // entry.
        H245Message m(c.entry, "12/01/2020 10:00:00.000 CCM|x", "", false, 0, true);
        EXPECT_EQ(m.getMsgType(), kMsgTypeH245);
        EXPECT_EQ(m.GetMsgText(), c.entry);
        EXPECT_EQ(m.Decode(true), c.entry);
        EXPECT_EQ(m.GetPid(), c.pid);
        EXPECT_EQ(m.GetDirectionText(), c.direction);
        EXPECT_EQ(m.GetMessageName(), c.name);
        EXPECT_EQ(m.GetMsgName(), c.name);
        EXPECT_EQ(m.GetIPAddress(), c.ip);
        EXPECT_EQ(m.GetPortNumber(), "");
        // The entry itself gives no call reference, so the getters fall back to null, unknown and
        // 0 until one is set.
        EXPECT_EQ(m.GetCallRef(), nullptr);
        EXPECT_EQ(m.GetCallRefText(), "unknown");
        EXPECT_EQ(m.GetCallRefValueNoMSB(), 0);
    }
}

TEST_F(H323Test, H245TimesAndCallRef) {
    H245Message sdi("12/01/2020 10:00:00.000 CCM|H245ASN - TtPid=(1) -Outgoing", "", "", false, 0, true);
    EXPECT_EQ(sdi.GetTimestamp(), "12/01/2020 10:00:00.000");
    // The entry itself carries no time: the line text does.
    H245Message fallback("H245ASN - TtPid=(1) -Outgoing", "12/01/2020 10:00:00.500 CCM|x", "", false, 0, true);
    EXPECT_EQ(fallback.GetTimestamp(), "12/01/2020 10:00:00.500");
    // Here the date comes from the third argument and the time from the line text, while the last
    // argument shows up in usingGlobalGmtOffset.
    H245Message sdl("H245ASN - TtPid=(1) -Outgoing", "1 |10:00:00.250 |AppInfo  |", "12/01/2020", true, 3600, false);
    EXPECT_EQ(sdl.GetTimestamp(), "12/01/2020 10:00:00.250");
    EXPECT_FALSE(sdl.usingGlobalGmtOffset);
    // Without the marker no time is taken, although both texts start with one.
    H245Message unmarked("12/01/2020 10:00:00.000 CCM|x", "12/01/2020 10:00:00.000 CCM|x", "", false, 0, true);
    EXPECT_EQ(unmarked.GetTimestamp(), "");

    auto ref = std::make_shared<CallReference>(0x8005, 2);
    sdi.SetCallRef(ref);
    // The message keeps the value and length, not the object it was given.
    ASSERT_NE(sdi.GetCallRef(), nullptr);
    EXPECT_EQ(sdi.GetCallRef()->CallRefString(), "0x8005");
    EXPECT_EQ(sdi.GetCallRef()->GetLength(), 2);
    EXPECT_EQ(sdi.GetCallRefText(), "0x8005");
    // The top bit of a two-octet reference is a flag and is masked out of the value: 0x8005
    // without 0x8000 gives 5.
    EXPECT_EQ(sdi.GetCallRefValueNoMSB(), 5);
    // A one-octet and a zero-length reference keep their own padding.
    sdi.SetCallRef(std::make_shared<CallReference>(0x85, 1));
    // In one octet the flag is 0x80, so 0x85 also gives the value 5; the length picks the bit to
    // mask.
    EXPECT_EQ(sdi.GetCallRefText(), "0x85");
    EXPECT_EQ(sdi.GetCallRefValueNoMSB(), 5);
    sdi.SetCallRef(std::make_shared<CallReference>(0, 0));
    EXPECT_EQ(sdi.GetCallRefText(), "0x0");
    sdi.SetCallRef(nullptr);
    EXPECT_EQ(sdi.GetCallRef(), nullptr);
    EXPECT_EQ(sdi.GetCallRefText(), "unknown");
    EXPECT_EQ(sdi.GetCallRefValueNoMSB(), 0);

    // Borrowed straight from an H.225 message, the call reference reads as
    // when handed over as an object.
    const Q931Message withRef(
        "Jan  5 10:11:12.345: ISDN Se0/0/0:23 Q931: RX <- DISCONNECT pd = 8  callref = 0x8001 \n", "unknown");
    // The null entry stands for an H.225 message without a call reference; the loop puts a
    // default-built one in its place.
    for (const Q931Message* q : {&withRef, static_cast<const Q931Message*>(nullptr)}) {
        const Q931Message none;
        const Q931Message& from = q ? *q : none;
        // Both messages take the reference from the same source, one in place and one as an
        // object, so a difference can only come from the route.
        H245Message borrowed, given;
        borrowed.SetCallRef(ref);  // replaced, or dropped when `from` has none
        borrowed.BorrowCallRef(from);
        given.SetCallRef(from.GetCallRef());
        EXPECT_EQ(borrowed.GetCallRefText(), given.GetCallRefText());
        EXPECT_EQ(borrowed.GetCallRefValueNoMSB(), given.GetCallRefValueNoMSB());
        // In the second round this shows that borrowing nothing clears the reference set just
        // before.
        EXPECT_EQ(borrowed.GetCallRef() != nullptr, q != nullptr);
    }
    EXPECT_EQ(withRef.GetCallRefText(), "0x8001");

    H245Message textOnly(std::string("raw"));
    EXPECT_EQ(textOnly.getMsgType(), kMsgTypeNone);
    EXPECT_EQ(textOnly.GetMsgText(), "raw");
}

// ---- H.225 ASN.1 dumps -----------------------------------------------------

TEST_F(H323Test, H225AsnTable) {
    struct Case {
        const char* label;
        std::string dump, type, name;
        bool nonStandard;
    };
    const std::string uuie = "H323-UserInformation";
    // The name is the word after h323-message-body and needs a blank or a line end behind it, so
    // facility at the end of the dump reads as empty. Keywords match in either letter case. The
    // last row holds both sets of keywords, but its type is not H323-UserInformation, so neither
    // the name nor the flag is set.
    const std::vector<Case> cases = {
        {"setup body", "value H323-UserInformation ::= \n{\n  h323-uu-pdu \n  {\n    h323-message-body setup : \n", uuie,
         "setup", false},
        {"keywords in other letter case",
         "value H323-UserInformation ::= { H323-MESSAGE-BODY connect : { NONSTANDARDIDENTIFIER H221NONSTANDARD", uuie,
         "connect", true},
        {"body name ends at its line end", "h323-message-body alerting\n  {", uuie, "alerting", false},
        {"body name running to the end of the dump", "value X ::= { h323-message-body facility", uuie, "", false},
        {"keyword at the very end", "value X ::= { h323-message-body", uuie, "", false},
        {"non-standard without body", "value X ::= { nonStandardIdentifier h221NonStandard : {", uuie, "", true},
        {"other type is not examined",
         "value NonStandardParameter ::= { h323-message-body setup : nonStandardIdentifier h221NonStandard",
         "NonStandardParameter", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The type is handed in by the caller and not read from the dump: rows that say value X
        // still count as H323-UserInformation.
        H225ASNMessage m(c.dump, "12/01/2020 10:00:00.000 CCM|x", c.type, "", false, 0, true);
        EXPECT_EQ(m.getMsgType(), kMsgTypeH225Asn);
        EXPECT_EQ(m.GetMsgText(), c.dump);
        EXPECT_EQ(m.Decode(true), c.dump);
        EXPECT_EQ(m.GetMessageType(), c.type);
        EXPECT_EQ(m.GetMessageName(), c.name);
        EXPECT_EQ(m.GetMsgName(), c.name);
        EXPECT_EQ(m.GetContainsNonStandard(), c.nonStandard);
        EXPECT_EQ(m.GetIPAddress(), "notfound");
        EXPECT_EQ(m.GetCallRefText(), "unknown");
        EXPECT_EQ(m.GetCallRefValueNoMSB(), 0);
        EXPECT_EQ(m.GetDirectionText(), "");
        EXPECT_EQ(m.GetPid(), "");
        EXPECT_EQ(m.GetPortNumber(), "");
        EXPECT_EQ(m.GetTimestamp(), "12/01/2020 10:00:00.000");
    }
    // With no time in the line text the date alone counts, which gives the same epoch time as
    // midnight of that day.
    H225ASNMessage sdl("x", "", uuie, "12/01/2020", true, 0, true);
    H225ASNMessage midnight("x", "1 |00:00:00.000 |", uuie, "12/01/2020", true, 0, true);
    EXPECT_EQ(midnight.GetTimestamp(), "12/01/2020 00:00:00.000");
    EXPECT_EQ(sdl.GetEpochTimestamp(), midnight.GetEpochTimestamp());
}

// ---- correlation maps ------------------------------------------------------

TEST_F(H323Test, PidMap) {
    H245PidIpPortMap map;
    EXPECT_EQ(map.GetH245TransportGivenPid("38478"), nullptr);
    map.AssignIpPortToH245Pid("38478", "10.1.2.3", "1720");
    auto first = map.GetH245TransportGivenPid("38478");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->ipAddr, "10.1.2.3");
    EXPECT_EQ(first->port, "1720");
    // Assigning again must not write into the record handed out as first, which a caller may still
    // hold.
    map.AssignIpPortToH245Pid("38478", "10.1.2.4", "1721");
    auto second = map.GetH245TransportGivenPid("38478");
    EXPECT_EQ(second->ipAddr, "10.1.2.4");
    EXPECT_EQ(first->ipAddr, "10.1.2.3");  // handed-out record unchanged
    map.AssignIpPortToH245Pid("", "1.1.1.1", "1");
    EXPECT_NE(map.GetH245TransportGivenPid(""), nullptr);
    // Either half may be empty, and long ones are kept whole.
    const std::string longIp = "192.168.100.200.300.400", longPort = "123456789012345678";
    for (const auto& [ip, port] : std::vector<std::pair<std::string, std::string>>{
             {"", "99"}, {"10.0.0.1", ""}, {"", ""}, {longIp, longPort}}) {
        // Each round overwrites the same pid, so short, empty and long halves follow one another
        // in one entry, and the handed-out record and the stored one must agree.
        map.AssignIpPortToH245Pid("7", ip, port);
        auto t = map.GetH245TransportGivenPid("7");
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->ipAddr, ip);
        EXPECT_EQ(t->port, port);
        const H245PidIpPortMap::Transport* stored = map.FindTransport("7");
        ASSERT_NE(stored, nullptr);
        EXPECT_EQ(stored->IpAddr(), ip);
        EXPECT_EQ(stored->Port(), port);
    }
    // Overwriting pid 7 four times leaves it one key in its first place.
    EXPECT_EQ(map.h245PidToIpPortList.Keys(), (std::vector<std::string>{"38478", "", "7"}));
    // A merge into a filled map copies: the copies, held in place or not,
    // outlive the map they came from.
    {
        // The scope ends the source map before the checks, so the records read below cannot lean
        // on it.
        H245PidIpPortMap other;
        // IP and port are swapped against the last round, so pid 7 shows that the merge replaces
        // an existing record.
        other.AssignIpPortToH245Pid("7", longPort, longIp);
        other.AssignIpPortToH245Pid("8", "10.0.0.2", "5");
        map.MergeFrom(other);
    }
    const std::vector<std::array<std::string, 3>> merged = {{"7", longPort, longIp}, {"8", "10.0.0.2", "5"}};
    for (const auto& [pid, ip, port] : merged) {
        const H245PidIpPortMap::Transport* stored = map.FindTransport(pid);
        ASSERT_NE(stored, nullptr);
        EXPECT_EQ(stored->IpAddr(), ip);
        EXPECT_EQ(stored->Port(), port);
    }
    map.Clear();
    EXPECT_EQ(map.GetH245TransportGivenPid("38478"), nullptr);
    EXPECT_EQ(map.FindTransport("38478"), nullptr);
}

TEST_F(H323Test, IpPortMapAndConferenceMap) {
    H245IpPortH225MessageMap map;
    auto keys = [&map] {
        std::vector<std::string> r;
        for (const auto& [key, message] : map.h245IpPortToH225Map) r.push_back(key);
        return r;
    };
    auto a = qv::MakeMessage<Q931Message>();
    auto b = qv::MakeMessage<Q931Message>();
    map.AssignH225MessageToIpPort("10.1.2.3", "1720", a);
    EXPECT_EQ(map.GetH225MessageGivenIpPort("10.1.2.3", "1720"), a);
    EXPECT_EQ(map.GetH225MessageGivenIpPort("10.1.2.3", "1721"), nullptr);
    EXPECT_EQ(map.GetH225MessageGivenIpPort("10.1.2.31", "720"), nullptr);
    EXPECT_EQ(keys(), std::vector<std::string>{"10.1.2.3:1720"});
    map.AssignH225MessageToIpPort("10.1.2.3", "1720", b);
    EXPECT_EQ(map.GetH225MessageGivenIpPort("10.1.2.3", "1720"), b);
    // Keys of any length, the empty one too.
    const std::string longIp(70, '9');
    map.AssignH225MessageToIpPort(longIp, "1", a);
    map.AssignH225MessageToIpPort("", "", a);
    EXPECT_EQ(map.GetH225MessageGivenIpPort(longIp, "1"), a);
    EXPECT_EQ(map.GetH225MessageGivenIpPort(longIp, "2"), nullptr);
    EXPECT_EQ(map.GetH225MessageGivenIpPort("", ""), a);
    // Found in place, the same way.
    EXPECT_EQ(map.FindH225Message("10.1.2.3", "1720"), b.get());
    EXPECT_EQ(map.FindH225Message(longIp, "1"), a.get());
    EXPECT_EQ(map.FindH225Message(longIp, "2"), nullptr);
    EXPECT_EQ(map.FindH225Message("10.1.2.31", "720"), nullptr);
    // The replaced message kept its key's first place, the failed look-ups added nothing, and the
    // empty pair is stored as a lone colon.
    EXPECT_EQ(keys(), (std::vector<std::string>{"10.1.2.3:1720", longIp + ":1", ":"}));
    map.Clear();
    EXPECT_EQ(map.GetH225MessageGivenIpPort("10.1.2.3", "1720"), nullptr);

    H225ConferenceIdToCallRefMap conf;
    // Zero means not found, so a stored 0 could not be told from a missing id.
    EXPECT_EQ(conf.GetCallRefGivenH225ConfId("0011AABB"), 0);
    EXPECT_EQ(conf.GetCallRefGivenH225ConfId(""), 0);
    conf.AssignCallRefToConfId("0011AABB", 5);
    // Letter case counts in the ids, so these two are separate keys.
    conf.AssignCallRefToConfId("0011aabb", 6);
    EXPECT_EQ(conf.GetCallRefGivenH225ConfId("0011AABB"), 5);
    EXPECT_EQ(conf.GetCallRefGivenH225ConfId("0011aabb"), 6);
    conf.AssignCallRefToConfId("0011AABB", 7);
    EXPECT_EQ(conf.GetCallRefGivenH225ConfId("0011AABB"), 7);
    // A boxed id is shared, not copied; a known id keeps its first place
    // whichever form names it.
    const qv::BoxedString boxed("00FF00FF00FF00FF00FF00FF00FF00FF");
    conf.AssignCallRefToConfId(boxed, 8);
    conf.AssignCallRefToConfId(qv::BoxedString("0011aabb"), 9);
    // The same id now comes as a plain view: it must find the boxed key and change only the
    // number, from 8 to 10.
    conf.AssignCallRefToConfId(std::string_view(boxed), 10);
    std::vector<std::string> order;
    for (const auto& [id, ref] : conf.theMap) order.push_back(id + "=" + std::to_string(ref));
    EXPECT_EQ(order, (std::vector<std::string>{"0011AABB=7", "0011aabb=9", "00FF00FF00FF00FF00FF00FF00FF00FF=10"}));
    // Equal addresses, not just equal texts, show that the key still shares the characters of the
    // box passed in first.
    EXPECT_EQ(conf.theMap.Keys().back().data(), boxed.data());
    conf.Clear();
    EXPECT_EQ(conf.GetCallRefGivenH225ConfId("0011AABB"), 0);
}

TEST_F(H323Test, ApplicationHoldsEmptyMaps) {
    App& app = App::ResetForTesting();
    // The maps must exist from the start; ASSERT ends the test on a null pointer, as the checks
    // below follow these pointers.
    ASSERT_NE(app.Working().h245pidToTransportMap, nullptr);
    ASSERT_NE(app.Working().h245TransportToH225MessageMap, nullptr);
    ASSERT_NE(app.Working().h225ConfIdToCallRefMap, nullptr);
    EXPECT_TRUE(app.Working().h245pidToTransportMap->h245PidToIpPortList.Empty());
    EXPECT_TRUE(app.Working().h245TransportToH225MessageMap->h245IpPortToH225Map.Empty());
    EXPECT_TRUE(app.Working().h225ConfIdToCallRefMap->theMap.Empty());
}

// The lookup chain the main window walks for an H.245 message.
TEST_F(H323Test, H245BorrowsCallOfItsH225Message) {
    H245PidIpPortMap pids;
    H245IpPortH225MessageMap transports;
    // In the hex text 02 is the length of the call reference and 8005 the reference itself, so
    // without the flag bit its value is 5.
    auto setup = qv::MakeMessage<Q931Message>("x=0802800505", true, "H225", "10.3.3.3", "", false, 0, true);
    ASSERT_NE(setup->GetCallRef(), nullptr);
    pids.AssignIpPortToH245Pid("38478", "10.3.3.4", "11000");
    transports.AssignH225MessageToIpPort("10.3.3.4", "11000", setup);

    H245Message known("H245ASN - TtPid=(38478) -Outgoing #1", "", "", false, 0, true);
    H245Message stranger("H245ASN - TtPid=(99) -Outgoing #1", "", "", false, 0, true);
    for (H245Message* m : {&known, &stranger}) {
        // GetPid gives (38478) while the map is keyed by 38478, so the first and last characters
        // are cut off: 7 characters minus 2 leaves 5. An empty pid would make substr throw, as
        // position 1 lies past its end.
        std::string pid = m->GetPid().substr(1, m->GetPid().size() - 2);
        if (auto tr = pids.GetH245TransportGivenPid(pid)) {
            if (auto q = transports.GetH225MessageGivenIpPort(tr->ipAddr, tr->port)) {
                m->SetCallRef(q->GetCallRef());
                m->SetIpAddress(q->GetIPAddress());
            }
        }
    }
    EXPECT_EQ(known.GetCallRefText(), setup->GetCallRefText());
    EXPECT_EQ(known.GetCallRefValueNoMSB(), 5);
    EXPECT_EQ(known.GetIPAddress(), "10.3.3.3");
    // Pid 99 leads to no transport, so the message keeps its defaults.
    EXPECT_EQ(stranger.GetCallRefText(), "unknown");
    EXPECT_EQ(stranger.GetIPAddress(), "notfound");
}

// ---- expressway H.225 entries ------------------------------------------------

const std::string kHeader =
    R"(2020-12-01T10:00:00+01:00 vcs01 tvcs: UTCTime="2020-12-01 09:00:00,123" Module="network.h323" Level="DEBUG":  Dst-ip="10.4.4.4"  Dst-port="1720")";

// Builds an entry of 8 lines, or of 6 when callRefLine is empty, with no line end after the last
// one. The line count matters to the parser, as the rows with five and six lines show, and to
// EntryStartLine.
std::string Q931Entry(const std::string& pdu, const std::string& type, const std::string& callRefLine) {
    std::string e = kHeader + "\n" + pdu + "\nQ931 message:\n  Protocol discriminator: 0x08\n  Message Type: " + type +
                    "\n  Call reference length: 2";
    if (!callRefLine.empty()) e += "\n" + callRefLine + "\n  IE: Bearer capability";
    return e;
}

TEST_F(H323Test, H225Table) {
    struct Case {
        const char* label;
        std::string text;
        std::string direction, protocol, name, callRefText, ip, node;
        int64_t callRefValue;
        // False for the rows whose PDU line lacks a direction or a kind; Decode then returns an
        // empty text instead of the entry.
        bool keepsText;
    };
    const std::string ras = kHeader + "\nReceived RAS PDU:\nvalue RasMessage ::= gatekeeperRequest :\n{\n}";
    // 0x8A1B without its flag bit is 0x0A1B, or 2587, and of 0x8A1B77 only the first four digits
    // count. Sending wins over Received and is also the result when neither is there, and RAS wins
    // over H.225. A Q931 entry needs at least six lines for its name to be read and more for its
    // call reference. Names in the table are shortened, as Status Enquiry to STATUS_ENQ, and
    // others stay as written.
    const std::vector<Case> cases = {
        {"received RAS", ras, "In", "RAS", "gatekeeperRequest", "NONE", "10.4.4.4", "vcs01", 0, true},
        {"sent setup", Q931Entry("Sending H.225 PDU:", "Setup", "  Call reference value: 0x12"), "Out", "H225",
         "SETUP", "0x0012", "10.4.4.4", "vcs01", 18, true},
        {"status enquiry with flagged call reference",
         Q931Entry("Received H.225 PDU:", "Status Enquiry", "  Call reference value: 0x8A1B"), "In", "H225",
         "STATUS_ENQ", "0x8A1B", "10.4.4.4", "vcs01", 2587, true},
        {"long call reference keeps four digits",
         Q931Entry("Received H.225 PDU:", "Connect", "  Call reference value: 0x8A1B77"), "In", "H225", "CONNECT",
         "0x8A1B", "10.4.4.4", "vcs01", 2587, true},
        {"name outside the table stays", Q931Entry("Sending H.225 PDU:", "Congestion Control", ""), "Out", "H225",
         "Congestion Control", "NONE", "10.4.4.4", "vcs01", 0, true},
        {"both directions read as sent", kHeader + "\nSending Received RAS PDU:\nvalue RasMessage ::= x :", "Out",
         "RAS", "x", "NONE", "10.4.4.4", "vcs01", 0, true},
        {"both kinds read as RAS", kHeader + "\nReceived RAS PDU: H.225 PDU:\nvalue RasMessage ::= y :", "In", "RAS",
         "y", "NONE", "10.4.4.4", "vcs01", 0, true},
        {"Q931 with fewer than six lines", kHeader + "\nSending H.225 PDU:\nQ931 message:\n  x\n  Message Type: Setup",
         "Out", "H225", "", "NONE", "10.4.4.4", "vcs01", 0, true},
        {"Q931 with six lines has no call reference",
         kHeader + "\nSending H.225 PDU:\nQ931 message:\n  x\n  Message Type: Alerting\n  y", "Out", "H225",
         "ALERTING", "NONE", "10.4.4.4", "vcs01", 0, true},
        {"PDU line without direction keeps time, node and call reference",
         Q931Entry("H.225 PDU:", "Setup", "  Call reference value: 0x12"), "Out", "H225", "", "0x0012", "", "vcs01",
         18, false},
        {"PDU line without kind", kHeader + "\nSending PDU:\nvalue RasMessage ::= x :", "Out", "", "", "NONE", "",
         "vcs01", 0, false},
        {"header and PDU line only", kHeader + "\nSending RAS PDU:", "Out", "Unknown", "", "NONE", "10.4.4.4", "", 0,
         true},
        {"garbled address pair", "a\nSending RAS PDU:\nvalue RasMessage ::= z :\nSrc-ip=\"10.4.4.4\" Src-port=\"1\"",
         "Out", "RAS", "z", "NONE", "", "", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        H225Message m(c.text);
        EXPECT_EQ(m.getMsgType(), kMsgTypeH225);
        EXPECT_EQ(m.GetDirectionText(), c.direction);
        EXPECT_EQ(m.GetProtocol(), c.protocol);
        EXPECT_EQ(m.GetMsgName(), c.name);
        EXPECT_EQ(m.GetMessageTypeText(), c.name);
        EXPECT_EQ(m.GetCallRefText(), c.callRefText);
        EXPECT_EQ(m.GetCallRefValueNoMSB(), c.callRefValue);
        EXPECT_EQ(m.GetIPAddress(), c.ip);
        EXPECT_EQ(m.gwIP, c.ip);
        EXPECT_EQ(m.GetNodeId(), c.node);
        // The text is held for Decode only; GetMsgText stays empty for each row.
        EXPECT_EQ(m.GetMsgText(), "");
        EXPECT_EQ(m.Decode(false), c.keepsText ? c.text : "");
        EXPECT_EQ(m.Decode(true), m.Decode(false));
        EXPECT_EQ(m.GetCause(), 0);
        EXPECT_FALSE(m.GetHasCause());
        EXPECT_EQ(m.GetH225ConferenceId(), "");
        EXPECT_EQ(m.GetUuieData(), "");
    }
}

TEST_F(H323Test, H225Times) {
    H225Message m(kHeader + "\nReceived RAS PDU:\nvalue RasMessage ::= x :");
    // The local clock time of the header is shown, with the 123 milliseconds that only the UTCTime
    // field carries.
    EXPECT_EQ(m.GetTimestamp(), "12/01/2020 10:00:00.123");
    // The +01:00 in the header puts local time 3600 seconds, so 3600000 ms, ahead of GMT.
    EXPECT_EQ(m.GetEpochTimestamp() - m.GetEpochTimestampGMT(), 3600 * 1000);
    EXPECT_FALSE(m.usingGlobalGmtOffset);
    // With only the header and PDU line no time is read, though the header has one.
    H225Message shortEntry(kHeader + "\nReceived RAS PDU:");
    EXPECT_EQ(shortEntry.GetTimestamp(), "");
    EXPECT_EQ(shortEntry.GetEpochTimestamp(), 0);
}

TEST_F(H323Test, H225Setters) {
    H225Message m;
    EXPECT_EQ(m.getMsgType(), kMsgTypeH225);
    m.SetProtocol("");
    EXPECT_EQ(m.GetProtocol(), "Unknown");
    // Letter case counts: H225 is accepted, h225 and the empty text become Unknown.
    m.SetProtocol("H225");
    EXPECT_EQ(m.GetProtocol(), "H225");
    m.SetProtocol("h225");
    EXPECT_EQ(m.GetProtocol(), "Unknown");
    EXPECT_EQ(m.SetCallRef("080212"), 2);
    EXPECT_EQ(m.GetCallRefText(), "0x0012");
    for (auto [in, out] : std::vector<std::pair<std::string, std::string>>{
             {"Call Proceeding", "CALL_PROC"}, {"Release Complete", "RELEASE_COMP"}, {"Facility", "FACILITY"},
             {"registrationConfirm", "registrationConfirm"}, {"", ""}}) {
        m.SetMessageType(in);
        EXPECT_EQ(m.GetMsgName(), out);
        EXPECT_EQ(m.DecodeMessageType(99), out);
    }
    m.SetDirection(true);
    EXPECT_EQ(m.GetDirectionText(), "In");
}

// The start is counted back from the line at which the entry was seen to end: 58 - 8 = 50 when
// that line is the closing empty one, 57 - 8 + 1 = 50 when it is the entry's own last line.
TEST_F(H323Test, H225EntryStartLine) {
    const std::string entry = Q931Entry("Sending H.225 PDU:", "Setup", "  Call reference value: 0x12");  // 8 lines
    // Entry on lines 50-57, closed by the empty line 58.
    EXPECT_EQ(H225Message::EntryStartLine(58, entry, true), 50);
    // Entry ending the file without a closing empty line.
    EXPECT_EQ(H225Message::EntryStartLine(57, entry, false), 50);
    EXPECT_EQ(H225Message::EntryStartLine(1, kHeader, false), 1);
    EXPECT_EQ(H225Message::EntryStartLine(0, entry, true), 1);
}

TEST(H245Address, OddDigitPairsReadAsZero) {
    // Each pair of the first eight digits is read on its own: blanks around
    // a digit are passed over, anything else that is not hex reads 0.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"0x0A0B0C", "0.10.11.12"}, {" 1020304", "1.2.3.4"},      {"zz010203", "0.1.2.3"},
        {"", "0.0.0.0"},            {"0A0B0C0D0E", "10.11.12.13"}, {"0A0B0 ", "10.11.0.0"},
        {"0X", "0.0.0.0"},          {"a0b0c0d", "10.11.12.13"},     {"0A0b", "10.11.0.0"},
        // eight digits, all hex, in either case
        {"C0A80001", "192.168.0.1"}, {"ffFFffFF", "255.255.255.255"}, {"0a010216zz", "10.1.2.22"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(qv::h323::IntelToDecimalReverse(in), out) << in;
}

}  // namespace

}  // namespace h323_test
}  // namespace
