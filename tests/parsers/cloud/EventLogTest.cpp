// The conferencing platform's event log: SIP text rebuilt from JSON events,
// bad lines skipped with a debug row.
#include <gtest/gtest.h>

#include "CloudTestSupport.h"
#include "cdr/record/CdrDataStruct.h"
#include "text/Text.h"

namespace {
namespace event_log_test {

using qv::cloud::ParseWebexCpLog;

using namespace cloudtest;

namespace {

// The fixture's expected times share one second, 10:00:00 on 5 March 2024, so the milliseconds
// alone tell them apart.
int64_t T(int ms) { return At(2024, 3, 5, 10, 0, 0, ms); }

TEST(EventLog, ProtocolEventsBecomeMessages) {
    CloudFixture fx;
    const int64_t lines = fx.ReadFixture(ParseWebexCpLog, "proxy_events.log");
    ExpectMessages(fx,
                   {{2, "INVITE", "In", "203.0.113.5", "10.10.0.1", T(123)},
                    {3, "180 Ringing", "Out", "203.0.113.5", "10.10.0.1", T(200)},
                    {7, "BYE", "In", "203.0.113.5", "10.10.0.1", T(400)},  // text before the marker
                    // No node id of its own: the last one of the file.
                    {10, "OPTIONS", "In", "203.0.113.9", "10.10.0.1", T(600)}},
                   Fixture("proxy_events.log"));
    auto m = fx.Sips();
    // ExpectMessages cannot stop this test when its own ASSERT fails, so the size is checked again
    // before the messages are indexed.
    ASSERT_EQ(m.size(), 4u);
    // Start line, the fixed headers in their order, the other keys in the
    // event's order (text as it is, whole numbers in decimal, other single
    // values as JSON text, no line for a list), then the body.
    EXPECT_TRUE(qv::text::StartsWith(m[0]->GetMsgText(),
                                     "INVITE sip:3000@10.10.0.1 SIP/2.0\n"
                                     "Via: SIP/2.0/TLS 203.0.113.5:5062;branch=z9hG4bK-e1\n"
                                     "From: <sip:4000@203.0.113.5>;tag=a1\n"
                                     "To: <sip:3000@10.10.0.1>\n"
                                     "Call-ID: ev-1@203.0.113.5\n"
                                     "CSeq: 10 INVITE\n"
                                     "Max-Forwards: 70\n"
                                     "X-Version: 0123\n"
                                     "X-Ratio: 1.5\n"
                                     "X-Flag: true\n"
                                     "X-Null: null\n"
                                     "X-Digits: 98765432109876543210\n"
                                     "Raviv-Guid: 1-2-3-4\n"
                                     "Content-Type: application/sdp\n"
                                     "\n"
                                     "v=0\no=- 1 1 IN IP4 203.0.113.5\nc=IN IP4 203.0.113.5\n\n"))
        << m[0]->GetMsgText();
    // A response: "reason" gives the status; "requestURI" is one more header;
    // the dropped keys never appear; no body, no empty line.
    EXPECT_TRUE(qv::text::StartsWith(m[1]->GetMsgText(),
                                     "SIP/2.0 180 Ringing\n"
                                     "Via: SIP/2.0/TLS 203.0.113.5:5062;branch=z9hG4bK-e1\n"
                                     "From: <sip:4000@203.0.113.5>;tag=a1\n"
                                     "To: <sip:3000@10.10.0.1>;tag=b2\n"
                                     "Call-ID: ev-1@203.0.113.5\n"
                                     "CSeq: 10 INVITE\n"
                                     "requestURI: sip:kept-as-header\n"
                                     "Raviv-Guid: 1-2-3-4\n"
                                     "Content-Length: 0\n"
                                     "\n\nTimestamp: "))
        << m[1]->GetMsgText();
    // The name is searched with ": " after it, the form a header line would have, so the bare word
    // may still occur elsewhere in the text. X-List is here because its value is a list, which
    // gives no line.
    for (const char* dropped : {"code", "method", "cseqMethod", "isInternallyGenerated", "localAlias", "X-List"})
        for (const auto& msg : m) EXPECT_EQ(msg->GetMsgText().find(std::string(dropped) + ": "), std::string::npos);

    // Skipped and ignored lines count as processed too.
    EXPECT_EQ(fx.app.Working().linesProcessed, lines);
    EXPECT_TRUE(fx.app.Working().messageTypesFound->containsSIPMessage);
    // Bad lines: one row each, with file, line and reason; other events and
    // levels pass silently; no end row.
    const auto rows = fx.RowsWith(" skipped: ");
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_NE(rows[0].find("proxy_events.log line 5: event skipped: \"remotePort\" is missing"), std::string::npos);
    EXPECT_NE(rows[1].find("proxy_events.log line 6: event skipped: not valid JSON"), std::string::npos);
    EXPECT_NE(rows[2].find("proxy_events.log line 9: event skipped: not a JSON object"), std::string::npos);
    EXPECT_NE(rows[3].find("proxy_events.log line 11: event skipped: a Via, From, To, Call-ID or CSEQ value is not text"),
              std::string::npos);
    EXPECT_TRUE(fx.RowsWith(" Done Parsing").empty());

    // One call record for the GUID: the first message makes it, the second completes it.
    ASSERT_TRUE(fx.app.Working().iosGuidList);
    ASSERT_EQ(fx.app.Working().iosGuidList->Size(), 1u);
    auto r = *fx.app.Working().iosGuidList->Find("1-2-3-4");
    // 4000 is the user in the INVITE's From header; 3000 is in both its request line and its To
    // header.
    EXPECT_EQ(r->callingPartyNumber(), "4000");
    EXPECT_EQ(r->originalCalledPartyNumber(), "3000");
    // The time is that of the INVITE, T(123), and the 180 Ringing at T(200) does not move it.
    EXPECT_EQ(r->dateTimeOriginationMsec, T(123));
    EXPECT_EQ(r->OutgoingProtocolID(), "1");
}

// Builds one log line from raw JSON members, inserted without escaping or checking, so a test can
// also pass broken data. Event("\"a\":1") gives the marker, a blank, the members of head, then
// "dataParam":{"a":1}. Neither argument may bring its own enclosing braces or a trailing comma.
// Replacing head varies the level or ts while the data stays good.
std::string Event(const std::string& data, const std::string& head = R"("type":"ProtocolEvents","id":"CloudproxyEvent","level":"info","ts":1000)") {
    return "SAEVENT {" + head + ",\"dataParam\":{" + data + "}}";
}

// The members of a request that becomes a message. The text ends without a comma, so a case adds a
// further key by appending ,"key":value. Call-ID is not required: SdpPiecesAndDirection gets a
// message from an event that has none.
const std::string kTransport =
    R"("direction":"OUT","sipMsgType":"Request","localIPAddress":"10.0.0.1","localPort":5060,"remoteIPAddress":"10.0.0.2","remotePort":5070,"method":"OPTIONS","requestURI":"sip:x@10.0.0.2","Call-ID":"c1")";

TEST(EventLog, WhichLinesGiveAMessage) {
    // message and row are set separately because a line can fail in two ways: with a row that
    // gives the reason, or silently, with message false and row nullptr.
    struct Case {
        const char* what;
        std::string line;
        bool message;
        const char* row;  // reason in the debug row; nullptr: none
    };
    // A line without the exact marker, or with a missing or different level, is not an event of
    // interest and passes silently. Once those match, a missing or wrongly typed member is
    // reported by name. The last case is the exception: its members are well formed, but a type
    // that is neither Request nor Response has no start line, so it gives neither message nor row.
    // In the lower-case case, substr(8) cuts off "SAEVENT " with its blank so that only the
    // marker's case differs.
    const std::vector<Case> cases = {
        {"a request", Event(kTransport), true, nullptr},
        {"marker without its blank", "SAEVENT{}", false, nullptr},
        {"marker in lower case", "saevent " + Event(kTransport).substr(8), false, nullptr},
        {"another level", Event(kTransport, R"("type":"ProtocolEvents","id":"CloudproxyEvent","level":"warn","ts":1)"),
         false, nullptr},
        {"no level", Event(kTransport, R"("type":"ProtocolEvents","id":"CloudproxyEvent","ts":1)"), false, nullptr},
        {"ts as text", Event(kTransport, R"("type":"ProtocolEvents","id":"CloudproxyEvent","level":"info","ts":"1")"),
         false, "\"ts\" is missing or not a whole number"},
        {"ts with a fraction",
         Event(kTransport, R"("type":"ProtocolEvents","id":"CloudproxyEvent","level":"info","ts":1.5)"), false,
         "\"ts\" is missing or not a whole number"},
        {"dataParam a list",
         R"(SAEVENT {"type":"ProtocolEvents","id":"CloudproxyEvent","level":"info","ts":1,"dataParam":[]})", false,
         "\"dataParam\" is missing or not an object"},
        {"port as an object", Event(R"("direction":"OUT","sipMsgType":"Request","localIPAddress":"10.0.0.1","localPort":{},"remoteIPAddress":"10.0.0.2","remotePort":5070,"method":"OPTIONS","requestURI":"sip:x")"), false,
         "\"localPort\" is missing or not a whole number"},
        {"request without URI", Event(R"("direction":"IN","sipMsgType":"Request","localIPAddress":"a","localPort":1,"remoteIPAddress":"b","remotePort":2,"method":"BYE")"),
         false, "\"requestURI\" is missing or not text"},
        {"response without reason", Event(R"("direction":"IN","sipMsgType":"Response","localIPAddress":"a","localPort":1,"remoteIPAddress":"b","remotePort":2,"code":200)"),
         false, "\"reason\" is missing or not text"},
        {"sdp a number", Event(kTransport + R"(,"sdp":5)"), false, "\"sdp\" is not text"},
        {"an object value gives no line", Event(kTransport + R"(,"X-Obj":{"a":1})"), true, nullptr},
        {"another message type has no start line", Event(R"("direction":"IN","sipMsgType":"Other","localIPAddress":"a","localPort":1,"remoteIPAddress":"b","remotePort":2,"Call-ID":"c")"),
         false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CloudFixture fx;
        fx.Read(ParseWebexCpLog, "first line\n" + c.line + "\nlast line", "events.log");
        EXPECT_EQ(fx.Sips().size(), c.message ? 1u : 0u);
        const auto rows = fx.RowsWith(" skipped: ");
        if (c.row) {
            ASSERT_EQ(rows.size(), 1u);
            // The reason is matched as the start of the row's remaining text, so a row may say
            // more after it.
            EXPECT_NE(rows[0].find(std::string("events.log line 2: event skipped: ") + c.row), std::string::npos) << rows[0];
        } else {
            // The streamed rows[0] is evaluated only when the check fails, that is when there is a
            // row, so an empty vector is never indexed.
            EXPECT_TRUE(rows.empty()) << rows[0];
        }
        EXPECT_EQ(fx.app.Working().linesProcessed, 3);
    }
}

// A line nested past the depth limit is "not valid JSON" and costs only
// itself: 100,000 levels, followed by another key, overflowed the worker's
// stack inside the parse.
TEST(EventLog, DeeplyNestedEventCostsOnlyItsLine) {
    // The brackets are balanced, so the depth is the only reason to refuse this text.
    const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
    CloudFixture fx;
    fx.Read(ParseWebexCpLog,
            Event(kTransport) + "\n" + Event(kTransport + R"(,"X-Deep":)" + deep + R"(,"X-After":"1")") + "\n" +
                "SAEVENT " + deep + "\n" + Event(kTransport + R"(,"X-Deep":)" + std::string(60, '[') +
                                               std::string(60, ']')) + "\n" + Event(kTransport),
            "events.log");
    EXPECT_EQ(fx.Sips().size(), 3u);
    const auto rows = fx.RowsWith(" skipped: ");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_NE(rows[0].find("events.log line 2: event skipped: not valid JSON"), std::string::npos) << rows[0];
    // A shallow list here would be reported as "not a JSON object". The reason "not valid JSON"
    // shows that the parse itself refused the line.
    EXPECT_NE(rows[1].find("events.log line 3: event skipped: not valid JSON"), std::string::npos) << rows[1];
    EXPECT_EQ(fx.app.Working().linesProcessed, 5);
}

TEST(EventLog, SdpPiecesAndDirection) {
    CloudFixture fx;
    // In the raw string, \\n is JSON for a backslash followed by the letter n, so the decoded sdp
    // holds those two characters and no real line break. The reader splits there and drops the
    // blanks around each piece: "v=0", " " and " c=x" become "v=0", an empty line and "c=x", each
    // ended by a line break. The first event also has no header keys, so the body follows the
    // start line after one empty line.
    fx.Read(ParseWebexCpLog,
            Event(R"("direction":"IN","sipMsgType":"Response","localIPAddress":"10.0.0.1","localPort":5060,"remoteIPAddress":"10.0.0.2","remotePort":5070,"reason":"200 OK","sdp":"v=0\\n \\n c=x")") +
                "\n" + Event(kTransport + R"(,"sdp":"single")"),
            "events.log");
    auto m = fx.Sips();
    ASSERT_EQ(m.size(), 2u);
    // "IN": the remote side sent it.
    EXPECT_EQ(m[0]->GetDirectionText(), "In");
    EXPECT_EQ(m[0]->GetIPAddress(), "10.0.0.2");
    EXPECT_EQ(m[0]->GetNodeId(), "10.0.0.1");
    EXPECT_TRUE(qv::text::StartsWith(m[0]->GetMsgText(), "SIP/2.0 200 OK\n\nv=0\n\nc=x\n")) << m[0]->GetMsgText();
    EXPECT_EQ(m[1]->GetDirectionText(), "Out");
    // The address is the remote side and the node id the local side in both directions; only the
    // direction text changes between the two messages.
    EXPECT_EQ(m[1]->GetIPAddress(), "10.0.0.2");
    EXPECT_EQ(m[1]->GetNodeId(), "10.0.0.1");
    // A body without a separator is one piece and still gets its closing line break.
    EXPECT_TRUE(qv::text::StartsWith(m[1]->GetMsgText(), "OPTIONS sip:x@10.0.0.2 SIP/2.0\nCall-ID: c1\n\nsingle\n"))
        << m[1]->GetMsgText();
}

TEST(EventLog, AtMostOneHundredRowsPerFile) {
    CloudFixture fx;
    std::string text;
    for (int i = 0; i < 130; ++i) text += "SAEVENT {broken\n";
    text += Event(kTransport);
    fx.Read(ParseWebexCpLog, text, "events.log");
    EXPECT_EQ(fx.Sips().size(), 1u);
    EXPECT_EQ(fx.RowsWith(" skipped: ").size(), 100u);
    EXPECT_EQ(fx.RowsWith("events.log line 100: ").size(), 1u);
    EXPECT_TRUE(fx.RowsWith("events.log line 101: ").empty());
    EXPECT_EQ(fx.RowsWith("events.log: 30 more lines with a row of their own not written").size(), 1u);

    // The count starts again with every file, and so does the last node id.
    CloudFixture fx2;
    fx2.Read(ParseWebexCpLog, "SAEVENT {broken", "a.log");
    // An empty localIPAddress is still text, so the event is accepted and gives a message.
    fx2.Read(ParseWebexCpLog,
             Event(R"("direction":"IN","sipMsgType":"Request","localIPAddress":"","localPort":1,"remoteIPAddress":"10.0.0.9","remotePort":2,"method":"OPTIONS","requestURI":"sip:x")"),
             "b.log");
    EXPECT_EQ(fx2.RowsWith("a.log line 1: event skipped").size(), 1u);
    ASSERT_EQ(fx2.Sips().size(), 1u);
    // With no address of its own, a message takes the last node id seen in its file. This is the
    // first event of b.log, so there is none to take and the id stays empty.
    EXPECT_EQ(fx2.Sips()[0]->GetNodeId(), "");
}

}  // namespace

}  // namespace event_log_test
}  // namespace
