#include <gtest/gtest.h>

#include "text/Regex.h"
#include "text/Text.h"
#include "text/TraceFields.h"

namespace {
namespace text_test {

using namespace qv::text;

TEST(Text, SearchesNeverYieldAPositionWhenNothingIsFound) {
    EXPECT_FALSE(Find("abc", "x"));
    EXPECT_FALSE(Find("abc", "a", 10));
    EXPECT_EQ(IFind("Content-Length: 5", "content-LENGTH"), 0u);
    EXPECT_EQ(IFind("xxVIA: a", "via:", 1), 2u);
    EXPECT_FALSE(IFind("ab", "abc"));
    EXPECT_TRUE(IStartsWith("INVITE sip:", "invite"));
    EXPECT_FALSE(IStartsWith("INV", "invite"));
}

// Long texts are searched sixteen places at a time: matches at block edges,
// at the last place, after a near miss in the same block, and from an
// offset inside a block must all be found where a byte-wise search finds them.
TEST(Text, CaseInsensitiveSearchOverLongTexts) {
    const std::string pad(15, '.');
    struct Case {
        std::string hay, needle;
        size_t from;
        Pos want;
    } cases[] = {
        {pad + "Udp", "UDP", 0, 15},                       // crosses the first block edge
        {std::string(32, 'x') + "uDp", "udp", 0, 32},      // the last place of the text
        {std::string(20, 'x') + "SIs SIP", "sip", 0, 24},  // a near miss first
        {"sip" + std::string(20, 'x') + "SIP", "sip", 1, 23},
        {std::string(40, 'a') + "ab", "AB", 0, 40},
        {std::string(40, 'a'), "ab", 0, std::nullopt},
        {std::string(18, '-') + "\xc3\xa9t\xc3\xa9", "\xc3\xa9T", 0, 18},  // bytes above 0x7F compare exactly
        {std::string(18, '-') + "\xc3\x89T", "\xc3\xa9t", 0, std::nullopt},
        {std::string(30, ' ') + "<SIP:", "<sip:", 0, 30},
        {std::string(30, 'z') + "Q", "q", 0, 30},  // a one-byte needle
    };
    for (const Case& c : cases) EXPECT_EQ(IFind(c.hay, c.needle, c.from), c.want) << c.hay << " / " << c.needle;
}

TEST(Text, SlicesAreClamped) {
    EXPECT_EQ(Mid("abcdef", 2, 100), "cdef");
    EXPECT_EQ(Mid("abc", 5), "");
    EXPECT_EQ(Left("abc", 10), "abc");
    EXPECT_EQ(Right("abc", 2), "bc");
    EXPECT_EQ(After("tag=12;x", "tag="), "12;x");
    EXPECT_EQ(After("no marker", "tag="), "");
    EXPECT_EQ(Between("<a@b>", "<", ">"), "a@b");
    EXPECT_EQ(Between("<a@b", "<", ">"), "");
    EXPECT_EQ(BetweenOrEnd("<a@b", "<", ">"), "a@b");
    EXPECT_EQ(Trim("  x \r\n"), "x");
}

TEST(Text, NumbersParseWithoutOverflow) {
    struct Case { const char* in; int64_t want; } cases[] = {
        {"42", 42}, {" -7x", -7}, {"abc", -1}, {"99999999999999999999999", INT64_MAX},
        {"-99999999999999999999999", INT64_MIN}, {"+3", 3},
    };
    for (auto& c : cases) EXPECT_EQ(ToInt(c.in, -1), c.want) << c.in;
    EXPECT_FALSE(ParseInt("12a"));
    EXPECT_EQ(*ParseInt(" 12 "), 12);
    EXPECT_EQ(*ParseHex("0x1F"), 31u);
    EXPECT_FALSE(ParseHex("0xZZ"));
    EXPECT_FALSE(ParseHex("11112222333344445"));
}

TEST(Text, LineEndsBecomeLf) {
    EXPECT_EQ(NormaliseLineEnds("a\r\nb\rc\n"), "a\nb\nc\n");
    EXPECT_EQ(NormaliseLineEnds("\r\r\n\n"), "\n\n\n");
    EXPECT_EQ(NormaliseLineEnds("x\r"), "x\n");
    EXPECT_EQ(NormaliseLineEnds("a\rb\r\nc\rd\r\n\re\r\r"), "a\nb\nc\nd\n\ne\n\n");
    EXPECT_EQ(NormaliseLineEnds(""), "");
    // Past the short-string buffer: the copy goes through the long road.
    const std::string as(40, 'a'), bs(40, 'b');
    EXPECT_EQ(NormaliseLineEnds(as + "\r\n" + bs), as + "\n" + bs);
}

TEST(Regex, CapturesAndUnsetGroups) {
    static const Regex re(R"((\d+)-(x)?(\w+))");
    RegexMatch m;
    ASSERT_TRUE(re.Search("id 12-abc", m));
    EXPECT_EQ(m.Group(0), "12-abc");
    EXPECT_EQ(m.Group(1), "12");
    EXPECT_FALSE(m.Matched(2));
    EXPECT_EQ(m.Group(2), "");
    EXPECT_EQ(m.Group(3), "abc");
    EXPECT_EQ(m.Group(9), "");
}

TEST(Regex, CaseSensitiveUnlessAsked) {
    static const Regex cs("invite");
    static const Regex ci("invite", Regex::Caseless);
    EXPECT_FALSE(cs.Matches("INVITE"));
    EXPECT_TRUE(ci.Matches("INVITE"));
}

TEST(Regex, HostileNearMissGivesUp) {
    // Nested quantifiers on a long near-miss line would backtrack for ages.
    static const Regex re(R"(^(a+)+b$)");
    std::string line(5000, 'a');
    line += 'c';
    EXPECT_FALSE(re.Matches(line));
}

TEST(Regex, InvalidPatternNeverMatches) {
    static const Regex re("(unclosed");
    EXPECT_FALSE(re.Valid());
    EXPECT_FALSE(re.Matches("unclosed"));
}

TEST(ProxyReportHeader, CapturesOfReceivedAndSentReports) {
    struct Case {
        const char* line;
        std::vector<std::string> groups;  // 1 to 15; empty: no match
    };
    const std::vector<Case> cases = {
        {"Request received at 02 Jan 2024 10:00:00,300 on 10.0.0.1 on port 5060 from the Remote IP 10.0.0.2 on port 5062",
         {"Request", "received", "02", "Jan", "2024", "10", "00", "00", "300", "on", "10.0.0.1", "5060", "Remote",
          "10.0.0.2", "5062"}},
        {"[x] Response sent at 02 Jan 2024 10:00:01,100 to the Remote IP 10.0.0.2 on port 5062 from the Local IP "
         "10.0.0.1 on port 5060 (udp)",
         {"Response", "sent", "02", "Jan", "2024", "10", "00", "01", "100", "to the Remote IP", "10.0.0.2", "5062",
          "Local", "10.0.0.1", "5060 (udp)"}},
        // Words before the first address belong to it.
        {"Request received at 05 Mar 2019 14:03:09,007 on the Remote IP 10.1.1.1 on port 5060 from the Local IP "
         "10.2.2.2 on port 5060",
         {"Request", "received", "05", "Mar", "2019", "14", "03", "09", "007", "on", "the Remote IP 10.1.1.1", "5060",
          "Local", "10.2.2.2", "5060"}},
        {"Request received at 05 Mar 2019 14:03:09,007", {}},
        {"Request received at 05 Mar 2019 14:03:09,007 on 10.1.1 on port 5060 from the Remote IP 10.2.2.2 on port 1",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        RegexMatch m;
        const bool matched = qv::trace::ProxyReportHeader().Search(c.line, m);
        ASSERT_EQ(matched, !c.groups.empty());
        for (size_t i = 0; i < c.groups.size(); ++i) EXPECT_EQ(m.Group(int(i) + 1), c.groups[i]) << i + 1;
        EXPECT_FALSE(m.LimitHit());
    }
    // A long line that nearly matches gives up, and says so.
    std::string nearMiss = "Request received at 05 Mar 2023 14:03:09,007 on ";
    for (int i = 0; i < 20000; ++i) nearMiss += "a.b on port ";
    RegexMatch m;
    EXPECT_FALSE(qv::trace::ProxyReportHeader().Search(nearMiss + " from the Remote", m));
    EXPECT_TRUE(m.LimitHit());
}

TEST(Text, ByteSetsHoldExactlyTheirMembers) {
    // High bytes and NUL among the members: the table must index them as
    // unsigned, or a byte above 127 would read before the table.
    constexpr qv::text::ByteSet set(std::string_view("a;\x80\xff\0", 5));
    constexpr auto digits = qv::text::ByteSet::Where([](char c) { return c >= '0' && c <= '9'; });
    for (int i = 0; i < 256; ++i) {
        const char c = char(i);
        SCOPED_TRACE(i);
        EXPECT_EQ(set(c), c == 'a' || c == ';' || i == 0x80 || i == 0xff || i == 0);
        EXPECT_EQ(digits(c), i >= '0' && i <= '9');
        EXPECT_EQ(qv::text::kSpaceBytes(c), qv::text::IsSpace(c));
    }
}

}  // namespace text_test
}  // namespace
