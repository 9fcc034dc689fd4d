// The collaboration client's calling log: messages, addresses, node ids,
// tokens and SDP bodies put back.
#include <gtest/gtest.h>

#include "CloudTestSupport.h"
#include "text/Text.h"

namespace {
namespace collaboration_log_test {

using qv::cloud::ParseWebexAppWxCalling;

using namespace cloudtest;

namespace {

int64_t T(int s, int ms, int mi = 15) { return At(2024, 3, 5, 10, mi, s, ms); }

const char* kSdpA = "v=0\no=client 1001 1 IN IP4 10.0.0.5\ns=-\nc=IN IP4 10.0.0.5\nm=audio 4000 RTP/AVP 0";
const char* kSdpB = "v=0\no=server 2000 1 IN IP4 198.51.100.7\nc=IN IP4 198.51.100.7\nm=audio 6000 RTP/AVP 0";

// What the two calling-environment fixtures hold, the later one merged over the first.
void SetFixtureEnvironment(CloudFixture& fx) {
    fx.SetEnvironment({{"REMOTE_IP", "192.0.2.10"},
                       {"USER", "bob"},
                       {"RX_MARK", ":BWC:INTERNAL: Received"},
                       {"LOCAL_IP", "10.0.0.5"},
                       {"PORT", "5060"}});
}

TEST(CollaborationLog, MessagesWithTokensAndSdpPutBack) {
    CloudFixture fx;
    SetFixtureEnvironment(fx);
    const int64_t lines = fx.ReadFixture(ParseWebexAppWxCalling, "app_calling.log");

    // Sent messages go to the remote address; the client's own address is
    // the Via host of what it sends first and what comes back to it.
    const std::string remote = "192.0.2.10";
    ExpectMessages(fx,
                   {{9, "INVITE", "Out", remote, "10.0.0.5", T(30, 200)},
                    {19, "100 Trying", "In", remote, "10.0.0.5", T(30, 500)},       // fraction "5"
                    {26, "200 OK", "In", remote, "10.0.0.5", T(31, 123)},           // "123456"; marker from a token
                    {41, "ACK", "Out", remote, "10.0.0.6", T(31, 300)},             // "REQUEST" in capitals
                    {52, "BYE", "In", remote, "10.0.0.6", T(40, 0)},                // a received request keeps its node
                    {60, "200 OK", "Out", remote, "10.0.0.6", T(40, 200)}},         // right after an SDP header
                   Fixture("app_calling.log"));
    auto m = fx.Sips();
    ASSERT_EQ(m.size(), 6u);
    // The sent INVITE takes the SDP logged before it; the header's repeated
    // line and the blank line are left out.
    EXPECT_TRUE(qv::text::StartsWith(m[0]->GetMsgText(),
                                     "INVITE sip:2000@example.com SIP/2.0\nVia: SIP/2.0/TCP 10.0.0.5:5060;branch=z9hG4bK-1\n"
                                     "From: <sip:bob@example.com>;tag=f1\nTo: <sip:2000@example.com>\n"
                                     "Call-ID: call-a@10.0.0.5\nCSeq: 1 INVITE\nContent-Type: application/sdp\n\n" +
                                         std::string(kSdpA) + "\n"))
        << m[0]->GetMsgText();
    // The received 200 OK takes the SDP logged after it.
    EXPECT_NE(m[2]->GetMsgText().find("Content-Type:application/sdp\n\n" + std::string(kSdpB) + "\n"),
              std::string::npos)
        << m[2]->GetMsgText();
    for (const auto& msg : m) EXPECT_EQ(msg->GetMsgText().find("redacted"), std::string::npos);
    // Unknown tokens stay; numbers come as their JSON text.
    EXPECT_NE(m[3]->GetMsgText().find("X-Unknown: {!NOT_DEFINED!} port 5060\n"), std::string::npos);
    EXPECT_EQ(m[4]->GetFromHeaderUser(), "2000");
    EXPECT_EQ(m[4]->GetToHeaderUser(), "bob");
    EXPECT_TRUE(qv::text::StartsWith(m[4]->GetMsgText(), "BYE sip:bob@10.0.0.6 SIP/2.0\n"));
    // The entry-start line after an SDP header is not lost: its message
    // stands, and the empty SDP does not replace the one taken before.
    EXPECT_TRUE(qv::text::StartsWith(m[5]->GetMsgText(), "SIP/2.0 200 OK\nVia: "));
    EXPECT_EQ(m[5]->GetMsgText().find("v=0"), std::string::npos);

    EXPECT_EQ(fx.app.Working().linesProcessed, lines);
    EXPECT_TRUE(fx.app.Working().messageTypesFound->containsSIPMessage);
    EXPECT_TRUE(!fx.app.Working().iosGuidList || fx.app.Working().iosGuidList->Empty());  // no per-call records
    // The header with an impossible date: its block is read, no message.
    EXPECT_EQ(fx.RowsWith(" line ").size(), 1u);
    EXPECT_EQ(fx.RowsWith("app_calling.log line 49: message header without a readable time; its message is left out")
                  .size(),
              1u);
    EXPECT_EQ(fx.RowsWith(" Done Parsing").size(), 1u);
    // Values never reach the debug log.
    EXPECT_TRUE(fx.RowsWith("bob").empty());
    EXPECT_TRUE(fx.RowsWith("192.0.2.10").empty());
}

TEST(CollaborationLog, WithoutEnvironmentTokensStay) {
    CloudFixture fx;
    const int64_t lines = fx.ReadFixture(ParseWebexAppWxCalling, "app_calling.log");
    // The header whose marker hides behind a token is no header; its lines
    // pass, and the SDP after it finds no message waiting.
    const std::string remote = "{!REMOTE_IP!}";
    ExpectMessages(fx,
                   {{9, "INVITE", "Out", remote, "10.0.0.5", T(30, 200)},
                    {19, "100 Trying", "In", remote, "10.0.0.5", T(30, 500)},
                    {41, "ACK", "Out", remote, "10.0.0.6", T(31, 300)},
                    {52, "BYE", "In", remote, "10.0.0.6", T(40, 0)},
                    {60, "200 OK", "Out", remote, "10.0.0.6", T(40, 200)}},
                   Fixture("app_calling.log"));
    EXPECT_NE(fx.Sips()[0]->GetMsgText().find("From: <sip:{!USER!}@example.com>"), std::string::npos);
    EXPECT_EQ(fx.app.Working().linesProcessed, lines);
}

// Small logs for the rules the fixture does not reach.
TEST(CollaborationLog, BlockEdges) {
    const std::string h = "2024-03-05T10:00:00.000Z <Info> transport_tcp.cpp:1 x:BWC:INTERNAL: ";
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::pair<int64_t, std::string>> want;  // line, name
        std::string sdpOfFirst;                             // expected in the first message's text
    };
    const std::vector<Case> cases = {
        {"a header on the last line has an empty block", h + "Writing request", {}, ""},
        {"the input ends inside a block", h + "Received response\nSIP/2.0 486 Busy Here\nVia: SIP/2.0/TCP 1.2.3.4",
         {{1, "486 Busy Here"}}, ""},
        {"an SDP header on the last line",
         h + "Received request\nINVITE sip:a@b SIP/2.0\nContent-Type: application/sdp\n****redacted from logs****\n" +
             h + "v=0",
         {{1, "INVITE"}}, "\nv=0\n"},
        {"a sent message with SDP before any SDP waits for the next one",
         h + "Writing request\nINVITE sip:a@b SIP/2.0\nContent-Type: application/sdp\n****redacted from logs****\n" +
             h + "v=0\ndropped\no=next\n",
         {{1, "INVITE"}}, "\nv=0\no=next\n"},
        {"a lower-case entry start ends a block",
         h + "Writing request\nOPTIONS sip:a@b SIP/2.0\n2024-03-05t10:00:01.0z <info> other\n" + h + "Received response\nSIP/2.0 200 OK",
         {{1, "OPTIONS"}, {4, "200 OK"}}, ""},
        {"a header line inside a block is part of it",
         h + "Writing request\nOPTIONS sip:a@b SIP/2.0\nx transport_tcp.cpp :BWC:INTERNAL: Writing request\n",
         {{1, "OPTIONS"}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CloudFixture fx;
        const int64_t lines = fx.Read(ParseWebexAppWxCalling, c.text, "calling.log");
        auto m = fx.Sips();
        ASSERT_EQ(m.size(), c.want.size());
        for (size_t i = 0; i < m.size(); ++i) {
            EXPECT_EQ(m[i]->GetLineNumber(), c.want[i].first);
            EXPECT_EQ(m[i]->GetMessageName(), c.want[i].second);
        }
        if (!c.sdpOfFirst.empty()) {
            EXPECT_NE(m[0]->GetMsgText().find(c.sdpOfFirst), std::string::npos) << m[0]->GetMsgText();
        }
        EXPECT_EQ(fx.app.Working().linesProcessed, lines);
    }
}

TEST(CollaborationLog, ALinePutBackIsReplacedOnce) {
    // The line that ends a block is put back with its tokens replaced; the
    // main loop must not replace them again, or the token the value brings
    // in would turn the line into a header.
    CloudFixture fx;
    fx.SetEnvironment({{"T", "{!H!}"}, {"H", ":BWC:INTERNAL: Received"}});
    const std::string text =
        "2024-03-05T10:00:00.000Z <Info> transport_tcp.cpp:1 x:BWC:INTERNAL: Writing request\n"
        "OPTIONS sip:a@b SIP/2.0\n"
        "2024-03-05T10:00:01.000Z <Info> transport_tcp.cpp:1 x{!T!} response\n"
        "SIP/2.0 200 OK\n";
    fx.Read(ParseWebexAppWxCalling, text, "calling.log");
    auto m = fx.Sips();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0]->GetMessageName(), "OPTIONS");
    EXPECT_EQ(fx.app.Working().linesProcessed, 5);
}

// Lines whose tokens would grow past the bound keep the rest as written,
// and one row before the file's last row says how many there were. (One line
// of 10,000 tokens of a 100 KB value made a gigabyte before.)
TEST(CollaborationLog, LinesCutByTheTokenBoundAreCounted) {
    CloudFixture fx;
    fx.SetEnvironment({{"BIG", std::string(100'000, 'v')}, {"USER", "bob"}});
    std::string many;
    for (int i = 0; i < 10'000; ++i) many += "{!BIG!} ";
    const std::string text =
        "2024-03-05T10:00:00.000Z <Info> transport_tcp.cpp:1 x:BWC:INTERNAL: Writing request\n"
        "OPTIONS sip:{!USER!}@b SIP/2.0\n"
        "X-Big: " + many + "\n" +
        "2024-03-05T10:00:01.000Z <Info> other.cpp:1 {!BIG!}{!BIG!}\n";
    fx.Read(ParseWebexAppWxCalling, text, "calling.log");
    auto m = fx.Sips();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_TRUE(qv::text::StartsWith(m[0]->GetMsgText(), "OPTIONS sip:bob@b SIP/2.0\n"));
    EXPECT_LT(m[0]->GetMsgText().size(), 5 * many.size() + 100'000);
    const auto rows = fx.RowsWith("calling.log: 2 lines keep calling-environment tokens as written");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(fx.RowsWith("vvvv").size(), 0u);  // values never reach the debug log
    const auto all = fx.RowsWith(" ");
    ASSERT_GE(all.size(), 2u);
    EXPECT_EQ(all[all.size() - 2], rows[0]);
    EXPECT_NE(all.back().find(" Done Parsing"), std::string::npos);
}

}  // namespace

}  // namespace collaboration_log_test
}  // namespace
