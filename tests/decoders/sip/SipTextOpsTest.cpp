// The SIP text operations: URI host and user, trimming, zero padding,
// display text and accessors of an empty message. (Carriage-return folding
// and line ends are tested with text/LineEnds.)
#include <gtest/gtest.h>

#include <cstdint>

#include "app/App.h"
#include "decoders/sip/SIPMessage.h"
#include "decoders/sip/SipHeaderText.h"
#include "decoders/sip/SipUri.h"
#include "text/Text.h"

namespace {
namespace sip_text_ops_test {

using qv::app::App;
using qv::sip::SIPMessage;
using qv::kMsgTypeSip;

namespace {

// The host comes back without port, URI parameters or IPv6 brackets, so "[2001:db8::1]:5060" gives
// "2001:db8::1". A scheme inside a quoted display name does not count, even after an escaped
// quote, while a quote that is not closed must not hide the real URI. With two URIs in a line the
// first one wins, and a tel URI or an empty line gives an empty text.
TEST(SipTextOps, ExtractHeaderIpAddress) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"From: <sip:1001@10.1.1.5:5060>;tag=1", "10.1.1.5"},
        {"Via: SIP/2.0/UDP 10.1.1.7:5060;branch=z9hG4bK1", "10.1.1.7"},
        {"Via: SIP/2.0/TLS 10.1.1.8;branch=z9hG4bK1", "10.1.1.8"},
        {"To: <sips:2001@10.1.1.9>", "10.1.1.9"},
        {"To: \"Doe, John\" <sip:2001@10.1.1.6>", "10.1.1.6"},
        {"To: <sip:10.1.1.6>, <sip:10.1.1.7>", "10.1.1.6"},
        {"Route: <sip:10.1.1.2;lr>", "10.1.1.2"},
        {"From: <sip:[2001:db8::1]:5060>;tag=1", "2001:db8::1"},
        {"Via: SIP/2.0/TCP [2001:db8::5]:5061;branch=x", "2001:db8::5"},
        {"Via:  SIP / 2.0 / UDP   host.example ;branch=x", "host.example"},
        {"To: <tel:+15551234>", ""},
        {"", ""},
        {"Contact: \"sip:fake@1.2.3.4\" <sip:real@10.0.0.3>", "10.0.0.3"},
        // Long display names, escaped quotes and scheme letters in either case.
        {"To: \"A very long display name \\\" sip:x@9.9.9.9\" <SIP:2001@10.1.1.4>;tag=9", "10.1.1.4"},
        {"Via: SIP/2.0/UDP 10.1.1.3:5060;branch=z9hG4bK1;received=\"odd\"", "10.1.1.3"},
        {"To: \"unterminated display name <sip:2001@10.1.1.2>", "10.1.1.2"},
    };
    for (const auto& [line, host] : cases) EXPECT_EQ(qv::sip::ExtractHeaderIpAddress(line), host) << line;
}

TEST(SipTextOps, ExtractUriUserPart) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"From: <sip:+15551234@10.1.1.1>;tag=a", "+15551234"},
        {"From: <sip:10.1.1.1>;tag=a", ""},
        {"From: <sips:alice@secure.example>", "alice"},
        {"To: sip:bob@b.example;tag=x", "bob"},
        {"To: <sip:user;par=u%40example.net@example.com>", "user"},
        {"To: <sip:alice:secret@a.example>", "alice"},
        {"To: <tel:+1555>", ""},
        {"From: \"Reception desk, floor 12 (sips: line)\" <sips:desk12@pbx.example>;tag=1", "desk12"},
        {"From: somebodysip:nope@x <sip:yes@10.0.0.1>", "yes"},
    };
    for (const auto& [line, user] : cases) EXPECT_EQ(qv::sip::ExtractUriUserPart(line), user) << line;
}

// Exactly four parts are needed, otherwise the result is empty. The host is cut off before the
// parts are counted, so the hyphen in "@x-y" adds no fifth part. Eight digits is a minimum and not
// a fixed width: 4294967296 is 100000000 in hex, nine digits, which makes that id 33 characters
// long. A part stops at its first non-digit, so "12x" reads as 12 and is written 0000000C.
TEST(SipTextOps, AnalysisCallIdOfOddGuids) {
    // Each part reads as a decimal number (blanks and a sign allowed, clamped
    // when too long) and is written as at least eight hex digits.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"1-2-3-4@10.0.0.1", "00000001000000020000000300000004"},
        {"0-4294967295-4294967296-255", "00000000FFFFFFFF100000000000000FF"},
        {"999999999999999999-1000000000000000000-99999999999999999999-7",
         "DE0B6B3A763FFFFDE0B6B3A76400007FFFFFFFFFFFFFFF00000007"},
        {" 5-+6-12x-\t7", "00000005000000060000000C00000007"},
        {"---", "00000000000000000000000000000000"},
        {"a-b-c-d@x-y", "00000000000000000000000000000000"},
        {"1-2-3", ""},
        {"1-2-3-4-5", ""},
        {"", ""},
    };
    for (const auto& [guid, expected] : cases) EXPECT_EQ(qv::sip::AnalysisCallIdFromGuid(guid), expected) << guid;
}

TEST(SipTextOps, PacketLineOfAnyLength) {
    // A host this long shows that the line grows with its input and is not cut at some fixed
    // buffer size.
    const std::string longHost(300, 'h');
    const struct {
        std::string protocol, src;
        int64_t srcPort;
        std::string dst;
        int64_t dstPort;
        std::string expected;
    } cases[] = {
        {"UDP", "10.0.0.1", 5060, "10.0.0.2", 5062, "UDP SIP Message from 10.0.0.1:5060 to 10.0.0.2:5062\n\n"},
        {"", "", 0, "", -1, " SIP Message from :0 to :-1\n\n"},
        {"TCP", "2001:db8::1", INT64_MIN, "b", INT64_MAX,
         "TCP SIP Message from 2001:db8::1:-9223372036854775808 to b:9223372036854775807\n\n"},
        {"UDP", longHost, 1, "x", 2, "UDP SIP Message from " + longHost + ":1 to x:2\n\n"},
    };
    for (const auto& c : cases) {
        // The text already in the string must survive, because the line is appended and does not
        // replace it.
        std::string out = "kept|";
        SIPMessage::AppendPacketLine(out, c.protocol, c.src, c.srcPort, c.dst, c.dstPort);
        EXPECT_EQ(out, "kept|" + c.expected);
    }
}

TEST(SipTextOps, SmallHelpers) {
    // The width is a minimum: "AB" gets six zeros to reach 8, while a text of nine characters
    // comes back whole.
    EXPECT_EQ(SIPMessage::StrPadZero("AB", 8), "000000AB");
    EXPECT_EQ(SIPMessage::StrPadZero("12345678", 8), "12345678");
    EXPECT_EQ(SIPMessage::StrPadZero("123456789", 8), "123456789");
    // An empty element is kept, so the positions in the array do not shift.
    EXPECT_EQ(SIPMessage::ArrayTrim({" a ", "\tb", ""}), (std::vector<std::string>{"a", "b", ""}));
    EXPECT_TRUE(SIPMessage::ArrayTrim({}).empty());
}

TEST(SipTextOps, TimeLinesFollowTheOffset) {
    App::ResetForTesting();
    SIPMessage m("OPTIONS sip:a@b SIP/2.0\r\nCall-ID: x\r\n", "", "", "", "", 1000, "RX");
    // Reads both timestamps anew at each call, so the same helper gives the expected ending before
    // and after the offset changes.
    auto lines = [&m] {
        return "\n\nTimestamp: " + std::to_string(m.GetEpochTimestamp()) +
               "\nUTC Timestamp:" + std::to_string(m.GetEpochTimestampGMT());
    };
    // A copy, so that it still holds the old text once the offset has changed.
    const std::string before = m.GetMsgText();
    // This has to stop the test on failure, because the next line cuts off exactly this ending by
    // its length.
    ASSERT_TRUE(qv::text::EndsWith(before, lines()));
    const std::string body = before.substr(0, before.size() - lines().size());
    EXPECT_EQ(body, "OPTIONS sip:a@b SIP/2.0\nCall-ID: x\n");
    m.SetNewGmtOffset(7200);
    // The body stays byte for byte the same; the time lines at the end are the part that is
    // written anew.
    EXPECT_EQ(m.GetMsgText(), body + lines());
    // Without this check the test would also pass if the offset had no effect on either the
    // timestamps or the text.
    EXPECT_NE(m.GetMsgText(), before);
    EXPECT_EQ(m.Decode(false), m.GetMsgText());
}

TEST(SipTextOps, EmptyMessageAccessorsAndDisplay) {
    App::ResetForTesting();
    SIPMessage m("", "", "", "", "", 0, "");
    EXPECT_EQ(m.getMsgType(), kMsgTypeSip);
    EXPECT_EQ(m.GetMsgName(), "");
    // The blank is the separator between number and method, and it stays when both are empty. That
    // is also why the CSeq line below ends in two blanks.
    EXPECT_EQ(m.GetCSeqNumAndMethod(), " ");
    EXPECT_EQ(m.GetCSeq(), "CSeq:  ");
    EXPECT_EQ(m.Decode(false), m.GetMsgText());
    // The file name line belongs to Decode(true) alone and is written even while the name is still
    // empty.
    EXPECT_EQ(m.Decode(true), m.GetMsgText() + "\nSource Filename: ");
    m.SetFileName("trace.log");
    EXPECT_EQ(m.Decode(true), m.GetMsgText() + "\nSource Filename: trace.log");

    // Only the first redaction marker is replaced.
    SIPMessage r("INVITE sip:a@b SIP/2.0\n\n****redacted from logs****\n****redacted from logs****\n", "", "", "", "",
                 0, "RX");
    r.ReplaceRedactedSDP("v=0");
    const std::string& t = r.GetMsgText();
    // The first and the last match fall together when at most one marker is left. The next check
    // then finds that remaining marker right after the inserted text.
    EXPECT_EQ(t.find("****redacted from logs****"), t.rfind("****redacted from logs****"));
    EXPECT_NE(t.find("\n\nv=0\n****redacted"), std::string::npos) << t;
    SIPMessage none("INVITE sip:a@b SIP/2.0\n", "", "", "", "", 0, "RX");
    const std::string before = none.GetMsgText();
    // Without a marker there is no place for the SDP, so the text must stay as it was.
    none.ReplaceRedactedSDP("v=0");
    EXPECT_EQ(none.GetMsgText(), before);
}

}  // namespace

}  // namespace sip_text_ops_test
}  // namespace
