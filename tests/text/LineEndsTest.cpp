// The line-end scanners, at every vector level this machine can run: each
// level must give exactly what the plain byte loop gives.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "text/LineEnds.h"
#include "text/SimdLevel.h"
#include "text/Text.h"

namespace {
namespace line_ends_test {

using namespace qv::text;

namespace {

// The levels this machine runs, plain first.
std::vector<SimdLevel> Levels() {
    std::vector<SimdLevel> levels;
    for (SimdLevel l : {SimdLevel::kPlain, SimdLevel::kSse2, SimdLevel::kAvx2})
        if (l <= MachineSimdLevel()) levels.push_back(l);
    return levels;
}

// Texts of line ends, blanks and letters, of every length up to a few
// vector blocks, from a fixed seed.
std::vector<std::string> MixedTexts() {
    std::mt19937 rng(38);
    const char kBytes[] = {'\r', '\n', ' ', '\t', 'a', 'b', '\r', '\n'};
    std::vector<std::string> texts;
    for (size_t size = 0; size <= 200; ++size)
        for (int round = 0; round < 3; ++round) {
            std::string t;
            for (size_t i = 0; i < size; ++i) t += kBytes[rng() % sizeof kBytes];
            texts.push_back(std::move(t));
        }
    return texts;
}

}  // namespace

TEST(SimdLevel, NamesAndForcing) {
    for (SimdLevel l : {SimdLevel::kPlain, SimdLevel::kSse2, SimdLevel::kAvx2})
        EXPECT_EQ(ParseSimdLevel(SimdLevelName(l)), l);
    EXPECT_EQ(ParseSimdLevel("AVX2"), SimdLevel::kAvx2);
    EXPECT_FALSE(ParseSimdLevel("avx512"));
    EXPECT_FALSE(ParseSimdLevel(""));
    const SimdLevel before = ActiveSimdLevel();
    {
        ScopedSimdLevel plain(SimdLevel::kPlain);
        EXPECT_EQ(ActiveSimdLevel(), SimdLevel::kPlain);
        // Never above what the machine runs.
        ForceSimdLevel(SimdLevel::kAvx2);
        EXPECT_EQ(ActiveSimdLevel(), MachineSimdLevel());
    }
    EXPECT_EQ(ActiveSimdLevel(), before);
}

TEST(LineEnds, FoldCrPairs) {
    EXPECT_EQ(FoldCrPairs("\r\r\n"), "\r\n");
    EXPECT_EQ(FoldCrPairs("\r\r\r"), "\r\r");
    EXPECT_EQ(FoldCrPairs("\r\r\r\r"), "\r\r");
    EXPECT_EQ(FoldCrPairs("a\rb"), "a\rb");
    EXPECT_EQ(FoldCrPairs(""), "");
}

TEST(LineEnds, FoldAndNormaliseIsOnePassOfBothAtEveryLevel) {
    for (SimdLevel level : Levels()) {
        ScopedSimdLevel forced(level);
        SCOPED_TRACE(std::string(SimdLevelName(level)));
        for (const std::string e : {"", "a", "\r", "\n", "\r\n", "\r\r\n", "\r\r\r", "\r\r\r\r\n", "a\r\rb\n\rc",
                                    "\n\r\r\n\n", "x\r\n\r\ny\r", "l1\rl2\rl3\rl4\rl5\r", "a\rb\r\rc\rd\r\ne\r"}) {
            // Each line end at every place of the blocks the text is copied in.
            for (size_t pad = 0; pad <= 34; ++pad) {
                const std::string s = std::string(pad, 'x') + e + std::string(pad / 2, 'y') + e;
                EXPECT_EQ(FoldCrPairsAndNormalise(s), NormaliseLineEnds(FoldCrPairs(s))) << testing::PrintToString(s);
            }
        }
    }
}

TEST(LineEnds, CrEndedLinesNormaliseAsTheirTextAtEveryLevel) {
    // A call-manager dump is read straight from the trace's lines: it must
    // come out as the entry text (each line ended by a CR) would.
    for (SimdLevel level : Levels()) {
        ScopedSimdLevel forced(level);
        SCOPED_TRACE(std::string(SimdLevelName(level)));
        for (const std::string e : {"", "a", "\n", "\n\n", "\n\n\n", "\r", "\r\n", "\n\r\n", "a\n\nb\nc",
                                    "x\n\n\n\ny", "l1\nl2\nl3\nl4\nl5", "a\nb\r\rc\n"}) {
            // Each line end at every place of the blocks it is looked at in.
            for (size_t pad = 0; pad <= 70; ++pad) {
                const std::string lines = std::string(pad, 'x') + e + std::string(pad / 2, 'y') + e;
                std::string entry;
                for (char c : lines) entry += c == '\n' ? '\r' : c;
                entry += '\r';
                std::string expected = "kept", got = "kept";
                FoldCrPairsAndNormaliseInto(entry, expected, 1);
                NormaliseCrEndedLinesInto(lines, got, 1);
                EXPECT_EQ(got, expected) << testing::PrintToString(lines);
            }
        }
    }
}

// Every scanner at every level against the plain loop, on mixed texts.
TEST(LineEnds, EveryLevelAgreesWithThePlainLoop) {
    const std::vector<std::string> texts = MixedTexts();
    struct Result {
        std::string folded, lines;
        std::vector<std::string_view> split, trimmed;
        std::vector<size_t> indent, trimmedIndent;
    };
    auto run = [&](SimdLevel level) {
        ScopedSimdLevel forced(level);
        std::vector<Result> out(texts.size());
        for (size_t i = 0; i < texts.size(); ++i) {
            FoldCrPairsAndNormaliseInto(texts[i], out[i].folded, 0);
            NormaliseCrEndedLinesInto(texts[i], out[i].lines, 0);
            SplitIndentedLines(texts[i], out[i].split, out[i].indent, false);
            SplitIndentedLines(texts[i], out[i].trimmed, out[i].trimmedIndent, true);
        }
        return out;
    };
    const std::vector<Result> plain = run(SimdLevel::kPlain);
    for (SimdLevel level : Levels()) {
        const std::vector<Result> got = run(level);
        for (size_t i = 0; i < texts.size(); ++i) {
            SCOPED_TRACE(std::string(SimdLevelName(level)) + " " + testing::PrintToString(texts[i]));
            EXPECT_EQ(got[i].folded, plain[i].folded);
            EXPECT_EQ(got[i].lines, plain[i].lines);
            EXPECT_EQ(got[i].split, plain[i].split);
            EXPECT_EQ(got[i].indent, plain[i].indent);
            EXPECT_EQ(got[i].trimmed, plain[i].trimmed);
            EXPECT_EQ(got[i].trimmedIndent, plain[i].trimmedIndent);
        }
    }
}

TEST(LineEnds, SplitIndentedLinesKeepsIndentAndTrims) {
    for (SimdLevel level : Levels()) {
        ScopedSimdLevel forced(level);
        std::vector<std::string_view> lines;
        std::vector<size_t> indent;
        const std::string text = "INVITE sip:a@b SIP/2.0\n  Via: x \n\t\tfolded\n\n" + std::string(40, 'z');
        SplitIndentedLines(text, lines, indent, true);
        EXPECT_EQ(lines, (std::vector<std::string_view>{"INVITE sip:a@b SIP/2.0", "Via: x", "folded", "",
                                                         std::string(40, 'z')}));
        EXPECT_EQ(indent, (std::vector<size_t>{0, 2, 2, 0, 0}));
        SplitIndentedLines(text, lines, indent, false);
        EXPECT_EQ(lines[1], "  Via: x ");
        SplitIndentedLines("", lines, indent, true);
        EXPECT_TRUE(lines.empty() && indent.empty());
    }
}

}  // namespace line_ends_test
}  // namespace
