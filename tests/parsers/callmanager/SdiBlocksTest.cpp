// The SDI reader's blocks on small inline traces: edge cases of each entry
// kind, the node id rules, deferred lines and the bounds of multi-line entries.
#include <gtest/gtest.h>

#include "SdiTestSupport.h"
#include "app/UiHost.h"
#include "base/CivilTime.h"
#include "decoders/q931/Q931Message.h"
#include "decoders/mgcp/MGCPMessage.h"
#include "text/Text.h"

namespace {
namespace sdi_blocks_test {

using qv::LoadContext;

using namespace sditest;

using qv::app::App;
using qv::app::HeadlessUi;
using qv::FileRef;
using qv::cm::ParseSdiTraceFile;
using qv::MGCPMessage;
using qv::q931::Q931Message;
using qv::kMsgTypeMgcp;
using qv::kMsgTypeQ931;
using qv::messagesToRead;

namespace {

const std::string kTail = "|<CLID::StandAloneCluster><NID::10.1.1.1><LVL::Detailed><MASK::0800>";

// Puts the date and the first "|" in front of the text, and adds no line end. Without kTail or a
// bar of its own in the text, the line has just one "|", which the Q.931 tests below depend on.
std::string E(const char* time, const std::string& text) { return std::string("02/15/2005 ") + time + " CCM|" + text; }

// Ends the last line too, and that line end begins an empty last line. The linesProcessed counts
// below are therefore one more than the lines listed: 7 lines give 8.
std::string Join(const std::vector<std::string>& lines) {
    std::string s;
    for (const auto& l : lines) s += l + "\n";
    return s;
}

// The count is set to 7 beforehand to show that an empty file adds nothing to it and does not
// reset it. The start and end rows are logged even when there is no line to read.
TEST(SdiBlocks, EmptyFileAndMissingLines) {
    App& app = FreshApp();
    app.Working().linesProcessed = 7;
    ParseText(app, "", messagesToRead::All());
    // The cast is unchecked, so the app's Ui must really be a HeadlessUi. The reference is to the
    // Ui's own rows, so the clear() further down empties them for the second part.
    auto& rows = static_cast<HeadlessUi&>(app.Ui()).debugRows;
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_TRUE(qv::text::EndsWith(rows[0], " Start Reading Messages"));
    EXPECT_TRUE(qv::text::EndsWith(rows[1], " Done Parsing"));
    EXPECT_EQ(app.Working().linesProcessed, 7);
    EXPECT_EQ(app.Working().msgList->GetNumMessages(), 0);

    // Null lines, unlike an empty text, log a single row. The reader is called through ReadInto
    // here because the null pointer has to reach it directly.
    rows.clear();
    qvtest::ReadInto(app, [&](LoadContext& ctx) { ParseSdiTraceFile(ctx, nullptr, FileRef("x.txt")); });
    EXPECT_EQ(rows.size(), 1u);
}

TEST(SdiBlocks, NodeIdFromHeaderOrFirstNidTag) {
    App& app = FreshApp();
    ParseText(app,
              Join({E("10:00:00.000", "StationD: 1 ClearDisplay|<CLID::c><NID::first>"),
                    E("10:00:00.001", "StationD: 1 StopTone|<CLID::c><NID::second>"),
                    "h HDR|p,b,  ,d,e|",  // usable header with an empty node id: keeps "first"
                    "10:00:00.002 |StationD: 1 SetRinger|<CLID::c>",
                    "h HDR|p,b,hdrnode,d,e|",  // replaces it
                    "10:00:00.003 |StationD: 1 ClearPromptStatus|<CLID::c><NID::third>",
                    "h HDR|q,b,c|",  // three fields: changes nothing
                    "10:00:00.004 |StationD: 1 DisplayText|<CLID::c>"}),
              messagesToRead::All());
    auto m = All(*app.Working().msgList);
    ASSERT_EQ(m.size(), 5u);
    const std::vector<std::string> nodes = {"first", "first", "first", "hdrnode", "hdrnode"};
    for (size_t i = 0; i < m.size(); ++i) EXPECT_EQ(m[i]->GetNodeId(), nodes[i]) << i;
    // The header prefix "p" stands in front of later lines (and so spoils their time).
    EXPECT_EQ(m[2]->GetMsgText(), "p 10:00:00.002 |StationD: 1 SetRinger|<CLID::c>");
    EXPECT_EQ(m[4]->GetMsgText(), "p 10:00:00.004 |StationD: 1 DisplayText|<CLID::c>");
    EXPECT_EQ(m[4]->GetLineNumber(), 8);
}

// Both files go into the same app, so a direction, protocol or address carried over from the first
// would show in the first frame of the second.
TEST(SdiBlocks, Q931StateStartsFreshWithEveryFile) {
    App& app = FreshApp();
    // An earlier file of the load that ends inbound, on H.225, at a gateway.
    const qv::Q931FrameState earlier =
        ParseText(app,
                  Join({E("09:00:00.000", "MMan_Id= 1. IpAddr=0100007F IpPort=2427" + kTail),
                        E("09:00:00.010", "In  Message -- H225SetupMsg" + kTail)}),
                  messagesToRead::All(), FileRef("/traces/earlier.txt"));
    // Guards the test itself: had the earlier file not ended inbound, there would be no state to
    // leak. It must also leave no message, since the indexes below count from the second file's
    // first one.
    ASSERT_TRUE(earlier.inbound);
    ASSERT_EQ(app.Working().msgList->GetNumMessages(), 0);
    const qv::Q931FrameState frame =
        ParseText(app,
              Join({E("10:00:00.000", "IsdnMsgData= 08 02 00 01 05|part3|<CLID::c>"),
                    E("10:00:00.010", "MMan_Id= 1. IpAddr=0A01A8C0 IpPort=2427" + kTail),
                    E("10:00:00.020", "In  Message -- H225SetupMsg" + kTail),
                    E("10:00:00.030", "IsdnMsgData= 08 02 00 01 05")}),
              messagesToRead::All());
    auto m = All(*app.Working().msgList);
    ASSERT_EQ(m.size(), 2u);
    auto q0 = qv::dynamic_pointer_cast<Q931Message>(m[0]);
    auto q1 = qv::dynamic_pointer_cast<Q931Message>(m[1]);
    ASSERT_TRUE(q0 && q1);
    // No direction or address line stands before this frame, so it shows the starting values:
    // outbound, unknown protocol, address 0.0.0.0.
    EXPECT_EQ(q0->GetDirectionText(), "Out");
    EXPECT_EQ(q0->GetProtocol(), "Unknown");
    EXPECT_EQ(q0->GetIPAddress(), "0.0.0.0");
    EXPECT_EQ(q0->GetLineNumber(), 1);
    EXPECT_EQ(q1->GetDirectionText(), "In");
    EXPECT_EQ(q1->GetProtocol(), "H225");
    // The hex address is read from its last byte to its first: 0A01A8C0 is C0, A8, 01, 0A, which
    // gives 192.168.1.10.
    EXPECT_EQ(q1->GetIPAddress(), "192.168.1.10");
    EXPECT_EQ(q1->GetLineNumber(), 4);
    // A frame line with one "|" stays whole.
    EXPECT_EQ(frame.isdnData, E("10:00:00.030", "IsdnMsgData= 08 02 00 01 05"));
}

// The first bar is the one E puts after "CCM", so the second stands right after the frame's bytes.
// It and everything behind it, "part3" included, are dropped from the frame data.
TEST(SdiBlocks, Q931FrameCutBeforeItsSecondBar) {
    App& app = FreshApp();
    const qv::Q931FrameState frame =
        ParseText(app, E("10:00:00.000", "IsdnMsgData= 08 02 00 01 05|part3|<CLID::c>") + "\n", messagesToRead::All());
    EXPECT_EQ(frame.isdnData, E("10:00:00.000", "IsdnMsgData= 08 02 00 01 05"));
}

TEST(SdiBlocks, SipDumpEdges) {
    App& app = FreshApp();
    ParseText(app,
              Join({// a marker that closes its own entry holds no start line: dropped
                    E("10:00:00.000", "SIPTcp - Incoming SIP TCP message from 10.2.2.2 on port 5060 index 1|<CLID::c>"),
                    // the closing line names the first node id of the file: this message gets it
                    E("10:00:00.100", "SIPUdp - Incoming SIP UDP message from 10.2.2.2:[5060]:"),
                    "BYE sip:1@10.1.1.1 SIP/2.0", "Call-ID: x@10.2.2.2", "CSeq: 2 BYE",
                    "|<CLID::StandAloneCluster><NID::closing-node>",
                    // SIP marker and CDR marker on one line
                    E("10:00:00.200", "Outgoing SIP message EnvProcessCdr::outputCdrData - CDR data (1)-1,2,3" + kTail)}),
              messagesToRead::All());
    auto m = All(*app.Working().msgList);
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0]->GetMsgName(), "BYE");
    // The message takes the line of its marker, not that of the BYE start line below it.
    EXPECT_EQ(m[0]->GetLineNumber(), 2);
    EXPECT_EQ(m[0]->GetNodeId(), "closing-node");
    EXPECT_EQ(app.Working().parseCallList->GetNumCalls(), 0);  // taken as a SIP dump (no name: dropped)
    EXPECT_EQ(app.Working().linesProcessed, 8);

    // The same line with SIP switched off now reaches the CDR check and gives a call. So the SIP
    // marker wins only while SIP is being read.
    App& app2 = FreshApp();
    messagesToRead noSip = messagesToRead::All();
    noSip.SIP = false;
    ParseText(app2, E("10:00:00.200", "Outgoing SIP message EnvProcessCdr::outputCdrData - CDR data (1)-1,2,3" + kTail),
              noSip);
    EXPECT_EQ(app2.Working().parseCallList->GetNumCalls(), 1);
}

TEST(SdiBlocks, MgcpClosingLineIsCountedNotDispatchedAndKeepaliveMarkPasses) {
    App& app = FreshApp();
    ParseText(app,
              Join({E("10:00:00.000", "MGCPHandler send msg SUCCESSFULLY to: 10.4.4.4"), "NTFY 77 aaln/1@gw MGCP 0.1",
                    "X: 0", "O: ", "|StationD: 1 ClearDisplay<CLID::c>",
                    E("10:00:00.010", "MGCPHandler received msg from: 10.4.4.4"), "200 77 OK", "|<CLID::c>",
                    "|MGCPHandler received msg from: 10.4.4.4",  // begins with "|": collects nothing
                    E("10:00:00.020", "StationD: 1 StopTone|<CLID::c>")}),
              messagesToRead::All());
    auto m = All(*app.Working().msgList);
    ASSERT_EQ(m.size(), 4u);
    auto cmd = qv::dynamic_pointer_cast<MGCPMessage>(m[0]);
    auto rsp = qv::dynamic_pointer_cast<MGCPMessage>(m[1]);
    ASSERT_TRUE(cmd && rsp);
    EXPECT_TRUE(cmd->IsKeepalive());
    // The response "200 77 OK" has nothing of its own that marks a keepalive. It gets the mark
    // through transaction id 77, which it shares with the NTFY.
    EXPECT_TRUE(rsp->IsKeepalive());
    EXPECT_EQ(rsp->GetLineNumber(), 6);
    EXPECT_EQ(m[2]->getMsgType(), kMsgTypeMgcp);
    EXPECT_EQ(m[2]->GetMsgText(), "|MGCPHandler received msg from: 10.4.4.4");
    EXPECT_EQ(m[2]->GetLineNumber(), 9);
    EXPECT_EQ(m[3]->GetMsgName(), "StopTone");
    EXPECT_EQ(m[3]->GetLineNumber(), 10);
    // Once answered, transaction 77 must not stay in the pending list, where it could be matched
    // with a later response.
    EXPECT_EQ(app.Working().pendingMGCPTransactions->Size(), 0u);
}

// The marker line is the whole file and has no line end, so no line follows it and the count is
// exactly 1. The message is still made, with an empty address.
TEST(SdiBlocks, BackhaulOnTheLastLineHasNoAddress) {
    App& app = FreshApp();
    ParseText(app, E("10:00:00.000", "MGCPBhHandler - Sending BhHdr: 0000 0000 0010 0001 0000 0008"),
              messagesToRead::All());
    auto m = All(*app.Working().msgList);
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0]->GetIPAddress(), "");
    EXPECT_EQ(m[0]->GetLineNumber(), 1);
    EXPECT_EQ(app.Working().linesProcessed, 1);
}

// Only an entry with an interface, an address and a port is stored: the second line lacks the port
// and the third the interface. The fourth is stored under 25, the last number before ".^", and not
// under the 9 in brackets.
TEST(SdiBlocks, H245TransportLines) {
    App& app = FreshApp();
    ParseText(app,
              Join({E("10:00:00.000", "H245Interface(21) waitTransportAddress: ip = 0100007F, port = 1720|<CLID::c>"),
                    E("10:00:00.001", "H245Interface(22) waitTransportAddress: ip = (10.1.1.2), no port here" + kTail),
                    E("10:00:00.002", "waitTransportAddress ip = (10.1.1.3), port = 5, without interface" + kTail),
                    E("10:00:00.003",
                      "H245Interface-(9)::fastStart_H245TransportAddress, Inbound FastStart: TaIp = 0300000A, "
                      "TaPort = 1800|x,100,7,25.^*^*")}),
              messagesToRead{});
    auto& map = *app.Working().h245pidToTransportMap;
    EXPECT_EQ(map.h245PidToIpPortList.Keys(), (std::vector<std::string>{"21", "25"}));
    EXPECT_EQ(map.GetH245TransportGivenPid("21")->ipAddr, "127.0.0.1");
    EXPECT_EQ(map.GetH245TransportGivenPid("21")->port, "1720");
    EXPECT_EQ(map.GetH245TransportGivenPid("25")->ipAddr, "10.0.0.3");
    EXPECT_EQ(map.GetH245TransportGivenPid("25")->port, "1800");
}

TEST(SdiBlocks, H245DumpNodeIdFromHostAddressAndBoundedContinuation) {
    App& app = FreshApp();
    ParseText(app,
              Join({E("10:00:00.000", "H245ASN - TtPid=(1) -Outgoing -value M ::= request : openLogicalChannel : {"),
                    "  forwardLogicalChannelNumber 1 HostIPAddress: 10.2.2.2, more",
                    "  stray { never closed }  {" + kTail,
                    // written long after the dump: another entry, not a continuation
                    E("10:00:00.050", "StationD: 1 ClearDisplay" + kTail)}),
              messagesToRead::All());
    auto m = All(*app.Working().msgList);
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0]->GetMsgName(), "openLogicalChannel");
    EXPECT_EQ(m[0]->GetNodeId(), "10.2.2.2");
    EXPECT_TRUE(qv::text::EndsWith(m[0]->GetMsgText(), "\n  stray { never closed }  {"));
    EXPECT_EQ(m[1]->GetMsgName(), "ClearDisplay");
    EXPECT_EQ(m[1]->GetLineNumber(), 4);
    EXPECT_EQ(m[1]->GetNodeId(), "10.2.2.2");
}

TEST(SdiBlocks, H225LateClosingEntryAndFramesSetAsideAtTheEnd) {
    App& app = FreshApp();
    ParseText(app,
              Join({E("10:00:00.000", "value H323-UserInformation ::= " + kTail),
                    E("10:00:00.000", "{"),
                    "  h323-message-body alerting :",
                    E("10:00:00.000", "Out Message -- H225AlertingMsg" + kTail),
                    E("10:00:00.000", "IsdnMsgData= 08 02 80 05 01" + kTail),
                    "  {" + kTail,
                    // entry closed with braces open; the next entry is 5 ms later: not ours
                    E("10:00:00.005", "StationD: 1 StopTone" + kTail),
                    "  trailing"}),
              messagesToRead::All());
    auto dumps = All(*app.Working().h225msgList);
    ASSERT_EQ(dumps.size(), 1u);
    EXPECT_EQ(dumps[0]->GetMsgText(), "{\n\n  h323-message-body alerting :\n  {");
    EXPECT_EQ(dumps[0]->GetLineNumber(), 1);
    auto m = All(*app.Working().msgList);
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0]->getMsgType(), kMsgTypeQ931);
    EXPECT_EQ(m[0]->GetLineNumber(), 5);
    EXPECT_EQ(m[0]->GetDirectionText(), "Out");
    EXPECT_EQ(m[1]->GetMsgName(), "StopTone");
    EXPECT_EQ(m[1]->GetLineNumber(), 7);
    EXPECT_EQ(qv::FormatDisplayTime(m[1]->GetEpochTimestamp()), "02/15/2005 10:00:00.005");
    // Eight lines and the empty last one: a line set aside and read later is counted once.
    EXPECT_EQ(app.Working().linesProcessed, 9);
}

// The brace is already on the start line and is never closed, so the dump runs until the file ends
// and is stored then with what it has.
TEST(SdiBlocks, H225StartLineWithBraceAndDumpAtTheEndOfTheFile) {
    App& app = FreshApp();
    ParseText(app,
              Join({E("10:00:00.000", "value H323-UserInformation ::= {"), "  h323-message-body setup :",
                    E("10:00:00.000", "In  Message -- H225SetupMsg" + kTail),
                    E("10:00:00.001", "IsdnMsgData= 08 02 00 07 05" + kTail)}),
              messagesToRead::All());
    auto dumps = All(*app.Working().h225msgList);
    ASSERT_EQ(dumps.size(), 1u);
    // No time line: the dump begins with a line end and has no time.
    EXPECT_EQ(dumps[0]->GetMsgText(), "\n  h323-message-body setup :\n");
    EXPECT_EQ(dumps[0]->GetMsgName(), "setup");
    auto m = All(*app.Working().msgList);
    ASSERT_EQ(m.size(), 1u);  // the frame set aside is still read after the file ended
    EXPECT_EQ(m[0]->GetLineNumber(), 4);
    // The direction line before the frame was set aside as well, and is read before it here too.
    EXPECT_EQ(m[0]->GetDirectionText(), "In");
}

TEST(SdiBlocks, H225StartLineTakenFromTheQueueNeverTakesBackItsOwnLines) {
    App& app = FreshApp();
    const qv::Q931FrameState frame = ParseText(app,
              Join({E("10:00:00.000", "value H323-UserInformation ::= " + kTail), E("10:00:00.000", "{"),
                    "  h323-message-body connect : {" + kTail,
                    // late entry: set aside, then read from the queue as a start line of its own
                    E("10:00:00.009", "value H323-UserInformation ::= " + kTail),
                    "  no brace here", "  nor here",
                    E("10:00:00.010", "In  Message -- H225ConnectMsg" + kTail),
                    E("10:00:00.011", "StationD: 1 StopTone" + kTail)}),
              messagesToRead::All());
    EXPECT_EQ(app.Working().h225msgList->GetNumMessages(), 1);
    auto m = All(*app.Working().msgList);
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0]->GetLineNumber(), 8);
    EXPECT_TRUE(frame.inbound);
    // Eight lines and the empty last one, so no line was counted again on its way through the
    // queue.
    EXPECT_EQ(app.Working().linesProcessed, 9);
}

// The same record twice gives two calls, as repeats are not merged. The third line has the marker
// but no data and gives none. The raw string is what stands between "(1)-" and the closing bar.
TEST(SdiBlocks, CdrLines) {
    App& app = FreshApp();
    const std::string cdr = E("10:00:00.000", "EnvProcessCdr::outputCdrData - CDR data (1)-1,2,3" + kTail);
    ParseText(app, Join({cdr, cdr, E("10:00:00.001", "EnvProcessCdr::outputCdrData" + kTail)}), messagesToRead{});
    ASSERT_EQ(app.Working().parseCallList->GetNumCalls(), 2);
    EXPECT_EQ(app.Working().parseCallList->GetCallN(1)->rawString(), "1,2,3");
}

// Each of the first four lines resembles an entry the reader knows but gives no message: "INFO" in
// the first, "SIPStationInit" in the second, a frame with Q.931 switched off, and a start line
// without "::=". The fifth is the first without "INFO", and is the one that counts.
TEST(SdiBlocks, LineMatchingRulesOfTheDispatch) {
    App& app = FreshApp();
    messagesToRead noQ931 = messagesToRead::All();
    noQ931.q931 = false;
    ParseText(app,
              Join({E("10:00:00.000", "StationD: 1 INFO ClearDisplay" + kTail),
                    E("10:00:00.001", "StationInit: 1 SIPStationInit: OffHook" + kTail),
                    E("10:00:00.002", "IsdnMsgData= 08 02 00 01 05" + kTail),
                    E("10:00:00.003", "value H323-UserInformation with no assignment" + kTail),
                    E("10:00:00.004", "StationD: 1 ClearDisplay" + kTail)}),
              noQ931);
    auto m = All(*app.Working().msgList);
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0]->GetLineNumber(), 5);
}

}  // namespace

}  // namespace sdi_blocks_test
}  // namespace
