// SIP proxy traces (both header styles) and wire logs.
#include "SipLogTestSupport.h"

#include "model/ValueSets.h"
#include "text/Text.h"

namespace {
namespace proxy_logs_test {

using qv::siplogs::ParseCuspLogTraceFile;
using qv::siplogs::ParseCuspTraceFile;

using namespace siptest;

namespace {

class ProxyTrace : public SipLogTest {};
class ProxyWireLog : public SipLogTest {};

TEST_F(ProxyTrace, FixtureMessagesInFileOrder) {
    app->Working().linesProcessed = 3;
    const int64_t lines = ReadFixture("proxy_trace.log", ParseCuspTraceFile);
    EXPECT_EQ(app->Working().linesProcessed, 3 + lines);  // every line once, put-back lines included
    // The header on line 55 is followed at once by the next header and the
    // one on the last line holds only its start line: neither has a name.
    ExpectMessages(Messages(),
                   {
                       {2, "INVITE", "In", "01/02/2024 10:00:00.100", "10.0.0.2", "10.0.0.1"},
                       {16, "100 Trying", "Out", "01/02/2024 10:00:00.200", "10.0.0.2", "10.0.0.1"},
                       // Reports: node id the proxy's own address, address the remote one.
                       {24, "ACK", "In", "01/02/2024 10:00:00.300", "10.0.0.2", "10.0.0.1"},
                       // A TX/RX header inside a report block ends it, and the other way round.
                       {32, "BYE", "Out", "01/02/2024 10:00:01.000", "10.0.0.2", "10.0.0.1"},
                       {42, "200 OK", "Out", "01/02/2024 10:00:01.100", "10.0.0.2", "10.0.0.1"},
                       // "RX" in the start line: the split is at the "TX" the test found.
                       {49, "OPTIONS", "Out", "01/02/2024 10:00:02.000", "10.0.0.2", "10.0.0.1"},
                       {56, "200 OK", "In", "01/02/2024 10:00:03.100", "10.0.0.2", "10.0.0.1"},
                   },
                   "proxy_trace.log");
    auto invite = Sip(0);
    // Split header: the text starts at the time stamp, the start line is its own line.
    EXPECT_TRUE(qv::text::StartsWith(invite->GetMsgText(), "2024-01-02 10:00:00.100\tRX\n\tINVITE sip:2000@"));
    EXPECT_NE(invite->GetMsgText().find("m=audio 20000 RTP/AVP 0"), std::string::npos);
    // A token written with blanks stays whole, so the decoder still knows the layout.
    EXPECT_TRUE(qv::text::StartsWith(Sip(1)->GetMsgText(), "2024-01-02 10:00:00.200  TX  \nSIP/2.0 100 Trying"));
    // A dated line holding "TX" without a token stays in its block.
    EXPECT_EQ(Sip(3)->GetCallId(), "call-1@10.0.0.2");
    EXPECT_NE(Sip(3)->GetMsgText().find("X-Note: 2024-01-02 10:00:01.050 TX queue"), std::string::npos);
    EXPECT_EQ(Sip(5)->GetToHeaderUser(), "RXuser");
    // Blank and white-space lines are left out.
    for (size_t i = 0; i < 7; ++i) EXPECT_FALSE(HasBlankLine(Sip(i)->GetMsgText())) << i;
    EXPECT_TRUE(app->Working().messageTypesFound->containsSIPMessage);
    EXPECT_EQ(CountRows(" Done Parsing"), 1);

    // One call record for the GUID: the first message's numbers and time, the last one's final number.
    auto r = GuidRecord("10-11-12-13");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->callingPartyNumber(), "1000");
    EXPECT_EQ(r->originalCalledPartyNumber(), "2000");
    EXPECT_EQ(r->finalCalledPartyNumber(), "3000");
    EXPECT_EQ(r->dateTimeOriginationMsec, invite->GetEpochTimestamp());
    EXPECT_EQ(r->IncomingProtocolID(), "1");
    EXPECT_EQ(r->IncomingProtocolCallRef(), invite->GetAnalysisCallId());
    EXPECT_EQ(r->OutgoingProtocolID(), "1");
    EXPECT_EQ(invite->GetAnalysisCallId(), "0000000A0000000B0000000C0000000D");
    EXPECT_EQ(app->Working().iosGuidList->Size(), 1u);
}

TEST_F(ProxyTrace, HeaderFormsAndLineNumbers) {
    const std::string invite = "INVITE sip:2000@10.0.0.1 SIP/2.0\nVia: SIP/2.0/UDP 10.0.0.2:5060\n"
                               "To: <sip:2000@10.0.0.1>\nCall-ID: c1\nCSeq: 1 INVITE\n";
    struct Case {
        const char* name;
        std::string text;
        std::vector<int64_t> lines;  // of the messages, in order
        std::string firstText;       // the first message's text starts so
        std::string lastText = {};   // and the last one's so
    };
    const std::vector<Case> cases = {
        {"blank line, then three blocks of five lines",
         "\n" + [] {
             std::string s;
             for (int i = 0; i < 3; ++i)
                 s += "2024-01-02 10:00:0" + std::to_string(i) +
                      ".000\tRX\nINVITE sip:2@h SIP/2.0\nVia: SIP/2.0/UDP h\nTo: <sip:2@h>\nCall-ID: c\n";
             return s;
         }(),
         {2, 7, 12},
         "2024-01-02 10:00:00.000\tRX\nINVITE"},
        {"text before the stamp goes when split, stays when not",
         "seq 7 2024-01-02 10:00:00.000  RX  " + invite + "seq 8 2024-01-02 10:00:01.000\tRX\n" + invite,
         {1, 6},
         "2024-01-02 10:00:00.000  RX  \nINVITE",
         "seq 8 2024-01-02 10:00:01.000\tRX\nINVITE"},
        {"a token without a stamp before it starts nothing",
         "\tRX 2024-01-02 10:00:00.000 INVITE\n" + invite + "Request received at 1\n" + invite,
         {},
         ""},
        {"a header of the other style ends the block",
         "2024-01-02 10:00:00.000\tRX\n" + invite +
             "Request received at 02 Jan 2024 10:00:00,300 on 10.0.0.1 on port 5060 from the Remote IP 10.0.0.2 on "
             "port 5062\n" + invite,
         {1, 7},
         "2024-01-02 10:00:00.000\tRX\nINVITE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        const int64_t count = Read(c.text, ParseCuspTraceFile);
        EXPECT_EQ(app->Working().linesProcessed, count);
        const auto msgs = Messages();
        ASSERT_EQ(msgs.size(), c.lines.size());
        for (size_t i = 0; i < msgs.size(); ++i) EXPECT_EQ(msgs[i]->GetLineNumber(), c.lines[i]) << i;
        if (msgs.empty()) continue;
        EXPECT_TRUE(qv::text::StartsWith(msgs[0]->GetMsgText(), c.firstText)) << msgs[0]->GetMsgText();
        EXPECT_TRUE(qv::text::StartsWith(msgs.back()->GetMsgText(), c.lastText)) << msgs.back()->GetMsgText();
    }
}

TEST_F(ProxyTrace, ReportHeaderRefusedAtTheMatchLimitLeavesARow) {
    std::string nearMiss = "Request received at 05 Mar 2023 14:03:09,007 on ";
    for (int i = 0; i < 20000; ++i) nearMiss += "a.b on port ";
    nearMiss += " from the Remote";
    const std::string good =
        "Request received at 05 Mar 2023 14:03:09,007 on 10.0.0.1 on port 5060 from the Remote IP 10.0.0.2 on port 5062";
    Read("first\n" + nearMiss + "\nINVITE sip:a@b SIP/2.0\nCall-ID: x\n" + good + "\nINVITE sip:a@b SIP/2.0\nCall-ID: y\n",
         ParseCuspTraceFile, "near.log");
    EXPECT_EQ(CountRows("Line 2 of near.log not read as a SIP header: the match limit was reached"), 1);
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Sip(0)->GetCallId(), "y");
    EXPECT_EQ(Sip(0)->GetLineNumber(), 5);
}

TEST_F(ProxyWireLog, FixtureMessagesAndAnnouncements) {
    const int64_t lines = ReadFixture("proxy_wire.log", ParseCuspLogTraceFile);
    EXPECT_EQ(app->Working().linesProcessed, lines);
    ExpectMessages(Messages(),
                   {
                       {2, "INVITE", "In", "03/01/2015 10:22:33.456", "10.2.2.2", "10.1.1.1"},
                       // TCP, no blanks around the comma, milliseconds "7".
                       {18, "INVITE", "Out", "03/01/2015 10:22:33.007", "10.3.3.3", "10.1.1.1"},
                       // Milliseconds "1500" carry into the seconds.
                       {31, "180 Ringing", "In", "03/01/2015 10:22:34.500", "10.3.3.3", "10.1.1.1"},
                       // Neither word: no direction, address or time; nothing of the packet before.
                       {41, "100 Trying", "", "01/01/1970 00:00:00.000", "", ""},
                       // A pattern that fails: the direction word only.
                       {50, "ACK", "In", "01/01/1970 00:00:00.000", "", "10.1.1.1"},
                       // The packet on line 59 has no text; the last one ends with the file.
                       {62, "BYE", "Out", "03/01/2015 10:22:39.000", "10.2.2.2", "10.1.1.1"},
                   },
                   "proxy_wire.log");
    // The body after SIP's empty line: up to the next empty line, or the next packet line.
    EXPECT_NE(Sip(0)->GetMsgText().find("Content-Length: 62\n\nv=0\no=- 5 5 IN IP4 10.2.2.2\nc=IN IP4 10.2.2.2\n"
                                         "m=audio 30000 RTP/AVP 0 8\n"),
              std::string::npos);
    EXPECT_NE(Sip(1)->GetMsgText().find("l: 30\n\nv=0\nc=IN IP4 10.1.1.1\n"), std::string::npos);
    EXPECT_EQ(Sip(1)->GetMsgText().find("DsSipLlApi"), std::string::npos);
    EXPECT_EQ(CountRows("Tried to parse CUSP message but did not find Sending or Received"), 1);
    EXPECT_EQ(CountRows(" Done Parsing"), 1);
    auto r = GuidRecord("1-2-3-5");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->finalCalledPartyNumber(), "2000");
    EXPECT_EQ(r->OutgoingProtocolCallRef(), Sip(1)->GetAnalysisCallId());
}

TEST_F(ProxyWireLog, BodyRules) {
    const std::string header = "DEBUG 2015.03.01 10:22:33:456 DsSipLlApi.Wire - Sending UDP packet on 10.1.1.1:5060 , "
                               "destination 10.2.2.2:5070\n";
    const std::string head = "INVITE sip:2 SIP/2.0\nCall-ID: c\n";
    struct Case {
        const char* name;
        std::string text;
        size_t messages;
        std::string lastText;  // the last message's text before its time lines
    };
    const std::vector<Case> cases = {
        {"no body: the empty line ends it", header + head + "Content-Length: 0\n\nv=0\n", 1,
         "INVITE sip:2 SIP/2.0\nCall-ID: c\nContent-Length: 0"},
        {"body to the end of the file", header + head + "Content-Length: 5\n\nv=0\n  \nc=x", 1,
         "INVITE sip:2 SIP/2.0\nCall-ID: c\nContent-Length: 5\n\nv=0\n  \nc=x"},
        {"a line of blanks is a head line", header + head + "   \nContent-Length: 0\n\n", 1,
         "INVITE sip:2 SIP/2.0\nCall-ID: c\n   \nContent-Length: 0"},
        {"a packet line before the empty line is a head line", header + head + header + "\n", 1,
         "INVITE sip:2 SIP/2.0\nCall-ID: c\n" + header.substr(0, header.size() - 1)},
        {"a header line on the last line", head + header, 0, ""},
        {"both words: sending", qv::text::ReplaceAll(header, "Sending", "Sending Received") + head, 1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        const int64_t count = Read(c.text, ParseCuspLogTraceFile);
        EXPECT_EQ(app->Working().linesProcessed, count);
        const auto msgs = Messages();
        ASSERT_EQ(msgs.size(), c.messages);
        if (msgs.empty()) continue;
        const std::string text = msgs.back()->GetMsgText();
        if (!c.lastText.empty()) {
            EXPECT_EQ(text.substr(0, text.find("\n\nTimestamp:")), c.lastText);
        }
        EXPECT_EQ(msgs.back()->GetDirectionText(), "Out");
    }
}

}  // namespace

}  // namespace proxy_logs_test
}  // namespace
