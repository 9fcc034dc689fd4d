/*
 * Checks how MGCP trace entries and backhaul headers become message objects, and how responses are
 * matched to the commands they answer. Several tests walk a table: an entry text is put together
 * from a log prefix, a peer address and a body, a message is constructed from it, and its parsed
 * fields are compared with the row. The value-set checks feed many messages into one shared
 * collection and look at order and duplicates. The pairing checks send messages in trace order
 * through one list, because a response takes its keepalive flag from the command tracked before
 * it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/App.h"
#include "decoders/mgcp/MGCPBackhaulMessage.h"
#include "decoders/mgcp/MGCPMessage.h"
#include "decoders/mgcp/PendingTransactionList.h"
#include "model/ValueSets.h"
#include "model/MessageBlocks.h"

namespace {
namespace mgcp_test {

using qv::app::App;
using qv::MGCPBackhaulMessage;
using qv::MGCPMessage;
using qv::PendingTransactionList;
using qv::MessageValueSets;
using qv::kMsgTypeMgcp;
using qv::kMsgTypeMgcpBackhaul;

namespace {

// The peer address is appended directly, so the trailing blank must stay. One row of MessageTable
// also cuts the last seven characters, " from: ", and has to change along with this ending.
const std::string kRecv = "12/01/2020 10:00:00.000 CCM|MGCPHandler received msg from: ";
const std::string kSend = "12/01/2020 10:00:00.010 CCM|MGCPHandler send msg to: ";

// An empty tail leaves the O: line without events, which together with X: 0 makes the notify a
// keepalive. The id is passed as text so that a zero-padded one such as "0023" reaches the parser
// as written.
std::string Ntfy(const std::string& peer, const std::string& id, const std::string& tail) {
    return kRecv + peer + "\nNTFY " + id + " aaln/1@gw1 MGCP 0.1\nX: 0\nO: " + tail;
}

// Resets the application before each test, so that settings or state left by one test cannot
// change what the next one parses.
class MgcpTest : public ::testing::Test {
protected:
    void SetUp() override { App::ResetForTesting(); }
};

TEST_F(MgcpTest, MessageTable) {
    // One entry text and the fields expected from it. For a response, name holds the numeric code
    // and responseText the words after the transaction id.
    struct Case {
        const char* label;
        std::string text;
        std::string direction, ip, name, decodedName, id, responseText, endpoint;
        bool command;
        int64_t params;
        bool keepalive;
    };
    // Parameter lines are the pieces between line ends after the start line, so a final line end
    // adds an empty piece: "X: 0\nO: " counts 2, with "\n" added 3, and with " \n\n" added 4.
    // Blank pieces do not spoil the keepalive flag, but an event or a request id other than 0
    // does. Ids are normalised as numbers: "0077" becomes "77", and "abc" or a missing id becomes
    // "0". The endpoint stays empty when nothing follows it on the start line or when it has no
    // '@'.
    const std::vector<Case> cases = {
        {"keepalive notify", Ntfy("10.1.1.1", "77", ""), "In", "10.1.1.1", "NTFY", "Notify (NTFY)", "77", "",
         "aaln/1@gw1", true, 2, true},
        {"keepalive notify ended by a line end", Ntfy("10.1.1.1", "77", "\n"), "In", "10.1.1.1", "NTFY",
         "Notify (NTFY)", "77", "", "aaln/1@gw1", true, 3, true},
        {"keepalive notify with CR LF line ends",
         kRecv + "10.1.1.1\r\nNTFY 77 aaln/1@gw1 MGCP 0.1\r\nX: 0\r\nO: \r\n", "In", "10.1.1.1", "NTFY",
         "Notify (NTFY)", "77", "", "aaln/1@gw1", true, 3, true},
        {"notify with trailing blanks and lines", Ntfy("10.1.1.1", "77", " \n\n"), "In", "10.1.1.1", "NTFY",
         "Notify (NTFY)", "77", "", "aaln/1@gw1", true, 4, true},
        {"notify with observed events", Ntfy("10.1.1.1", "77", "L/hd"), "In", "10.1.1.1", "NTFY", "Notify (NTFY)",
         "77", "", "aaln/1@gw1", true, 2, false},
        {"notify with a request id", kRecv + "10.1.1.1\nNTFY 78 aaln/1@gw1 MGCP 0.1\nX: 1\nO: ", "In", "10.1.1.1",
         "NTFY", "Notify (NTFY)", "78", "", "aaln/1@gw1", true, 2, false},
        {"create connection", kSend + "10.1.1.2\nCRCX 1001 S0/DS1-0/1@gw2 MGCP 0.1\nC: A\nM: recvonly", "Out",
         "10.1.1.2", "CRCX", "CreateConnection (CRCX)", "1001", "", "S0/DS1-0/1@gw2", true, 2, false},
        {"response with reason", kSend + "10.1.1.1\n200 77 OK", "Out", "10.1.1.1", "200", "200", "77", "OK", "",
         false, 0, false},
        {"response without reason", kSend + "10.1.1.1\n200 77", "Out", "10.1.1.1", "200", "200", "77", "", "",
         false, 0, false},
        {"zero-padded transaction id", kRecv + "10.1.1.1\n200 0077 OK", "In", "10.1.1.1", "200", "200", "77", "OK",
         "", false, 0, false},
        {"unknown direction", "12/01/2020 10:00:00.000 CCM|MGCPHandler msg\n200 5 OK", "Unkn", "", "200", "200",
         "5", "OK", "", false, 0, false},
        {"direction word without its address marker", kRecv.substr(0, kRecv.size() - 7) + "\n200 5 OK", "In", "",
         "200", "200", "5", "OK", "", false, 0, false},
        {"no start line", kRecv + "10.1.1.1", "In", "10.1.1.1", "", "", "0", "", "", false, 0, false},
        {"garbled transaction id", kRecv + "10.1.1.1\nRQNT abc aaln/1@gw1 MGCP 0.1", "In", "10.1.1.1", "RQNT",
         "NotificationRequest (RQNT)", "0", "", "aaln/1@gw1", true, 0, false},
        {"endpoint ends the start line", kRecv + "10.1.1.1\nAUEP 9 aaln/1@gw1", "In", "10.1.1.1", "AUEP",
         "AuditEndpoint (AUEP)", "9", "", "", true, 0, false},
        {"verb and id only", kRecv + "10.1.1.1\nDLCX 9", "In", "10.1.1.1", "DLCX", "DeleteConnection (DLCX)", "9",
         "", "", true, 0, false},
        {"endpoint without domain separator", kRecv + "10.1.1.1\nMDCX 9 gw1 MGCP 0.1", "In", "10.1.1.1", "MDCX",
         "ModifyConnection (MDCX)", "9", "", "", true, 0, false},
    };
    for (const Case& c : cases) {
        // Adds the row's label to any failure below, as the expectations themselves do not tell
        // which row they belong to.
        SCOPED_TRACE(c.label);
        MGCPMessage m(c.text, "", false, 0, true);
        EXPECT_EQ(m.getMsgType(), kMsgTypeMgcp);
        // Carriage returns are dropped from the stored text, so rows with CR LF and LF line ends
        // can share the same expectations.
        EXPECT_EQ(m.GetMsgText().find('\r'), std::string::npos);
        EXPECT_EQ(m.GetDirection(), c.direction);
        EXPECT_EQ(m.GetDirectionText(), "");
        EXPECT_EQ(m.GetIPAddress(), c.ip);
        EXPECT_EQ(m.GetMessageName(), c.name);
        EXPECT_EQ(m.GetMsgName(), c.decodedName);
        EXPECT_EQ(m.GetTransactionIdText(), c.id);
        EXPECT_EQ(m.responseText, c.responseText);
        EXPECT_EQ(m.GetEndpointID(), c.endpoint);
        EXPECT_EQ(m.isCommand(), c.command);
        EXPECT_EQ(m.numParameterLines, c.params);
        // The stored count and the list split on request must agree, including the empty pieces
        // after a final line end.
        EXPECT_EQ(int64_t(m.parameterLines().size()), c.params);
        EXPECT_EQ(m.IsKeepalive(), c.keepalive);
    }
}

TEST_F(MgcpTest, EndpointParts) {
    // The endpoint is split at '@': "aaln/1@gw1" gives the name "aaln/1" and the domain "gw1".
    MGCPMessage m(kRecv + "10.1.1.1\nNTFY 77 aaln/1@gw1 MGCP 0.1\nX: 0\nO: ", "", false, 0, true);
    EXPECT_EQ(m.endpointIdName, "aaln/1");
    EXPECT_EQ(m.endpointIdDomain, "gw1");
    // Parameter lines come back unchanged, with the blank after "O:" kept.
    EXPECT_EQ(m.parameterLines(), (std::vector<std::string>{"X: 0", "O: "}));
    MGCPMessage noAt(kRecv + "10.1.1.1\nMDCX 9 gw1 MGCP 0.1", "", false, 0, true);
    // Without an '@' the whole text counts as the domain and the name stays empty. MessageTable
    // shows that GetEndpointID is empty for this same entry.
    EXPECT_EQ(noAt.endpointIdName, "");
    EXPECT_EQ(noAt.endpointIdDomain, "gw1");
}

// Names and endpoints come round again in a trace and are remembered from
// message to message: more names than are remembered, in turn, twice over.
TEST_F(MgcpTest, RepeatedNamesAndEndpoints) {
    // The second round meets names and endpoints already seen in the first, so a remembered value
    // that was overwritten or mixed up would show here.
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 12; ++i) {
            // The first nine names are four-letter slices of one string, for example i = 2 takes
            // offset 8, "AUCX". The last three are the response codes 209, 210 and 211.
            const std::string name = i < 9 ? std::string("CRCXAUEPAUCXDLCXEPCFMDCXRQNTNTFYRSIP").substr(size_t(i) * 4, 4)
                                           : std::to_string(200 + i);
            // Three endpoints rotate under twelve names, so the same endpoint returns with
            // different verbs.
            const std::string ep = "ep" + std::to_string(i % 3);
            SCOPED_TRACE(name + " " + ep);
            MGCPMessage m(kRecv + "10.1.1.1\n" + name + " 5 " + ep + "@gw1 MGCP 0.1\nX: 0\nY: 1", "", false, 0, true);
            EXPECT_EQ(m.GetMessageName(), name);
            EXPECT_EQ(m.isCommand(), i < 9);
            // A numeric name makes the entry a response. Its endpoint and parameter lines are then
            // ignored, although the text still carries both.
            EXPECT_EQ(std::string(m.endpointIdName), i < 9 ? ep : "");
            EXPECT_EQ(m.numParameterLines, i < 9 ? 2 : 0);
        }
    }
}

TEST_F(MgcpTest, DecodeAndNames) {
    MGCPMessage m(kRecv + "10.1.1.1\r\n200 77 OK", "", false, 0, true);
    m.SetFileName("ccm01.txt");
    // The decoded text is the entry itself with CR LF reduced to LF. Passing true appends the file
    // name on a line of its own.
    EXPECT_EQ(m.Decode(false), kRecv + "10.1.1.1\n200 77 OK");
    EXPECT_EQ(m.Decode(true), kRecv + "10.1.1.1\n200 77 OK\nSource Filename: ccm01.txt");
    // The lookup uses the verb passed in, not the message's own name, which is "200" here. It is
    // case-sensitive: "crcx" comes back unchanged.
    for (auto [verb, name] : std::vector<std::pair<std::string, std::string>>{
             {"AUCX", "AuditConnection (AUCX)"}, {"EPCF", "EndpointConfig (EPCF)"},
             {"RSIP", "RestartInProgress (RSIP)"}, {"crcx", "crcx"}, {"500", "500"}})
        EXPECT_EQ(m.DecodeMessageName(verb), name);
}

// The filter editor offers the names the message list shows: every command
// by its long name, anything else as written.
TEST_F(MgcpTest, ValueSetsTakeTheShownName) {
    // "CRCXX" guards against matching by the first four letters only. The rows are deliberately
    // usable as an order check too, since AuditEndpoint stands before AuditConnection.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"AUEP", "AuditEndpoint (AUEP)"},     {"AUCX", "AuditConnection (AUCX)"},
        {"CRCX", "CreateConnection (CRCX)"},  {"DLCX", "DeleteConnection (DLCX)"},
        {"EPCF", "EndpointConfig (EPCF)"},    {"MDCX", "ModifyConnection (MDCX)"},
        {"RQNT", "NotificationRequest (RQNT)"}, {"NTFY", "Notify (NTFY)"},
        {"RSIP", "RestartInProgress (RSIP)"}, {"crcx", "crcx"},
        {"CRCXX", "CRCXX"},                   {"200", "200"},
    };
    // One collection serves all the messages, so the lists checked at the end show what has built
    // up over the whole loop.
    auto sets = MessageValueSets::MakeEmpty();
    std::vector<std::string> names;
    for (const auto& [verb, shown] : cases) {
        SCOPED_TRACE(verb);
        MGCPMessage m(kRecv + "10.1.1.1\n" + verb + " 5 aaln/1@gw1 MGCP 0.1", "", false, 0, true);
        EXPECT_EQ(m.GetMsgName(), shown);
        m.HandOverValues(*sets);
        names.push_back(shown);
    }
    // A name already there is not added again.
    MGCPMessage again(kRecv + "10.1.1.1\nCRCX 6 aaln/1@gw1 MGCP 0.1", "", false, 0, true);
    again.HandOverValues(*sets);
    // The list keeps the order in which names first arrived and is not sorted. The repeated CRCX
    // leaves it unchanged.
    EXPECT_EQ(sets->messageName->GetList(), names);
    // Thirteen messages came from the same peer, yet its address is listed once.
    EXPECT_EQ(sets->deviceIp->GetList(), std::vector<std::string>{"10.1.1.1"});
}

TEST_F(MgcpTest, Times) {
    // This form of entry carries its own date, so the date argument can stay empty.
    MGCPMessage sdi(kRecv + "10.1.1.1\n200 77 OK", "", false, 0, true);
    EXPECT_EQ(sdi.GetTimestamp(), "12/01/2020 10:00:00.000");
    // This form holds only a time of day. The date comes from the second argument, and the fourth
    // is the offset from GMT in seconds.
    MGCPMessage sdl("1 |10:00:00.000 |AppInfo  |MGCPHandler received msg from: 10.1.1.1\n200 77 OK", "12/01/2020",
                    true, -7200, false);
    EXPECT_EQ(sdl.GetTimestamp(), "12/01/2020 10:00:00.000");
    // Epoch values are in milliseconds, and GMT is local time minus the offset: 10:00 local at
    // -7200 seconds is 12:00 GMT, a difference of 7,200,000.
    EXPECT_EQ(sdl.GetEpochTimestampGMT() - sdl.GetEpochTimestamp(), 7200 * 1000);
}

// Runs a load of MGCP entries through one open-transaction list the way the
// trace parsers do and reports each response's keepalive flag.
TEST_F(MgcpTest, TransactionPairing) {
    struct Step {
        std::string text;
        bool expectKeepalive;  // for responses
    };
    // A sequence of entries in trace order and the number of commands still unanswered at its end.
    struct Scenario {
        const char* label;
        std::vector<Step> steps;
        size_t openAfter;
    };
    const std::vector<Scenario> scenarios = {
        {"keepalive response inherits the flag",
         {{Ntfy("10.1.1.1", "23", ""), true}, {kSend + "10.1.1.1\n200 23 OK", true}},
         0},
        {"response to another command stays false",
         {{kRecv + "10.1.1.1\nRQNT 24 aaln/1@gw1 MGCP 0.1\nX: 0", false}, {kSend + "10.1.1.1\n200 24 OK", false}},
         0},
        {"address and id stay apart",
         {{Ntfy("10.1.1.1", "23", ""), true},
          {kRecv + "10.1.1.12\nRQNT 3 aaln/1@gw1 MGCP 0.1", false},
          {kSend + "10.1.1.12\n200 3 OK", false},
          {kSend + "10.1.1.1\n200 23 OK", true}},
         0},
        {"retransmission replaces the open entry",
         {{Ntfy("10.1.1.1", "23", ""), true}, {Ntfy("10.1.1.1", "23", ""), true}, {kSend + "10.1.1.1\n200 23", true}},
         0},
        {"unmatched response changes nothing",
         {{Ntfy("10.1.1.1", "23", ""), true}, {kSend + "10.1.1.2\n200 23 OK", false}},
         1},
        {"differently written ids still pair",
         {{Ntfy("10.1.1.1", "0023", ""), true}, {kSend + "10.1.1.1\n200 23 OK", true}},
         0},
        {"a response closes its transaction once",
         {{Ntfy("10.1.1.1", "23", ""), true}, {kSend + "10.1.1.1\n200 23 OK", true}, {kSend + "10.1.1.1\n200 23 OK", false}},
         0},
    };
    for (const Scenario& s : scenarios) {
        SCOPED_TRACE(s.label);
        // A fresh list for each scenario keeps open commands from one out of the size checked in
        // the next.
        PendingTransactionList list;
        for (size_t i = 0; i < s.steps.size(); ++i) {
            auto m = qv::MakeMessage<MGCPMessage>(s.steps[i].text, "", false, 0, true);
            // Tracking a command opens a transaction. Tracking a response looks up its peer and
            // id, passes the command's keepalive flag on to it and closes the entry, so the flag
            // can be read only after this call.
            list.TrackMessage(m);
            if (!m->isCommand()) {
                EXPECT_EQ(m->IsKeepalive(), s.steps[i].expectKeepalive) << "step " << i;
            }
        }
        EXPECT_EQ(list.Size(), s.openAfter);
    }
}

TEST_F(MgcpTest, TransactionOperations) {
    PendingTransactionList list;
    auto a = qv::MakeMessage<MGCPMessage>(Ntfy("10.1.1.1", "23", ""), "", false, 0, true);
    // Joined without a separator, this peer and id would equal those of the first command.
    auto b = qv::MakeMessage<MGCPMessage>(kRecv + "10.1.1.12\nRQNT 3 x@y MGCP 0.1", "", false, 0, true);
    list.AddTransaction(a);
    list.AddTransaction(b);
    EXPECT_EQ(list.FindTransaction("10.1.1.1", "23"), a);
    EXPECT_EQ(list.FindTransaction("10.1.1.12", "3"), b);
    EXPECT_EQ(list.FindTransaction("10.1.1.1", "3"), nullptr);
    EXPECT_EQ(list.FindTransaction("10.1.1.12", "23"), nullptr);
    // The joined text of both stored keys, offered as an address with an empty id, must find
    // neither.
    EXPECT_EQ(list.FindTransaction("10.1.1.123", ""), nullptr);
    list.RemoveTransaction("10.1.1.1", "23");
    EXPECT_EQ(list.FindTransaction("10.1.1.1", "23"), nullptr);
    list.RemoveTransaction("10.1.1.1", "23");  // absent: no change
    EXPECT_EQ(list.Size(), 1u);
    // Null messages are ignored by both entry points and do not count as open.
    list.AddTransaction(nullptr);
    list.TrackMessage(nullptr);
    EXPECT_EQ(list.Size(), 1u);
    // A peer text too long for a key made in place is still found and closed.
    const std::string longPeer(80, 'p');
    auto c = qv::MakeMessage<MGCPMessage>(kRecv + longPeer + "\nRQNT 4 x@y MGCP 0.1", "", false, 0, true);
    list.AddTransaction(c);
    EXPECT_EQ(list.FindTransaction(longPeer, "4"), c);
    // An id that merely begins with the stored one is no match, even with a long peer text.
    EXPECT_EQ(list.FindTransaction(longPeer, "44"), nullptr);
    list.RemoveTransaction(longPeer, "4");
    EXPECT_EQ(list.FindTransaction(longPeer, "4"), nullptr);
    EXPECT_EQ(list.Size(), 1u);
}

TEST_F(MgcpTest, BackhaulTable) {
    // One log entry with its separately supplied address text, and the direction, names and header
    // numbers expected from them.
    struct Case {
        const char* label;
        std::string entry, address;
        bool isSdl;
        std::string direction, ip, name, channel;
        int64_t protocolId, category, type, channelId, version, length;
    };
    // Six fields of four hex digits: protocol, category, type, channel, version and length. Here
    // type 0030 is 48 and length 0021 is 33.
    const std::string hdr = "BhHdr: 0002 0000 0030 0005 0001 0021";
    // The channel text is decimal, padded to four digits: 0005 stays "0005", while ffff becomes
    // "65535". An address needs the closed <IP::...> form unless the entry is SDL, which takes it
    // as given. One field with three digits voids the whole header, so all numbers fall to 0, yet
    // the direction is still read from the word before it. Category 1 selects the management
    // names, and category 2 gives an empty name.
    const std::vector<Case> cases = {
        {"received link-layer header", "12/01/2020 10:00:00.000 CCM|MGCPBhHandler - Receiving " + hdr,
         "12/01/2020 10:00:00.000 CCM|x <IP::10.2.2.2>", false, "In", "10.2.2.2", "DL_UNIT_DATA_REQ", "0005", 2, 0, 48,
         5, 1, 33},
        {"sent header", "12/01/2020 10:00:00.000 CCM|MGCPBhHandler - Sending " + hdr, "<IP::10.2.2.3>", false,
         "Out", "10.2.2.3", "DL_UNIT_DATA_REQ", "0005", 2, 0, 48, 5, 1, 33},
        {"SDL entry takes the address as given", "1 |10:00:00.000 |AppInfo  |MGCPBhHandler - Receiving " + hdr,
         "10.2.2.4", true, "In", "10.2.2.4", "DL_UNIT_DATA_REQ", "0005", 2, 0, 48, 5, 1, 33},
        {"release confirm", "Receiving BhHdr: 0002 0000 000b ffff 0001 0000", "", false, "In", "",
         "DL_RELEASE_CFM", "65535", 2, 0, 11, 65535, 1, 0},
        {"management register", "Sending BhHdr: 0002 0001 0000 0001 0001 0010", "", false, "Out", "", "REGISTER",
         "0001", 2, 1, 0, 1, 1, 16},
        {"unknown management type", "Sending BhHdr: 0002 0001 0009 0001 0001 0010", "", false, "Out", "",
         "Unknown Mgmt Msg", "0001", 2, 1, 9, 1, 1, 16},
        {"unknown category", "Sending BhHdr: 0002 0002 0009 0001 0001 0010", "", false, "Out", "", "", "0001", 2, 2,
         9, 1, 1, 16},
        {"no header", "MGCPBhHandler - something else", "<IP::10.2.2.5", false, "", "", "Unknown L2L Msg", "0000", 0,
         0, 0, 0, 0, 0},
        {"short hex field", "Receiving BhHdr: 0002 0000 030 0005 0001 0021", "", false, "In", "", "Unknown L2L Msg",
         "0000", 0, 0, 0, 0, 0, 0},
    };
    // The value sets take each name once, as GetMsgName gives it, and no empty one.
    auto sets = MessageValueSets::MakeEmpty();
    std::vector<std::string> names;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        MGCPBackhaulMessage m(c.entry, c.address, c.isSdl ? "12/01/2020" : "", c.isSdl, 0, true);
        m.HandOverValues(*sets);
        // Builds the expected list in order of first appearance, since several rows share
        // DL_UNIT_DATA_REQ and one has no name.
        if (!c.name.empty() && std::find(names.begin(), names.end(), c.name) == names.end()) names.push_back(c.name);
        EXPECT_EQ(m.getMsgType(), kMsgTypeMgcpBackhaul);
        EXPECT_EQ(m.GetMsgText(), "");
        EXPECT_EQ(m.GetDirection(), c.direction);
        EXPECT_EQ(m.GetDirectionText(), "");
        EXPECT_EQ(m.GetIPAddress(), c.ip);
        EXPECT_EQ(m.GetMsgName(), c.name);
        EXPECT_EQ(m.GetChannelID(), c.channel);
        EXPECT_EQ(m.ProtocolID, c.protocolId);
        EXPECT_EQ(m.MessageCategory, c.category);
        EXPECT_EQ(m.MessageType, c.type);
        EXPECT_EQ(m.ChannelID, c.channelId);
        EXPECT_EQ(m.Version, c.version);
        EXPECT_EQ(m.Length, c.length);
    }
    EXPECT_EQ(sets->messageName->GetList(), names);
}

TEST_F(MgcpTest, BackhaulDisplay) {
    MGCPBackhaulMessage in("12/01/2020 10:00:00.000 CCM|MGCPBhHandler - Receiving BhHdr: 0002 0000 0030 0005 0001 0021",
                           "<IP::10.2.2.2>", "", false, 0, true);
    in.SetFileName("sdi01.txt");
    // The timestamp is taken from the message, so this check covers the layout and not the time
    // format. The type appears by name, but the channel as the plain number 5, not as the padded
    // "0005".
    const std::string expected = "Inbound MGCP Backhaul DL_UNIT_DATA_REQ message from 10.2.2.2 at timestamp " +
                                 std::string(in.GetTimestamp()) +
                                 "\n\nProtocol ID = 2\nMessage Category = 0\nMessage Type = DL_UNIT_DATA_REQ\n"
                                 "Channel ID = 5\nVersion = 1\nMessage Length = 33\n";
    EXPECT_EQ(in.Decode(false), expected);
    // The decoded text already ends with a line end, so the added one leaves a blank line before
    // the file name.
    EXPECT_EQ(in.Decode(true), expected + "\nSource Filename: sdi01.txt");

    MGCPBackhaulMessage other("Sending BhHdr: 0002 0002 0009 0001 0001 0010", "", "", false, 0, true);
    // The first 44 characters end inside the word "timestamp". An empty name and an empty address
    // each leave two blanks in a row.
    EXPECT_EQ(other.Decode(false).substr(0, 44), "Outbound MGCP Backhaul  message to  at times");
    MGCPBackhaulMessage neither("BhHdr: 0002 0000 0030 0005 0001 0021", "", "", false, 0, true);
    // With neither Receiving nor Sending in the entry, the display falls back to the outbound
    // wording. Searching backwards from position 0 tests for a prefix.
    EXPECT_EQ(neither.Decode(false).rfind("Outbound MGCP Backhaul DL_UNIT_DATA_REQ message to ", 0), 0u);
}

}  // namespace

}  // namespace mgcp_test
}  // namespace
