#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cdr/record/CdrFields.h"

namespace {
namespace cdr_fields_test {

TEST(CdrStripQuotes, Table) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"\"abc\"", "abc"}, {"\"abc", "abc"},       {"abc\"", "abc"},   {"\"\"", ""},
        {"\"", "\""},       {"\"a\"b\"", "a\"b"},   {"", ""},           {"a", "a"},
        {"\"caf\xC3\xA9\"", "caf\xC3\xA9"},         {"abc", "abc"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(qv::cdr::StripQuotes(in), out) << in;
}

TEST(CdrSplit, QuotedFieldsKeepCommasAndDoubledQuotes) {
    struct Case {
        std::string in;
        std::vector<std::string> out;
    };
    const std::vector<Case> cases = {
        {"", {""}},
        {"a,b,,c", {"a", "b", "", "c"}},
        {"1,\"x,y\",3", {"1", "x,y", "3"}},
        {"\"say \"\"hi\"\"\",2", {"say \"hi\"", "2"}},
        {"\"\",\"\"", {"", ""}},
        {"\"\"\"\",x", {"\"", "x"}},
        {"\"a\"b\",c", {"a\"b", "c"}},          // inner quote not before a comma stays
        {"1,\",3", {"1", "\"", "3"}},           // lone quote never closed: read as it stands
        {"1,\"ab,c", {"1", "ab", "c"}},         // unclosed quote: split like an unquoted field
        {"abc\",d", {"abc", "d"}},
        {"\"x\",", {"x", ""}},
        {"1,\"\xC3\xA9,\xC3\xA8\"", {"1", "\xC3\xA9,\xC3\xA8"}},
        {"\"a,\"b,\"\",d", {"a", "b", "", "d"}},  // first quote never closes
    };
    std::vector<std::string> out;
    for (const auto& c : cases) {
        qv::cdr::SplitCdrFields(c.in, out);
        EXPECT_EQ(out, c.out) << c.in;
    }
}

TEST(CdrSplit, ManyUnclosedQuotesStaySplit) {
    // Every field opens a quote that is never closed; each is still its own field.
    std::string line;
    for (int i = 0; i < 20000; ++i) line += (i ? ",\"" : "\"") + std::to_string(i);
    std::vector<std::string> out;
    qv::cdr::SplitCdrFields(line, out);
    ASSERT_EQ(out.size(), 20000u);
    EXPECT_EQ(out[0], "0");
    EXPECT_EQ(out[19999], "19999");
    // A later field that does close after an earlier failure is still read as quoted.
    qv::cdr::SplitCdrFields("\"a,\"\"\",b", out);
    EXPECT_EQ(out, (std::vector<std::string>{"a,\"", "b"}));
    qv::cdr::SplitCdrFields("\"a,\"\",\"\",b", out);
    EXPECT_EQ(out, (std::vector<std::string>{"a", "", "", "b"}));
}

// A reader that knows its columns splits off no more fields than it asks for;
// those it takes read as a whole split reads them.
TEST(CdrSplit, StopsAfterTheFieldsAskedFor) {
    const std::vector<std::string> rows = {"a,\"b,c\",d,e", "\"x,y\",\"\"\"\",z", "1,\"ab,c,d", "", "a,b"};
    std::vector<std::string> whole, some;
    for (const std::string& row : rows) {
        qv::cdr::SplitCdrFields(row, whole);
        for (size_t max = 0; max <= whole.size() + 1; ++max) {
            qv::cdr::SplitCdrFields(row, some, max);
            const size_t n = std::min(max, whole.size());
            EXPECT_EQ(some, std::vector<std::string>(whole.begin(), whole.begin() + long(n))) << row << " " << max;
        }
    }
    const std::string many(100'000, ',');
    qv::cdr::SplitCdrFields("x" + many, some, 3);
    EXPECT_EQ(some, (std::vector<std::string>{"x", "", ""}));
    // A long record is split up to the field asked for, each time.
    const std::string record = "q" + many + "z";
    EXPECT_EQ(qv::cdr::CdrFieldAt(record, 100'000), "z");
    EXPECT_EQ(qv::cdr::CdrFieldAt(record, 100'001), "");
    EXPECT_EQ(qv::cdr::CdrFieldAt(record, 0), "q");
    EXPECT_EQ(qv::cdr::CdrFieldAt(record, 5), "");
}

}  // namespace cdr_fields_test
}  // namespace
