/*
 * Checks the small helpers that loads are built on: cutting text into lines, picking fields out of
 * a single trace line, and reading a whole file. An arrayIterator holds a position over a line
 * store that its copies share, so the tests look at both the lines and the position. The
 * TraceFields tests are tables of one line and its expected result. The last test follows a file
 * from disk through a TextBuffer into TextLines.
 */
#include <gtest/gtest.h>

#include "AppTestSupport.h"
#include "app/App.h"
#include "app/FileKinds.h"
#include "app/LoadRunner.h"
#include "parsers/ArrayIterator.h"
#include "text/TraceFields.h"

namespace {
namespace line_iterator_and_helpers_test {

using qv::app::App;
using qv::TextBuffer;
using qv::TextLines;
using qv::arrayIterator;

// Empty text has no lines at all, while a lone "\n" has two empty ones. Reading at the end is
// allowed and gives an empty line, so a loop must ask eof() to know when to stop.
TEST(ArrayIterator, EmptyIsAtEndAndKeepsGivingEmpty) {
    arrayIterator it;
    EXPECT_TRUE(it.eof());
    EXPECT_EQ(it.ReadLine(), "");
    EXPECT_TRUE(it.eof());
    EXPECT_EQ(arrayIterator::FromText("").Count(), 0);
}

TEST(ArrayIterator, OneLineReadResetRead) {
    auto it = arrayIterator::FromLines({"A"});
    EXPECT_FALSE(it.eof());
    EXPECT_EQ(it.ReadLine(), "A");
    EXPECT_TRUE(it.eof());
    EXPECT_EQ(it.ReadLine(), "");
    // The read past the end moved the counter too, so it can exceed the number of lines until
    // Reset.
    EXPECT_EQ(it.counter, 2);
    it.Reset();
    EXPECT_FALSE(it.eof());
    EXPECT_EQ(it.ReadLine(), "A");
}

TEST(ArrayIterator, LineEndsAreNormalisedAndEmptyLinesKept) {
    struct Case {
        std::string text;
        std::vector<std::string> lines;
    };
    // "\r\n", "\n" and a lone "\r" each end one line. In "a\r\r\nb" the first "\r" ends "a" and
    // the "\r\n" after it is one more end, which leaves a single empty line between. Text that
    // finishes with a line end has an empty last line.
    const std::vector<Case> cases = {
        {"a\nb\n", {"a", "b", ""}},
        {"a\r\nb\r\n", {"a", "b", ""}},
        {"a\rb\r", {"a", "b", ""}},
        {"a\r\n\r\nb", {"a", "", "b"}},
        {"a\r\r\nb", {"a", "", "b"}},
        {"\n", {"", ""}},
        {"x", {"x"}},
    };
    for (const auto& c : cases) {
        auto it = arrayIterator::FromText(c.text);
        std::vector<std::string> got;
        while (!it.eof()) got.emplace_back(it.ReadLine());
        EXPECT_EQ(got, c.lines) << c.text;
    }
}

// FromLines does not split what it is given, so a line may hold a "\n". LineAt answers an index
// outside the range, negative ones included, with an empty line, which only Count can tell from a
// real empty line.
TEST(ArrayIterator, GivenLinesKeepTheirOwnEnds) {
    auto it = arrayIterator::FromLines({"a\nb", "", "c"});
    ASSERT_EQ(it.Count(), 3);
    EXPECT_EQ(it.LineAt(0), "a\nb");
    EXPECT_EQ(it.LineAt(1), "");
    EXPECT_EQ(it.LineAt(2), "c");
    EXPECT_EQ(it.LineAt(3), "");
    EXPECT_EQ(it.LineAt(-1), "");
    EXPECT_EQ(arrayIterator::FromLines({}).Count(), 0);
}

TEST(ArrayIterator, CopiesShareLinesButNotPosition) {
    auto a = arrayIterator::FromText("1\n2");
    a.ReadLine();
    arrayIterator b = a;
    b.Reset();
    EXPECT_EQ(b.ReadLine(), "1");
    EXPECT_EQ(a.ReadLine(), "2");
    // The same store behind both: copying an iterator does not copy the text.
    EXPECT_EQ(a.Store().get(), b.Store().get());
}

TEST(TraceFields, FindDeviceNameAndIpAddr) {
    struct Case {
        std::string line, device, ip;
    };
    const std::vector<Case> cases = {
        {"x <DEV::SEP00112233AABB> y", "SEP00112233AABB", ""},
        {"x <dev::ab> y", "ab", ""},
        {"<DEV::X>|b|c^10.1.1.1^Phone7", "Phone7", "10.1.1.1"},
        {"a|b|c^10.1.1.1^Phone7", "Phone7", "10.1.1.1"},
        {"a|b|c^10.1.1.1", "", ""},
        {"a|c^10.1.1.1^Phone7", "", ""},
        {"x <IP::10.0.0.1> y", "", "10.0.0.1"},
        {"x <ip::10.0.0.1> y", "", ""},
        {"a|b|c^ab^Phone7", "Phone7", ""},
        {"", "", ""},
        {"<DEV::", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qv::trace::FindDeviceName(c.line), c.device) << c.line;
        EXPECT_EQ(qv::trace::FindIpAddr(c.line), c.ip) << c.line;
    }
}

// A bar and a caret alone are not enough, nor is ",100," without a bar before it; "^*^" counts
// even where there is no bar.
TEST(TraceFields, FoundEndOfMessage) {
    EXPECT_EQ(qv::trace::FoundEndOfMessage("x|1,100,45,1.1^10.1.1.1^dev"), 1);
    EXPECT_EQ(qv::trace::FoundEndOfMessage("x|1,200,45^a"), 1);
    EXPECT_EQ(qv::trace::FoundEndOfMessage("abc^*^def"), 1);
    EXPECT_EQ(qv::trace::FoundEndOfMessage("x|<CLID::StandAloneCluster>"), 1);
    EXPECT_EQ(qv::trace::FoundEndOfMessage("x|y^z"), 0);
    EXPECT_EQ(qv::trace::FoundEndOfMessage(",100,^z"), 0);
    EXPECT_EQ(qv::trace::FoundEndOfMessage(""), 0);
}

TEST(TraceFields, FindUtcOffsetSeconds) {
    // The sign covers the minutes as well: "-03:30" is -(3 * 3600 + 30 * 60) = -12600, and
    // "-00:30" stays negative although its hour is zero. Seconds are dropped. Text that cannot be
    // read gives 0, the same as UTC itself.
    const std::vector<std::pair<std::string, int64_t>> cases = {
        {"+05:30", 19800}, {"-05:30", -19800}, {"-03:30", -12600}, {"+05:45", 20700}, {"-00:30", -1800},
        {"00:00", 0},      {"-12:00", -43200}, {"+12:45", 45900},  {"05", 0},        {"", 0},
        {"01:30:59", 5400}, {"ab:cd", 0},
    };
    for (auto& [text, v] : cases) EXPECT_EQ(qv::trace::FindUtcOffsetSeconds(text), v) << text;
}

TEST(ReadWholeFile, TheUnfilledBufferReadsWhatTheStringReads) {
    using namespace qvtest;
    TempDir dir;
    std::string text;
    for (int i = 0; i < 30000; ++i) text += "line " + std::to_string(i) + "\r\n";  // several pieces
    const auto plain = WriteFile(dir / "plain.txt", text);
    const auto packed = WriteGzip(dir / "packed.txt.gz", text);  // grows past its compressed size
    for (const auto& f : {plain, packed}) {
        std::string asString, e1, e2;
        TextBuffer asBuffer;
        EXPECT_EQ(qv::app::ReadWholeFile(f, asString, e1), 0);
        EXPECT_EQ(qv::app::ReadWholeFile(f, asBuffer, e2), 0);
        EXPECT_EQ(asString, text);
        EXPECT_EQ(std::string_view(asBuffer.data(), asBuffer.size()), text);
        // The buffer is moved into the lines, so its content has to be compared before this.
        auto lines = TextLines::FromText(std::move(asBuffer));
        // 30000 written lines and the empty one after the last line end.
        ASSERT_EQ(lines->size(), 30001u);
        EXPECT_EQ(lines->Line(29999), "line 29999");
    }
    TextBuffer missing;
    std::string error;
    EXPECT_EQ(qv::app::ReadWholeFile(dir / "none.txt", missing, error), -1);
}

}  // namespace line_iterator_and_helpers_test
}  // namespace
