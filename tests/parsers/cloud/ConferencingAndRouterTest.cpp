// The conferencing server's trace and the cloud SBC router's log.
#include <gtest/gtest.h>

#include "CloudTestSupport.h"
#include "cdr/record/CdrDataStruct.h"
#include "text/Text.h"

namespace {
namespace conferencing_and_router_test {

using qv::cloud::ParseTropoTraceFile;
using qv::cloud::ParseWebExTahoeTraceFile;

using namespace cloudtest;

namespace {

// Only seconds and milliseconds vary, since the expected messages all fall within 10:20 on 5 March
// 2024: the stamp 20240305-102030.123 is T(30, 123).
int64_t T(int s, int ms) { return At(2024, 3, 5, 10, 20, s, ms); }

TEST(ConferencingTrace, EntriesRunToTheNextInfoLine) {
    CloudFixture fx;
    const int64_t lines = fx.ReadFixture(ParseWebExTahoeTraceFile, "conf_server_trace.log");
    // The four markers; a marker line followed at once by an INFO line gives
    // no message; a marker in lower case opens nothing; the last entry runs
    // to the end of the file.
    ExpectMessages(fx,
                   {{2, "INVITE", "In", "10.30.0.1", "10.30.0.9", T(30, 123)},
                    {12, "100 Trying", "Out", "10.30.0.1", "10.30.0.9", T(30, 200)},
                    {20, "INVITE", "Out", "10.30.0.2", "10.30.0.9", T(30, 300)},
                    {28, "200 OK", "In", "10.30.0.2", "10.30.0.9", T(30, 400)},
                    {40, "BYE", "Out", "10.30.0.1", "10.30.0.9", T(31, 500)}},
                   Fixture("conf_server_trace.log"));
    auto m = fx.Sips();
    // A failed ASSERT inside ExpectMessages returns from that helper alone, so the size is
    // asserted again here before m[0] is indexed.
    ASSERT_EQ(m.size(), 5u);
    // A DEBUG line stays in the entry; blank lines are left out.
    EXPECT_TRUE(qv::text::StartsWith(m[0]->GetMsgText(),
                                     "[20240305-102030.123 sip] INFO Receive message <== 10.30.0.1:5060\n"
                                     "INVITE sip:7000@10.30.0.9 SIP/2.0\n"
                                     "Via: SIP/2.0/UDP 10.30.0.1:5060;branch=z9hG4bK-t1\n"
                                     "From: <sip:8000@10.30.0.1>;tag=c1\n"
                                     "To: <sip:7000@10.30.0.9>\n"
                                     "[20240305-102030.124 sip] DEBUG parser detail\n"
                                     "Call-ID: tahoe-1@10.30.0.1\n"
                                     "CSeq: 1 INVITE\n"
                                     "Raviv-Guid: 5-6-7-8\n\n"))
        << m[0]->GetMsgText();
    // Every line counts as processed, including the ones that end up in no message.
    EXPECT_EQ(fx.app.Working().linesProcessed, lines);
    EXPECT_TRUE(fx.app.Working().messageTypesFound->containsSIPMessage);
    EXPECT_EQ(fx.RowsWith(" Done Parsing").size(), 1u);

    // Three messages of one GUID make one record.
    ASSERT_TRUE(fx.app.Working().iosGuidList);
    ASSERT_EQ(fx.app.Working().iosGuidList->Size(), 1u);
    auto r = *fx.app.Working().iosGuidList->Find("5-6-7-8");
    // 8000 is the user in the first INVITE's From header. 7000 stands both in its request line and
    // in its To header, so these checks do not tell which of the two the record uses.
    EXPECT_EQ(r->callingPartyNumber(), "8000");
    EXPECT_EQ(r->originalCalledPartyNumber(), "7000");
    EXPECT_EQ(r->finalCalledPartyNumber(), "7000");
    // The record keeps the time of the first message, not of a later one with the same GUID.
    EXPECT_EQ(r->dateTimeOriginationMsec, T(30, 123));
}

TEST(ConferencingTrace, AnInfoLineWithAMarkerEndsOneEntryAndOpensTheNext) {
    CloudFixture fx;
    const std::string text =
        "[20240305-102030.100 s] INFO Receive message <== 10.0.0.1:5060\n"
        "OPTIONS sip:a@10.0.0.2 SIP/2.0\n"
        "Call-ID: one\n"
        "[20240305-102030.200 s] INFO Send message ==> 10.0.0.1:5060\n"
        "SIP/2.0 200 OK\n"
        "Call-ID: one\n"
        "[2024030-102030.300 s] INFO not a stamp: eight digits are needed\n";
    const int64_t lines = fx.Read(ParseWebExTahoeTraceFile, text, "t.log");
    auto m = fx.Sips();
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0]->GetLineNumber(), 1);
    EXPECT_EQ(m[1]->GetLineNumber(), 4);
    EXPECT_NE(m[1]->GetMsgText().find("not a stamp"), std::string::npos);
    EXPECT_EQ(fx.app.Working().linesProcessed, lines);
}

TEST(RouterLog, ReadThroughAndCounted) {
    struct Case {
        const char* what;
        std::string text;
    };
    // The texts put the marker where reading ahead is most delicate: directly before another
    // marker, on a last line with nothing after it, and nowhere at all.
    const std::vector<Case> cases = {
        {"the fixture (two markers in a row, one on the last line)", qvtest::ReadFileText(Fixture("sbc_router.log"))},
        {"no marker", "a\nb\n"},
        {"a marker on the only line", "x/#SIP#: (o)y"},
        {"empty", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new fixture for each case resets the application, so line counts and debug rows of one
        // case cannot leak into the next.
        CloudFixture fx;
        const int64_t lines = fx.Read(ParseTropoTraceFile, c.text, "r.log");
        EXPECT_EQ(fx.app.Working().linesProcessed, lines);
        EXPECT_TRUE(fx.Sips().empty());
        // A marker alone must not set the flag, because this reader adds no message to the list.
        EXPECT_FALSE(fx.app.Working().messageTypesFound->containsSIPMessage);
        // The closing row is written exactly once even when the text is empty.
        EXPECT_EQ(fx.RowsWith(" Done Parsing").size(), 1u);
    }
}

}  // namespace

}  // namespace conferencing_and_router_test
}  // namespace
