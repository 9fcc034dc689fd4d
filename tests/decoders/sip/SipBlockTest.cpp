// Raw SIP blocks as each supported log writes them: recognition, time,
// direction, addresses, start line and the rewritten text.
#include <gtest/gtest.h>

#include "app/App.h"
#include "app/UiHost.h"
#include "base/CivilTime.h"
#include "base/Clock.h"
#include "base/DecoderLog.h"
#include "decoders/sip/SIPMessage.h"
#include "decoders/sip/IosTraceBufferElement.h"
#include "decoders/sip/PcapHeaderData.h"
#include "text/Text.h"

namespace {
namespace sip_block_test {

using qv::app::App;
using qv::sip::IosTraceBufferElement;
using qv::sip::PcapHeaderData;
using qv::sip::SIPMessage;
using qv::sip::SipBlockLayout;
using qv::kMsgTypeSip;

namespace {

// Gateway and phone stamps such as "Mar  5 14:03:09.007" carry no year. The fixture fixes the
// clock to this one, so that the expected times do not change with the day the tests run.
constexpr int kYear = 2023;

// Turns a time on a day in March of kYear into milliseconds counted from 1904. No offset is added,
// so the tests also use it to state UTC values, as in Local(13, 3, 9, 7) for 14:03:09.007 at an
// offset of one hour.
int64_t Local(int h, int mi, int s, int ms, int d = 5) { return qv::ToMsec1904(kYear, 3, d, h, mi, s, ms); }

// The SIP part every block below carries after its log header.
std::string SipRequest(const std::string& startLine, const std::string& eol = "") {
    // eol is written before each line feed, which lets a block carry a visible ^M. With an empty
    // startLine the result begins with a bare line end, and callers that have written their own
    // start line cut it off: substr(1) for the line feed alone, substr(3) when ^M stands before
    // it.
    return startLine + eol + "\n" +
           "Via: SIP/2.0/UDP 10.0.0.1:5060;branch=z9hG4bK1" + eol + "\n" +
           "From: <sip:1001@10.0.0.1>;tag=ft1" + eol + "\n" +
           "To: <sip:2001@10.0.0.2>" + eol + "\n" +
           "Call-ID: cid-1@10.0.0.1" + eol + "\n" +
           "CSeq: 101 INVITE" + eol + "\n" +
           "Content-Length: 0" + eol + "\n";
}

std::string SipResponse(const std::string& startLine) {
    return startLine + "\n" +
           "Via: SIP/2.0/UDP 10.0.0.1:5060;branch=z9hG4bK1\n"
           "From: <sip:1001@10.0.0.1>;tag=ft1\n"
           "To: <sip:2001@10.0.0.2>;tag=tt1\n"
           "Call-ID: cid-1@10.0.0.1\n"
           "CSeq: 101 INVITE\n"
           "Content-Length: 0\n";
}

struct BlockCase {
    const char* label;
    std::string block;
    // Handed to the constructor as the address of the far end; empty means that it is not known
    // and has to come from the log header or the SIP headers.
    std::string peerIp;
    std::string name;
    std::string direction;
    // The far end of the exchange, whichever way the message went; nodeId is the side that wrote
    // the log. For a received message that makes ipAddress the sender, for a sent one the
    // receiver.
    std::string ipAddress;
    std::string nodeId;
    std::string port;
    int64_t local;
    // Equals local unless the block itself states a zone or the caller gives an offset. In this
    // table only the expressway row differs: it is stamped 15:03:09+01:00, with a UTCTime of
    // 14:03:09.
    int64_t gmt;
    std::string textStart;  // msgText must begin with this
};

class SipBlockFormats : public ::testing::Test {
protected:
    void SetUp() override {
        App::ResetForTesting();
        qv::Clock::SetFixedYear(kYear);
    }
    // The fixed year is process-wide, so it is lifted again for tests outside this fixture.
    void TearDown() override { qv::Clock::SetFixedYear(std::nullopt); }
};

TEST_F(SipBlockFormats, EachLogLayout) {
    const int64_t t = Local(14, 3, 9, 7);
    // The log header has first say on the addresses and the SIP headers fill in what it leaves
    // open. The conferencing rows show both: the peer is read from the header line, the node from
    // To. Phone stamps have six decimals, and .007999 is cut to 7 ms, not rounded to 8. A port is
    // expected only from the expressway and call manager rows, although other headers show one
    // too.
    const std::vector<BlockCase> cases = {
        {"gateway debug, direction from line 1, addresses from the headers",
         "Mar  5 14:03:09.007: //-1/A1B2/SIP/Msg/ccsipDisplayMsg:\nReceived: \n" +
             SipRequest("INVITE sip:2001@10.0.0.2:5060 SIP/2.0"),
         "", "INVITE", "In", "10.0.0.1", "10.0.0.2", "", t, t, "Mar  5 14:03:09.007: //-1/A1B2"},
        {"gateway debug, addresses from the header line",
         "Mar  5 14:03:09.007: //-1/A1B2/SIP/Msg/ccsipDisplayMsg:\n"
         "Sent: SIP UDP message from 10.9.0.1:5060 to 10.9.0.2:5060\n" +
             SipRequest("INVITE sip:2001@10.0.0.2:5060 SIP/2.0"),
         "", "INVITE", "Out", "10.9.0.2", "10.9.0.1", "", t, t, "Mar  5"},
        {"soft client, received response",
         "2023-03-05 14:03:09,007 DEBUG [0x1] [csf.sip-call-control] [platform_print_sip_msg] - "
         "sipio-recv<--- SIP/2.0 200 OK\n" +
             SipResponse("").substr(1),
         "", "200 OK", "In", "10.0.0.2", "10.0.0.1", "", t, t, "SIP/2.0 200 OK\nVia:"},
        {"soft client with the peer address known",
         "2023-03-05 14:03:09,007 DEBUG [0x1] [platform_print_sip_msg] - sipio-sent---> "
         "INVITE sip:2001@10.0.0.2 SIP/2.0\n" +
             SipRequest("").substr(1),
         "10.9.9.9", "INVITE", "Out", "10.9.9.9", "10.0.0.1", "", t, t, "INVITE sip:2001@10.0.0.2 SIP/2.0\n"},
        {"phone, every line kept, ^M removed",
         "1 NOT Mar 05 14:03:09.007999 JAVA-sipio-sent---> INVITE sip:2001@10.0.0.2 SIP/2.0^M\n" +
             SipRequest("", "^M").substr(3) + "^M",
         "", "INVITE", "Out", "10.0.0.2", "10.0.0.1", "", t, t,
         "INVITE sip:2001@10.0.0.2 SIP/2.0\nVia: SIP/2.0/UDP 10.0.0.1:5060;branch=z9hG4bK1\n"},
        {"multiplatform phone header gives both addresses",
         "4 NOT Mar 05 14:03:09.007999 voice- <===== Recv (T01) [10.0.0.1]:5060 SIP MSG::  "
         "INVITE sip:2001@10.0.0.2:5060 SIP/2.0^M\n" +
             SipRequest("", "^M").substr(3),
         "10.0.0.2", "INVITE", "In", "10.0.0.1", "10.0.0.2", "", t, t, "INVITE sip:2001@10.0.0.2:5060 SIP/2.0\n"},
        {"expressway, start line behind a bar, Local-ip is the node",
         "2023-03-05T15:03:09+01:00 vcs tvcs: UTCTime=\"2023-03-05 14:03:09,007\" Module=\"network.sip\" "
         "Level=\"DEBUG\":  Action=\"Received\" Local-ip=\"10.3.3.3\" Local-port=\"5060\" Src-ip=\"10.2.2.2\" "
         "Src-port=\"5061\" Msg-Hash=\"1\"\nSIPMSG:\n|" +
             SipRequest("INVITE sip:2001@10.3.3.3 SIP/2.0") + "|\n",
         "", "INVITE", "In", "10.2.2.2", "10.3.3.3", "5061", Local(15, 3, 9, 7), t, "2023-03-05T15"},
        {"SIP proxy event log",
         "Request received at 05 Mar 2023 14:03:09,007 on 10.4.4.4 on port 5060 from the Remote IP 10.5.5.5 "
         "on port 5062\n" +
             SipRequest("INVITE sip:2001@10.4.4.4 SIP/2.0"),
         "", "INVITE", "In", "10.5.5.5", "10.4.4.4", "", t, t, "Request received at"},
        {"SIP proxy event log, sent",
         "Response sent at 05 Mar 2023 14:03:09,007 to the Remote IP 10.5.5.5 on port 5062 from the Local IP "
         "10.4.4.4 on port 5060\n" +
             SipResponse("SIP/2.0 180 Ringing"),
         "", "180 Ringing", "Out", "10.5.5.5", "10.4.4.4", "", t, t, "Response sent at"},
        {"conferencing server, peer from the header, node from To",
         "[20230305-140309.007 main] INFO  Receive message <== 10.6.6.6:5060\n" +
             SipRequest("INVITE sip:2001@10.0.0.2 SIP/2.0"),
         "", "INVITE", "In", "10.6.6.6", "10.0.0.2", "", t, t, "[20230305"},
        {"conferencing server, IPv6 peer",
         "[20230305-140309.007 main] INFO | incoming from <== V6 [2001:db8::6]:5060\n" +
             SipRequest("INVITE sip:2001@10.0.0.2 SIP/2.0"),
         "", "INVITE", "In", "2001:db8::6", "10.0.0.2", "", t, t, "[20230305"},
        {"SIP proxy trace",
         "2023-03-05 14:03:09.007\tRX\tudp 10.0.0.1:5060\n" + SipRequest("INVITE sip:2001@10.0.0.2 SIP/2.0"),
         "", "INVITE", "In", "10.0.0.1", "10.0.0.2", "", t, t, "2023-03-05 14:03:09.007\tRX"},
        {"call manager SDI, UDP",
         "03/05/2023 14:03:09.007 |AppInfo  |SIPUdp - wait_SdlSPISignal: Incoming SIP UDP message size 500 from "
         "10.7.7.7:[5060]:\n[123,NET]\n" +
             SipRequest("INVITE sip:2001@10.8.8.8:5060 SIP/2.0"),
         "", "INVITE", "In", "10.7.7.7", "", "5060", t, t, "03/05/2023"},
    };
    for (const BlockCase& c : cases) {
        SCOPED_TRACE(c.label);
        // The rows share one Call-ID and one From tag, so the application state is reset for each
        // of them and not just once for the test.
        App::ResetForTesting();
        // The arguments after the block are the trace date, the SDL flag, the offset in seconds,
        // an event trace record, the flag for the global offset, a capture record and the peer
        // address. These blocks bring their own time, so date and offset stay empty.
        SIPMessage m(c.block, "", false, 0, nullptr, true, nullptr, c.peerIp);
        EXPECT_EQ(m.getMsgType(), kMsgTypeSip);
        EXPECT_EQ(m.GetMessageName(), c.name);
        EXPECT_EQ(m.GetDirectionText(), c.direction);
        EXPECT_EQ(m.GetIPAddress(), c.ipAddress);
        EXPECT_EQ(m.GetNodeId(), c.nodeId);
        EXPECT_EQ(m.GetPortNumber(), c.port);
        EXPECT_EQ(m.GetEpochTimestamp(), c.local);
        EXPECT_EQ(m.GetEpochTimestampGMT(), c.gmt);
        // Shows whether the log prefix was cut. Soft client and phone texts begin at the SIP start
        // line, while the other layouts keep their header line.
        EXPECT_TRUE(qv::text::StartsWith(m.GetMsgText(), c.textStart)) << m.GetMsgText();
        EXPECT_EQ(m.GetCallId(), "cid-1@10.0.0.1");
        EXPECT_EQ(m.GetDeviceTag(), "ft1");
        // The time lines are appended to the text after an empty line, local time first. The UTC
        // label has no blank after its colon.
        EXPECT_TRUE(qv::text::EndsWith(m.GetMsgText(), "\n\nTimestamp: " + std::to_string(c.local) +
                                                           "\nUTC Timestamp:" + std::to_string(c.gmt)))
            << m.GetMsgText();
    }
}

TEST_F(SipBlockFormats, PhoneKeepsItsLastLine) {
    std::string block = "1 NOT Mar 05 14:03:09.007999 JAVA-sipio-recv<--- SIP/2.0 180 Ringing^M\n" +
                        SipResponse("").substr(1);
    block.pop_back();  // the block ends with its last header, no line end
    SIPMessage m(block, "", false, 0, nullptr, true, nullptr, "");
    EXPECT_EQ(m.GetMessageName(), "180 Ringing");
    // Four line ends come before the time lines: one closes the last header, which had none in the
    // block, one belongs to the address rule, and two open the time lines.
    EXPECT_TRUE(qv::text::Contains(m.GetMsgText(), "CSeq: 101 INVITE\nContent-Length: 0\n\n\n\nTimestamp: "))
        << m.GetMsgText();
}

TEST_F(SipBlockFormats, GatewayHeaderLineLogsOneDebugRow) {
    std::vector<std::string> rows;
    // Rows are collected for as long as scope lives, so it has to exist before the message is
    // constructed.
    qv::DecoderLog::Scope scope([&](std::string row) { rows.push_back(std::move(row)); });
    SIPMessage m("Mar  5 14:03:09.007: //-1/A1B2/SIP/Msg/ccsipDisplayMsg:\n"
                 "Received: SIP UDP message from 10.1.1.1:5060 to 10.1.1.2:5060\n" +
                     SipRequest("INVITE sip:2001@10.0.0.2:5060 SIP/2.0"),
                 "", false, 0, nullptr, true, nullptr, "");
    EXPECT_EQ(m.GetIPAddress(), "10.1.1.1");
    EXPECT_EQ(m.GetNodeId(), "10.1.1.2");
    // Has to be an ASSERT, since the next check reads rows[0], which does not exist if nothing was
    // logged.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], "Setting ipAddress to 10.1.1.1 and remoteIpAddr to 10.1.1.2");
    // The header gave the addresses: no address-rule line end before the time lines.
    EXPECT_TRUE(qv::text::Contains(m.GetMsgText(), "Content-Length: 0\n\n\nTimestamp: "));
    // A fourth line end would mean that the address rule had run although the header line had
    // already given both addresses.
    EXPECT_FALSE(qv::text::Contains(m.GetMsgText(), "\n\n\n\nTimestamp: "));
}

TEST_F(SipBlockFormats, CallManagerSdlUsesTraceDateAndOffset) {
    // The stamp has only a time of day; the day comes from the trace date. The start line says BYE
    // while CSeq still says INVITE, so the name expected below can only come from the start line.
    SIPMessage m("00001234.000 |14:03:09.007 |AppInfo |SIPTcp - wait_SdlReadRsp: Incoming SIP TCP message from "
                 "10.7.7.8 on port 5060 index 7 with 500 bytes:\n[77,NET]\n" +
                     SipRequest("BYE sip:2001@10.8.8.8:5060 SIP/2.0"),
                 "03/05/2023", true, 3600, nullptr, false, nullptr, "");
    EXPECT_EQ(m.GetMessageName(), "BYE");
    EXPECT_EQ(m.GetDirectionText(), "In");
    EXPECT_EQ(m.GetIPAddress(), "10.7.7.8");
    EXPECT_EQ(m.GetPortNumber(), "5060");
    EXPECT_EQ(m.GetEpochTimestamp(), Local(14, 3, 9, 7));
    // An offset of 3600 seconds is subtracted from the local time: 14:03:09.007 becomes
    // 13:03:09.007.
    EXPECT_EQ(m.GetEpochTimestampGMT(), Local(13, 3, 9, 7));
    EXPECT_FALSE(m.usingGlobalGmtOffset);
}

TEST_F(SipBlockFormats, ANamedLayoutReadsAsTheDetectedOne) {
    const std::string head =
        "00001234.000 |14:03:09.007 |AppInfo |SIPTcp - wait_SdlReadRsp: Incoming SIP TCP message from "
        "10.7.7.8 on port 5060 index 7 with 500 bytes:\n[77,NET]\n";
    const std::string block = head + SipRequest("BYE sip:2001@10.8.8.8:5060 SIP/2.0");
    SIPMessage found(block, "03/05/2023", true, 3600, nullptr, false, nullptr, "");
    // Naming the layout spares the constructor its search for markers. Text, digest, address and
    // time must come out the same as with the search.
    SIPMessage named(block, "03/05/2023", true, 3600, nullptr, false, nullptr, "", SipBlockLayout::kCallManager);
    EXPECT_EQ(named.GetMsgText(), found.GetMsgText());
    EXPECT_EQ(named.GetMsgHash(), found.GetMsgHash());
    EXPECT_EQ(named.GetIPAddress(), found.GetIPAddress());
    EXPECT_EQ(named.GetEpochTimestampGMT(), found.GetEpochTimestampGMT());
    // A body quoting another layout's marker does not change what the reader named.
    const std::string quoting =
        head + SipRequest("MESSAGE sip:2001@10.8.8.8:5060 SIP/2.0") + "Request received at the desk\n";
    // "Request received at" is the opening of a SIP proxy event log entry. Here it stands in the
    // body, and address and time must still be read from the call manager header.
    SIPMessage asCallManager(quoting, "03/05/2023", true, 3600, nullptr, false, nullptr, "",
                             SipBlockLayout::kCallManager);
    EXPECT_EQ(asCallManager.GetIPAddress(), "10.7.7.8");
    EXPECT_EQ(asCallManager.GetEpochTimestamp(), Local(14, 3, 9, 7));
}

TEST_F(SipBlockFormats, EventTraceAndCaptureRecords) {
    // Records count milliseconds from 1970 and messages from 1904, so the distance between the two
    // is taken off here and has to reappear in the message's time.
    const uint64_t ms1970 = uint64_t(Local(14, 3, 9, 7) - qv::kMsec1904To1970);
    IosTraceBufferElement rec;
    rec.timestamp = ms1970;
    rec.is_sent = 1;
    // The block is bare SIP with no log header: time and direction come from the record, and the
    // addresses from the SIP headers.
    SIPMessage ev(SipRequest("INVITE sip:2001@10.0.0.2 SIP/2.0"), "", false, 0, &rec, true, nullptr, "");
    EXPECT_EQ(ev.GetMessageName(), "INVITE");
    EXPECT_EQ(ev.GetDirectionText(), "Out");
    EXPECT_EQ(ev.GetIPAddress(), "10.0.0.2");  // outgoing request: To host
    EXPECT_EQ(ev.GetNodeId(), "10.0.0.1");     // and the Via host
    EXPECT_EQ(ev.GetEpochTimestamp(), Local(14, 3, 9, 7));

    PcapHeaderData cap;
    cap.srcIp = "10.0.0.2";
    cap.srcPort = 5060;
    cap.dstIp = "10.0.0.1";
    cap.dstPort = 5070;
    cap.protocol = "UDP";
    cap.timestamp = uint32_t(ms1970 / 1000);
    // Microseconds within the second given by timestamp. 7999 of them make 7 ms, as the rest is
    // cut off.
    cap.timestamp_usec = 7999;
    SIPMessage pc(SipResponse("SIP/2.0 486 Busy Here"), cap);
    EXPECT_EQ(pc.GetMessageName(), "486 Busy Here");
    EXPECT_FALSE(pc.isRequest);
    EXPECT_EQ(pc.GetDirectionText(), "Out");
    // The packet's source becomes the node and its destination the far end, in keeping with the
    // direction Out.
    EXPECT_EQ(pc.GetNodeId(), "10.0.0.2");
    EXPECT_EQ(pc.GetIPAddress(), "10.0.0.1");
    EXPECT_EQ(pc.GetEpochTimestamp(), Local(14, 3, 9, 7));
    EXPECT_TRUE(qv::text::StartsWith(pc.GetMsgText(),
                                     "UDP SIP Message from 10.0.0.2:5060 to 10.0.0.1:5070\n\nSIP/2.0 486 Busy Here\n"));

    // The capture constructor is the block constructor with the capture record.
    App::ResetForTesting();
    // The record is handed over by pointer in the place the other tests leave null. A reset App
    // comes first, so that both constructors start from the same state.
    SIPMessage viaBlock(SipResponse("SIP/2.0 486 Busy Here"), "", false, 0, nullptr, true, &cap, "");
    EXPECT_EQ(viaBlock.GetMsgText(), pc.GetMsgText());
    EXPECT_EQ(viaBlock.GetMsgHash(), pc.GetMsgHash());
    EXPECT_EQ(viaBlock.GetToTag(), pc.GetToTag());
}

// A captured packet's first line is made from the message's fields when it
// can be made exactly, and kept in the text otherwise; the shown text and the
// digest are the same either way, also once the message's addresses change.
TEST_F(SipBlockFormats, PacketLineShowsThePacketWhereverItIsKept) {
    struct Case {
        const char* protocol;
        int64_t srcPort, dstPort;
        const char* line;
    };
    // The first two rows have ports within 0 to 65535, the second at both limits. The others try
    // an empty protocol, one that is neither UDP nor TCP, and ports that 16 bits cannot hold;
    // 70000 and -1 must still be shown as they were given.
    const Case cases[] = {
        {"UDP", 5060, 5070, "UDP SIP Message from 10.0.0.2:5060 to 10.0.0.1:5070\n\n"},
        {"TCP", 0, 65535, "TCP SIP Message from 10.0.0.2:0 to 10.0.0.1:65535\n\n"},
        {"", 5060, 5060, " SIP Message from 10.0.0.2:5060 to 10.0.0.1:5060\n\n"},
        {"SCTP", 5060, 5060, "SCTP SIP Message from 10.0.0.2:5060 to 10.0.0.1:5060\n\n"},
        {"UDP", 70000, -1, "UDP SIP Message from 10.0.0.2:70000 to 10.0.0.1:-1\n\n"},
    };
    // Taken from the first row and compared with the rest. Protocol and ports differ between the
    // rows while the SIP text does not, so the digest must leave the packet line out.
    std::string hash;
    for (const Case& c : cases) {
        PcapHeaderData cap;
        cap.srcIp = "10.0.0.2";
        cap.dstIp = "10.0.0.1";
        cap.protocol = c.protocol;
        cap.srcPort = c.srcPort;
        cap.dstPort = c.dstPort;
        SIPMessage m(SipRequest("INVITE sip:2001@10.0.0.1 SIP/2.0"), cap);
        const std::string text = m.GetMsgText();
        EXPECT_TRUE(qv::text::StartsWith(text, std::string(c.line) + "INVITE sip:2001@10.0.0.1 SIP/2.0\n")) << text;
        EXPECT_TRUE(qv::text::Contains(text, "\n\nTimestamp: ")) << text;
        if (hash.empty()) hash = m.GetMsgHash();
        EXPECT_EQ(m.GetMsgHash(), hash) << c.protocol;

        SIPMessage moved(SipRequest("INVITE sip:2001@10.0.0.1 SIP/2.0"), cap);
        moved.SetIpAddress("192.0.2.9");
        moved.SetNodeId("192.0.2.8");
        EXPECT_EQ(moved.GetIPAddress(), "192.0.2.9");
        EXPECT_EQ(moved.GetMsgText(), text);  // the line still names the packet's own ends
        EXPECT_EQ(moved.GetMsgHash(), hash);
        EXPECT_EQ(moved.Decode(false), text);
    }
}

TEST_F(SipBlockFormats, MarkerOrderAndDirectionWords) {
    // Both gateway and soft-client markers: the gateway layout wins.
    SIPMessage both("Mar  5 14:03:09.007: ccsipDisplayMsg [platform_print_sip_msg]\nSent:\n" +
                        SipRequest("INVITE sip:2001@10.0.0.2 SIP/2.0"),
                    "", false, 0, nullptr, true, nullptr, "");
    EXPECT_EQ(both.GetDirectionText(), "Out");
    EXPECT_EQ(both.GetEpochTimestamp(), Local(14, 3, 9, 7));

    // A proxy trace needs two blanks on each side of RX.
    SIPMessage one("2023-03-05 14:03:09.007 RX x\n" + SipRequest("INVITE sip:2001@10.0.0.2 SIP/2.0"), "", false, 0,
                   nullptr, true, nullptr, "");
    // With single blanks RX is not taken as a direction word, and the direction stays empty. The
    // tabs around RX in the layout table do count.
    EXPECT_EQ(one.GetDirectionText(), "");
    SIPMessage two("2023-03-05 14:03:09.007  RX  x\n" + SipRequest("INVITE sip:2001@10.0.0.2 SIP/2.0"), "", false,
                   0, nullptr, true, nullptr, "");
    EXPECT_EQ(two.GetDirectionText(), "In");

    // Conferencing: "Receive" wins over "Send".
    SIPMessage conf("[20230305-140309.007 m] INFO Send Receive message <== 10.6.6.7:5060\n" +
                        SipRequest("INVITE sip:2001@10.0.0.2 SIP/2.0"),
                    "", false, 0, nullptr, true, nullptr, "");
    EXPECT_EQ(conf.GetDirectionText(), "In");
    EXPECT_EQ(conf.GetIPAddress(), "10.6.6.7");

    // Expressway Dst fields: outgoing.
    SIPMessage out("x Module=\"network.sip\" Dst-ip=\"10.2.2.3\" Dst-port=\"5062\"\nSIPMSG:\n" +
                       SipRequest("INVITE sip:2001@10.0.0.2 SIP/2.0"),
                   "", false, 0, nullptr, true, nullptr, "");
    // Src fields mark a received message, as in the layout table, and Dst fields a sent one. There
    // is no Action field here, so the direction rests on the Dst fields.
    EXPECT_EQ(out.GetDirectionText(), "Out");
    EXPECT_EQ(out.GetIPAddress(), "10.2.2.3");
    EXPECT_EQ(out.GetPortNumber(), "5062");
    EXPECT_EQ(out.GetNodeId(), "10.0.0.1");  // no Local-ip: outgoing request takes the Via host
}

TEST_F(SipBlockFormats, LogPrefixIsCutOnlyBehindItsMarker) {
    // No sipio marker: the first line stays whole, no direction.
    const std::string first = "2023-03-05 14:03:09,007 DEBUG [platform_print_sip_msg] - INVITE sip:2001@h SIP/2.0";
    SIPMessage m(first + "\n" + SipRequest("").substr(1), "", false, 0, nullptr, true, nullptr, "");
    EXPECT_TRUE(qv::text::StartsWith(m.GetMsgText(), first + "\n")) << m.GetMsgText();
    EXPECT_EQ(m.GetDirectionText(), "");
    EXPECT_EQ(m.GetMessageName(), "INVITE");  // found inside the line
    // Without a direction there is no telling which of Via and To is the far end, so no address is
    // set.
    EXPECT_EQ(m.GetIPAddress(), "");
    // Still one line end for the address rule before the time lines.
    EXPECT_TRUE(qv::text::Contains(m.GetMsgText(), "Content-Length: 0\n\n\n\n\nTimestamp: "));

    // Soft-client lines that carry the component marker lose it.
    SIPMessage csf("2023-03-05 14:03:09,007 DEBUG [platform_print_sip_msg] - sipio-recv<--- BYE sip:a@b SIP/2.0\n"
                   "2023-03-05 14:03:09,007 DEBUG csf.sip-call-control: Call-ID: csf-1\n"
                   "2023-03-05 14:03:09,007 DEBUG csf.sip-call-control: CSeq: 3 BYE\n",
                   "", false, 0, nullptr, true, nullptr, "");
    // The start line is cut behind the sipio marker and the two lines after it behind the
    // component marker. The header values checked next can be read because these lines then start
    // with their header names.
    EXPECT_TRUE(qv::text::StartsWith(csf.GetMsgText(), "BYE sip:a@b SIP/2.0\nCall-ID: csf-1\nCSeq: 3 BYE\n"));
    EXPECT_EQ(csf.GetCallId(), "csf-1");
    EXPECT_EQ(csf.GetCSeqNumAndMethod(), "3 BYE");

    // Multiplatform marker in capitals only: recognised, but nothing is cut.
    SIPMessage caps("4 NOT Mar 05 14:03:09.007999 VOICE- =====> SEND x\nINVITE sip:a@b SIP/2.0\n" +
                        SipRequest("").substr(1),
                    "", false, 0, nullptr, true, nullptr, "");
    EXPECT_EQ(caps.GetDirectionText(), "");
    EXPECT_TRUE(qv::text::StartsWith(caps.GetMsgText(), "4 NOT Mar 05")) << caps.GetMsgText();
    EXPECT_EQ(caps.GetMessageName(), "INVITE");
}

TEST_F(SipBlockFormats, AddressRuleTables) {
    struct Row {
        std::string start;
        std::string peer;
        std::string dirMarker;
        std::string ip, node;
    };
    // The Via host is the side that sent the request, in requests and responses alike, and To
    // names the other side. A received request therefore has Via as far end and To as node, and a
    // received response the reverse. A known peer replaces the far end; the node is then filled
    // only where it is the Via host, in a received response or a sent request, and stays empty
    // otherwise.
    const std::vector<Row> rows = {
        {"INVITE sip:2001@10.0.0.2 SIP/2.0", "", "sipio-recv<--- ", "10.0.0.1", "10.0.0.2"},
        {"SIP/2.0 200 OK", "", "sipio-recv<--- ", "10.0.0.2", "10.0.0.1"},
        {"INVITE sip:2001@10.0.0.2 SIP/2.0", "", "sipio-sent---> ", "10.0.0.2", "10.0.0.1"},
        {"SIP/2.0 200 OK", "", "sipio-sent---> ", "10.0.0.1", "10.0.0.2"},
        {"INVITE sip:2001@10.0.0.2 SIP/2.0", "10.9.9.9", "sipio-recv<--- ", "10.9.9.9", ""},
        {"SIP/2.0 200 OK", "10.9.9.9", "sipio-recv<--- ", "10.9.9.9", "10.0.0.1"},
        {"INVITE sip:2001@10.0.0.2 SIP/2.0", "10.9.9.9", "sipio-sent---> ", "10.9.9.9", "10.0.0.1"},
        {"SIP/2.0 200 OK", "10.9.9.9", "sipio-sent---> ", "10.9.9.9", ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.start + " / " + r.dirMarker + " / " + r.peer);
        // The same header lines serve for requests and responses; only the start line decides
        // which of the two a message is.
        SIPMessage m("2023-03-05 14:03:09,007 DEBUG [platform_print_sip_msg] - " + r.dirMarker + r.start + "\n" +
                         SipRequest("").substr(1),
                     "", false, 0, nullptr, true, nullptr, r.peer);
        EXPECT_EQ(m.GetIPAddress(), r.ip);
        EXPECT_EQ(m.GetNodeId(), r.node);
    }
}

TEST_F(SipBlockFormats, TimeLinesFollowTheGmtOffset) {
    SIPMessage m("Mar  5 14:03:09.007: //-1/A/SIP/Msg/ccsipDisplayMsg:\nReceived:\n" +
                     SipRequest("INVITE sip:2001@10.0.0.2 SIP/2.0"),
                 "", false, 0, nullptr, true, nullptr, "");
    // Kept as a string of its own, to be compared after the offset has changed twice.
    const std::string hash(m.GetMsgHash());
    const int64_t local = m.GetEpochTimestamp();
    m.SetNewGmtOffset(3600);
    EXPECT_TRUE(qv::text::EndsWith(m.GetMsgText(), "\n\nTimestamp: " + std::to_string(local) +
                                                       "\nUTC Timestamp:" + std::to_string(local - 3600000)))
        << m.GetMsgText();
    // The new offset replaces the old one and does not add to it: -1800 seconds puts UTC 1800000
    // ms after the local time, whatever was set before.
    m.SetNewGmtOffset(-1800);
    EXPECT_TRUE(qv::text::EndsWith(m.Decode(false), "\nUTC Timestamp:" + std::to_string(local + 1800000)));
    // One pair of time lines, never two.
    EXPECT_EQ(m.GetMsgText().find("Timestamp: "), m.GetMsgText().rfind("Timestamp: "));
    // The time lines are outside the digest, so a new offset leaves it alone.
    EXPECT_EQ(m.GetMsgHash(), hash);
    EXPECT_TRUE(qv::text::EndsWith(m.Decode(true), "\nSource Filename: "));
}

TEST_F(SipBlockFormats, DigestOfAStartLineFarIntoTheBlock) {
    // Start lines past 16 bits of line count or of offset digest exactly as
    // the same message read from its first line.
    const std::string request = SipRequest("INVITE sip:2001@10.0.0.2 SIP/2.0");
    const std::string head = "Mar  5 14:03:09.007: //-1/A/SIP/Msg/ccsipDisplayMsg:\nReceived:\n";
    SIPMessage near(head + request, "", false, 0, nullptr, true, nullptr, "");
    std::string junk;
    // 70000 lines of two bytes each put the start line past 65535 both in line count and in
    // offset, which is 140000 bytes further on.
    for (int i = 0; i < 70000; ++i) junk += "x\n";
    SIPMessage farLine(head + junk + request, "", false, 0, nullptr, true, nullptr, "");
    EXPECT_EQ(farLine.GetMessageName(), near.GetMessageName());
    EXPECT_EQ(farLine.GetMsgHash(), near.GetMsgHash());
    SIPMessage copied = farLine;  // the far start travels with a copy
    EXPECT_EQ(copied.GetMsgHash(), near.GetMsgHash());
}

TEST_F(SipBlockFormats, DigestOfACapturedTextPast16Bits) {
    // The digest's range is kept in 16 bits while it fits: a longer capture
    // digests the same SIP text whether or not its packet line was written
    // back in front of it (which moves the range) before the digest is made.
    PcapHeaderData cap;
    cap.srcIp = "10.0.0.2";
    cap.srcPort = 5060;
    cap.dstIp = "10.0.0.1";
    cap.dstPort = 5070;
    cap.protocol = "UDP";
    // The first size stays far below 65535. The second brings the header lines behind the padding
    // across that limit, and the third puts them all beyond it.
    for (size_t padding : {size_t(100), size_t(65400), size_t(70000)}) {
        SCOPED_TRACE(padding);
        // The helper's own start line is made and cut off again, which leaves just its header
        // lines to follow the padding. The text ends in a one-word body without a line end.
        const std::string text = "MESSAGE sip:2001@10.0.0.2 SIP/2.0\nX-Pad: " + std::string(padding, 'p') + "\n" +
                                 SipRequest("X-After: pad").substr(std::string("X-After: pad\n").size()) + "\nend";
        SIPMessage plain(text, cap);
        SIPMessage restored(text, cap);
        restored.SetNodeId("10.0.0.9");  // the packet line goes back into the text first
        // This constructor takes the two ends as strings, with a direction word. An equal digest
        // shows that it covers the same SIP text as for a capture record.
        SIPMessage asRecord(text, "10.0.0.2", "5060", "10.0.0.1", "5070", 0, "RX");
        EXPECT_EQ(plain.GetMsgHash(), restored.GetMsgHash());
        EXPECT_EQ(plain.GetMsgHash(), asRecord.GetMsgHash());
        // Header values must still be found after the packet line has been put in front and has
        // moved the whole text.
        EXPECT_EQ(restored.GetToHeaderUser(), "2001");
        EXPECT_EQ(plain.GetCSeqNumAndMethod(), "101 INVITE");
    }
}

}  // namespace

}  // namespace sip_block_test
}  // namespace
