#include <gtest/gtest.h>

#include "text/Regex.h"
#include "text/Text.h"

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
