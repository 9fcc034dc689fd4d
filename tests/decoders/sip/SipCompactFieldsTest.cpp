// A SIP message keeps its direction and port as small codes, where its header
// lines and digest start in a few bits each, and the rare text or offset that
// fits none of them beside the other rare fields: each must read exactly as
// written, in the message and in a copy of it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/App.h"
#include "decoders/sip/PcapHeaderData.h"
#include "decoders/sip/SIPMessage.h"

namespace {
namespace sip_compact_fields_test {

using qv::app::App;
using qv::sip::PcapHeaderData;
using qv::sip::SIPMessage;
using qv::sip::SipBlockLayout;

namespace {

const std::string kSip =
    "INVITE sip:bob@b.example SIP/2.0\nVia: SIP/2.0/UDP 10.0.0.9;branch=z9hG4bK1\n"
    "From: <sip:alice@a.example>;tag=ft\nTo: <sip:bob@b.example>\nCall-ID: compact-1\nCSeq: 1 INVITE\n\n";

PcapHeaderData Capture() {
    PcapHeaderData c;
    c.srcIp = "192.0.2.10";
    c.dstIp = "192.0.2.20";
    c.srcPort = 5060;
    c.dstPort = 5062;
    c.protocol = "UDP";
    return c;
}

SIPMessage Dump(const std::string& port) {
    return SIPMessage("00001234.000 |14:03:09.007 |AppInfo |SIPTcp - wait_SdlReadRsp: Incoming SIP TCP message from "
                      "10.7.7.8 on port " +
                          port + " index 7 with 500 bytes:\n[77,NET]\n" + kSip,
                      "03/05/2023", true, 3600, nullptr, false, nullptr, "", SipBlockLayout::kCallManager);
}

SIPMessage Expressway(const std::string& port) {
    return SIPMessage("2023-03-05T15:03:09+01:00 vcs tvcs: UTCTime=\"2023-03-05 14:03:09,007\" Module=\"network.sip\" "
                      "Level=\"DEBUG\":  Action=\"Received\" Local-ip=\"10.3.3.3\" Local-port=\"5060\" "
                      "Src-ip=\"10.2.2.2\" Src-port=\"" +
                          port + "\" Msg-Hash=\"1\"\nSIPMSG:\n|" + kSip + "|\n",
                      "", false, 0, nullptr, true, nullptr, "", SipBlockLayout::kExpressway);
}

}  // namespace

TEST(SipCompactFields, PortsReadAsTheLogWroteThem) {
    App::ResetForTesting();
    // Plain numbers, the edges of the number kept and of the numbers a
    // machine word holds, and texts that print otherwise as a number
    // (leading zeros, too large) or are none; from the two kinds of log that
    // write a port of their own.
    for (const std::string port : {"5060", "0", "1", "65533", "65534", "65535", "65536", "05060", "00", "99999",
                                   "4294967294", "4294967295", "4294967296", "18446744073709551615",
                                   "184467440737095516160"}) {
        for (const SIPMessage& m : {Dump(port), Expressway(port)}) {
            SCOPED_TRACE(port + " / " + std::string(m.GetMsgText(), 0, 4));
            EXPECT_EQ(m.GetPortNumber(), port);
            EXPECT_EQ(SIPMessage(m).GetPortNumber(), port);
        }
    }
    for (const std::string port : {"", "+5", "5060 ", "-1", "50x"}) {
        SCOPED_TRACE(port);
        SIPMessage m(kSip, Capture());
        EXPECT_EQ(m.GetPortNumber(), "");
        m.SetPortNumber(port);
        EXPECT_EQ(m.GetPortNumber(), port);
        EXPECT_EQ(SIPMessage(m).GetPortNumber(), port);
    }
}

// A captured message's packet ports and a port set beside them (no reader
// sets one there) share their room: each reads as given, before and after the
// packet line goes back into the text.
TEST(SipCompactFields, APortBesidePacketPortsReadsAsGiven) {
    App::ResetForTesting();
    for (const std::string port : {"5060", "", "05060"}) {
        SCOPED_TRACE(port);
        SIPMessage m(kSip, Capture());
        const std::string text = m.GetMsgText();
        ASSERT_EQ(text.rfind("UDP SIP Message from 192.0.2.10:5060 to 192.0.2.20:5062\n\n", 0), 0u);
        m.SetPortNumber("7");
        m.SetPortNumber(port);
        EXPECT_EQ(m.GetPortNumber(), port);
        EXPECT_EQ(m.GetMsgText(), text);
        m.SetNodeId("192.0.2.10");  // the packet line goes back into the text
        EXPECT_EQ(m.GetMsgText(), text);
        EXPECT_EQ(m.GetPortNumber(), port);
        EXPECT_EQ(SIPMessage(m).GetPortNumber(), port);
    }
}

// Where a header line starts is kept in 12 bits: lines further in are read
// with the rest of the message, and every line reads the same either way.
TEST(SipCompactFields, HeaderLinesNearAndPastTheSpotLimitReadTheSame) {
    App::ResetForTesting();
    for (const size_t padding : {4000u, 4040u, 4050u, 4060u, 4100u, 5000u}) {
        SCOPED_TRACE(padding);
        const std::string text = "INVITE sip:bob@b.example SIP/2.0\nX-Padding: " + std::string(padding, 'p') +
                                 "\nFrom: <sip:far@a.example>;tag=ff\nTo: <sip:away@b.example>;tag=tt\n"
                                 "Via: SIP/2.0/UDP 10.9.9.9;branch=z9hG4bK8\nCSeq: 9 BYE\nContent-Type: text/far\n\n";
        const SIPMessage m(text, Capture());
        EXPECT_TRUE(m.CSeqMethodIs("BYE"));
        EXPECT_FALSE(m.CSeqMethodIs("INVITE"));
        EXPECT_EQ(m.GetFromHeaderUser(), "far");
        EXPECT_EQ(m.GetToHeaderUser(), "away");
        EXPECT_EQ(m.GetToTag(), "tt");
        EXPECT_EQ(m.GetViaHeaderIp(), "10.9.9.9");
        EXPECT_EQ(m.GetCSeqNumAndMethod(), "9 BYE");
        EXPECT_EQ(m.GetContentType(), "text/far");
        EXPECT_EQ(m.GetDeviceTag(), "ff");
    }
}

TEST(SipCompactFields, DirectionsReadAsSet) {
    App::ResetForTesting();
    struct Case {
        const char* code;
        const char* text;
    };
    for (const Case c : std::vector<Case>{{"RX", "In"}, {"TX", "Out"}, {"", ""}, {"XX", ""}}) {
        SCOPED_TRACE(c.code);
        const SIPMessage m(kSip, "192.0.2.10", "5060", "192.0.2.20", "5060", 0, c.code);
        EXPECT_EQ(m.Direction(), c.text);
        EXPECT_EQ(SIPMessage(m).GetDirectionText(), c.text);
    }
    for (const std::string text : {"In", "Out", "", "Incoming", "in", "Out "}) {
        SCOPED_TRACE(text);
        SIPMessage m(kSip, Capture());
        m.SetDirection("Out");
        m.SetDirection(text);
        EXPECT_EQ(m.GetDirectionText(), text);
        EXPECT_EQ(SIPMessage(m).GetDirectionText(), text);
    }
}

// The start line is found wherever it stands in its line and whichever line
// it is: one far into a long log prefix or after many lines digests as the
// same start line near the front does.
TEST(SipCompactFields, TheDigestStartsAtTheStartLineHoweverFarIn) {
    App::ResetForTesting();
    auto digestAfter = [](size_t lines, size_t prefix) {
        std::string text;
        for (size_t i = 0; i < lines; ++i) text += "== log line " + std::to_string(i) + " ==\n";
        text += std::string(prefix, '=') + " " + kSip;
        const SIPMessage m(text, Capture());
        EXPECT_EQ(m.GetMessageName(), "INVITE");
        EXPECT_EQ(m.GetCallId(), "compact-1");
        return std::string(m.GetMsgHash());
    };
    const std::string near = digestAfter(1, 3);
    ASSERT_EQ(near.size(), 16u);
    for (const auto& [lines, prefix] : std::vector<std::pair<size_t, size_t>>{
             {1, 253}, {1, 254}, {1, 255}, {1, 300}, {13, 3}, {14, 3}, {15, 3}, {16, 3}, {255, 3}, {400, 300}}) {
        SCOPED_TRACE(std::to_string(lines) + " lines, " + std::to_string(prefix) + " bytes in");
        EXPECT_EQ(digestAfter(lines, prefix), near);
    }
}

}  // namespace sip_compact_fields_test
}  // namespace
