// What the trace viewer shows without its window: cells, the filter pass and
// the error search over all lines or over the lines a pass kept.
#include <gtest/gtest.h>

#include "AppTestSupport.h"
#include "app/TraceView.h"

using namespace qv::app;
using qvtest::TempDir;
using qvtest::WriteFile;

namespace {

std::unique_ptr<TraceLineIndex> IndexOf(const std::filesystem::path& p) {
    auto index = TraceLineIndex::Open(p);
    if (index) index->IndexAll();
    return index;
}

std::shared_ptr<const TraceEnvironment> Env() {
    auto env = std::make_shared<TraceEnvironment>();
    env->Set("who", "Bob Error");  // a value that turns its line into an error line
    env->Set("k", "keepalive");
    return env;
}

std::vector<int64_t> RunPass(TraceLineIndex& index, TraceCriteria c, std::shared_ptr<const TraceEnvironment> env) {
    TraceFilterPass pass(index, std::move(c), std::move(env));
    int slices = 0;
    while (!pass.Step(TraceLineIndex::Clock::now())) ++slices;
    return pass.TakeLines();
}

std::optional<int64_t> Search(TraceLineIndex& index, const std::vector<int64_t>* shown, int64_t from, bool forward,
                              std::shared_ptr<const TraceEnvironment> env = nullptr) {
    TraceErrorSearch s(index, shown, from, forward, std::move(env));
    while (!s.Step(TraceLineIndex::Clock::now())) {
    }
    return s.FoundRow();
}

}  // namespace

TEST(TraceView, CellsFillTokensAndCutOnACharacter) {
    auto env = Env();
    EXPECT_EQ(TraceCellText("hi {!who!}", env.get()), "hi Bob Error");
    EXPECT_EQ(TraceCellText("hi {!who!}", nullptr), "hi {!who!}");
    std::string longLine(kTraceCellBytes - 1, 'a');
    longLine += "\xc3\xa9tail";  // a two-byte character across the cut
    EXPECT_EQ(TraceCellText(longLine, nullptr), std::string(kTraceCellBytes - 1, 'a'));
    EXPECT_EQ(TraceCellText(std::string(5000, 'b'), nullptr).size(), kTraceCellBytes);
    EXPECT_TRUE(TraceIsErrorText("xx ERRORS"));
    EXPECT_TRUE(TraceIsErrorText("Error"));
    EXPECT_FALSE(TraceIsErrorText("err or"));
}

TEST(TraceView, MarkLinesContaining) {
    TempDir dir;
    auto index = IndexOf(WriteFile(dir / "m.txt", "INVITE a\r\nbye\r\ninvite\r\n{!who!} x\r\nline with {!k!}\r\n"));
    TraceLineIndex::Batch batch;
    ASSERT_TRUE(index->ReadBatchForward(0, 1 << 20, batch));
    std::vector<char> marks;
    auto env = Env();
    MarkLinesContaining(batch, "invite", nullptr, marks);
    EXPECT_EQ(marks, (std::vector<char>{1, 0, 1, 0, 0, 0}));
    MarkLinesContaining(batch, "bob", env.get(), marks);  // found in the text as shown
    EXPECT_EQ(marks, (std::vector<char>{0, 0, 0, 1, 0, 0}));
    MarkLinesContaining(batch, "who", env.get(), marks);  // the token is gone from that text
    EXPECT_EQ(marks, (std::vector<char>{0, 0, 0, 0, 0, 0}));
    MarkLinesContaining(batch, "who", nullptr, marks);
    EXPECT_EQ(marks, (std::vector<char>{0, 0, 0, 1, 0, 0}));
    MarkLinesContaining(batch, "e\r\nb", nullptr, marks);  // no line holds a line end
    EXPECT_EQ(marks, (std::vector<char>{0, 0, 0, 0, 0, 0}));
    MarkLinesContaining(batch, "", nullptr, marks);
    EXPECT_EQ(marks, (std::vector<char>{1, 1, 1, 1, 1, 1}));
}

TEST(TraceView, FilterPassOverSlices) {
    std::string text;
    for (int i = 0; i < 200000; ++i) {
        text += "row " + std::to_string(i);
        if (i % 1000 == 7) text += " KeepAliveAck";
        if (i % 500 == 3) text += " Invite";
        text += i % 3 ? "\n" : "\r\n";
    }
    TempDir dir;
    auto index = IndexOf(WriteFile(dir / "pass.txt", text));
    ASSERT_TRUE(index);
    const int64_t lines = index->LineCount();
    struct Case {
        const char* name;
        TraceCriteria criteria;
        size_t expected;
    } cases[] = {
        {"text", {true, "INVITE", false}, 400},
        {"keepalives out", {false, "", true}, size_t(lines) - 200},
        {"both", {true, "row 1", true}, 0},  // counted below
        {"nothing matches", {true, "zzz", false}, 0},
    };
    for (Case& c : cases) {
        auto kept = RunPass(*index, c.criteria, nullptr);
        if (std::string(c.name) == "both") {
            size_t expected = 0;
            for (int64_t i = 0; i < lines; ++i) {
                const std::string line = index->ReadLine(i);
                if (line.find("row 1") != std::string::npos && line.find("KeepAlive") == std::string::npos) ++expected;
            }
            c.expected = expected;
        }
        EXPECT_EQ(kept.size(), c.expected) << c.name;
        EXPECT_TRUE(std::is_sorted(kept.begin(), kept.end())) << c.name;
    }
}

TEST(TraceView, ErrorSearchForwardBackwardAndOverKeptRows) {
    TempDir dir;
    // Lines 0..9; errors on 2, 5 and (through a token) 8.
    auto index = IndexOf(WriteFile(dir / "e.txt", "a\nb\nan ERROR\nc\nd\nerror again\ne\nf\n{!who!}\ng"));
    ASSERT_TRUE(index);
    auto env = Env();
    EXPECT_EQ(Search(*index, nullptr, 0, true), 2);
    EXPECT_EQ(Search(*index, nullptr, 3, true), 5);
    EXPECT_EQ(Search(*index, nullptr, 6, true), std::nullopt);
    EXPECT_EQ(Search(*index, nullptr, 6, true, env), 8);
    EXPECT_EQ(Search(*index, nullptr, 9, false), 5);
    EXPECT_EQ(Search(*index, nullptr, 4, false), 2);
    EXPECT_EQ(Search(*index, nullptr, 1, false), std::nullopt);
    EXPECT_EQ(Search(*index, nullptr, -1, false), std::nullopt);  // row 0 selected: nothing above
    EXPECT_EQ(Search(*index, nullptr, 10, true), std::nullopt);   // the last row selected
    // Over the rows of a pass: row numbers, and lines that are not shown are skipped.
    const std::vector<int64_t> shown = {0, 1, 3, 5, 9};
    EXPECT_EQ(Search(*index, &shown, 0, true), 3);
    EXPECT_EQ(Search(*index, &shown, 4, false), 3);
    EXPECT_EQ(Search(*index, &shown, 4, true), std::nullopt);
}
