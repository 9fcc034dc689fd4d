// The chart model without painting: palette, sizes, highlighting, column
// merges, scroll ranges, the header's column moves and Combine, and the
// text of the details popup.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "callflow/Chart.h"
#include "callflow/ColorSets.h"
#include "callflow/PopupText.h"

namespace {
namespace chart_model_test {

using namespace qv::callflow;

namespace {

// A builder-shaped chart with the given columns and rows "src>dest".
std::unique_ptr<mscDraw> Chart(const std::vector<std::string>& columns, const std::vector<std::string>& rows) {
    // Columns and rows go in exactly as listed, with no check that a row names a known column, so
    // a test can build charts whose rows and columns disagree.
    auto c = std::make_unique<mscDraw>();
    // The literal pixel figures in the tests below rest on these constants: the expected sizes
    // come to 150 of width per column and 25 of height per row, so changing a constant means
    // reworking those tables.
    c->InitMarginsAndSpacing(kLeftMargin, kTopMargin, kRowHeight, kColumnSpacing);
    for (const auto& name : columns) c->AddDevice(name);
    for (const auto& r : rows) {
        // The split is at the first '>', so "A>C" gives source "A" and destination "C". A string
        // without '>' would give the whole string for both, because npos + 1 wraps to 0.
        const auto gt = r.find('>');
        c->AddMessage(r.substr(0, gt), r.substr(gt + 1), r, "SIP", "", "", "", "", 0, "");
    }
    return c;
}

// Joins each row back into the "src>dest" form that Chart() takes, so the rows before and after a
// merge can be compared as plain lists in row order.
std::vector<std::string> Arrows(const mscDraw& c) {
    std::vector<std::string> out;
    for (int64_t r = 0; r < c.RowCount(); ++r) out.push_back(c.RowSource(r) + ">" + c.RowDestination(r));
    return out;
}

}  // namespace

TEST(ColorSets, PaletteCyclesThroughEighteenSharedSets) {
    colorSetList palette;
    ASSERT_EQ(palette.colors.size(), 18u);
    EXPECT_EQ(palette.maxColor, 17);
    std::vector<colorSetPtr> handed;
    // One draw more than the palette holds: draws 0 to 17 use up the eighteen sets and draw 18 has
    // to wrap to the first.
    for (int i = 0; i < 19; ++i) handed.push_back(palette.getNextColorSet());
    EXPECT_EQ(handed[0]->lowColor, (Rgb{255, 204, 204}));
    EXPECT_EQ(handed[0]->highColor, handed[0]->lowColor);
    EXPECT_EQ(handed[1]->lowColor, (Rgb{204, 255, 255}));
    EXPECT_EQ(handed[17]->lowColor, (Rgb{229, 236, 255}));
    EXPECT_EQ(handed[18].get(), handed[0].get());  // the same object, not a copy
    // A set made on its own has its own default colours, and its low and high differ, unlike the
    // first palette set, where both are the same.
    colorSet plain;
    EXPECT_EQ(plain.lowColor, (Rgb{240, 240, 240}));
    EXPECT_EQ(plain.highColor, (Rgb{255, 255, 255}));
}

TEST(ChartModel, CanvasSizes) {
    struct Case {
        // Widths fit two left margins plus the gaps between columns: three columns give 2 * 75 + 2
        // * 150 = 450. Without columns the width is 0, and without rows the height is 0.
        int columns, rows;
        int64_t width, height;
    } cases[] = {{0, 0, 0, 0}, {1, 0, 150, 0}, {3, 10, 450, 250}, {2, 1, 300, 25}};
    for (const Case& k : cases) {
        std::vector<std::string> cols, rows;
        for (int i = 0; i < k.columns; ++i) cols.push_back("c" + std::to_string(i));
        for (int i = 0; i < k.rows; ++i) rows.push_back("c0>c0");
        auto c = Chart(cols, rows);
        const canvasSize s = c->GetCanvasSize();
        EXPECT_EQ(s.width, k.width) << k.columns << " columns";
        EXPECT_EQ(s.height, k.height) << k.rows << " rows";
    }
}

TEST(ChartModel, InitResetsScrollAndAddsAsTold) {
    auto c = Chart({"A", "A"}, {"X>Y"});
    EXPECT_EQ(c->devices.size(), 2u);  // a repeated name is a second column
    EXPECT_EQ(c->RowSource(0), "X");   // a row need not name columns
    // Offsets are zero or negative once scrolled, so both are set to nonzero values here;
    // otherwise the zeros checked below would prove nothing.
    c->topOffset = -75;
    c->leftOffset = -50;
    c->InitMarginsAndSpacing(75, 0, 25, 150);
    EXPECT_EQ(c->topOffset, 0);
    EXPECT_EQ(c->leftOffset, 0);
}

TEST(ChartModel, CombineColumnsKeepsTheFirstNamedColumn) {
    struct Case {
        // Column numbers count from 1 here, matching the tick boxes: 1 is A and 3 is C, so both 0
        // and 4 fall outside a chart of three.
        int64_t keep, merge;
        std::vector<std::string> columns;
        // Rows are renamed, never dropped: with 3 kept and 1 merged, "A>C" becomes the self row
        // "C>C" and "B>A" becomes "B>C".
        std::vector<std::string> arrows;
        // Not the number of the column merged away: keeping 3 and merging 1 removes A, yet 3 is
        // returned. 0 means that nothing was merged.
        int64_t removedBox;
    } cases[] = {
        {1, 3, {"A", "B"}, {"A>A", "A>B", "B>A"}, 3},
        {3, 1, {"B", "C"}, {"C>C", "C>B", "B>C"}, 3},
        {2, 3, {"A", "B"}, {"A>B", "B>B", "B>A"}, 3},
        // Numbers outside the columns change nothing.
        {0, 2, {"A", "B", "C"}, {"A>C", "C>B", "B>A"}, 0},
        {1, 4, {"A", "B", "C"}, {"A>C", "C>B", "B>A"}, 0},
        {-1, 1, {"A", "B", "C"}, {"A>C", "C>B", "B>A"}, 0},
    };
    for (const Case& k : cases) {
        // A fresh chart for each case, since a merge changes the columns and rows in place.
        auto c = Chart({"A", "B", "C"}, {"A>C", "C>B", "B>A"});
        EXPECT_EQ(c->CombineColumns(k.keep, k.merge), k.removedBox) << k.keep << "," << k.merge;
        EXPECT_EQ(c->devices, k.columns) << k.keep << "," << k.merge;
        EXPECT_EQ(Arrows(*c), k.arrows) << k.keep << "," << k.merge;
    }
}

TEST(ChartModel, HighlightBounds) {
    auto c = Chart({"A"}, {"A>A", "A>A", "A>A"});
    struct Step {
        bool on;
        int64_t row;
        std::vector<bool> expected;
    } steps[] = {
        {true, 3, {false, false, false}},   // one past the last row
        {true, -1, {false, false, false}},  // negative
        {true, 0, {true, false, false}},
        {true, 2, {true, false, true}},  // a second row leaves the first highlighted
        {false, 7, {true, false, true}},
        {false, -2, {true, false, true}},
        {false, 0, {false, false, true}},
    };
    // The steps share one chart and build on each other, so each expected list is the state after
    // all steps so far. Reordering or removing a step changes what the later ones should see.
    for (const Step& s : steps) {
        if (s.on) c->HighlightMessage(s.row);
        else c->UnhighlightMessage(s.row);
        for (int64_t r = 0; r < 3; ++r) EXPECT_EQ(c->RowHighlighted(r), s.expected[size_t(r)]) << s.row << " row " << r;
    }
}

// The row is the pointer's y less the offset, divided by the row height of 25: with offset -100
// and y 10, 110 / 25 gives row 4. The result is not limited to existing rows: y 500 gives 20 on a
// chart of six, so a caller must check it against RowCount().
TEST(ChartModel, RowUnderPointer) {
    auto c = Chart({"A"}, std::vector<std::string>(6, "A>A"));
    struct Case {
        int64_t topOffset, y, row;
    } cases[] = {{0, 74, 2}, {0, 75, 3}, {0, 0, 0}, {-100, 10, 4}, {0, 500, 20}};
    for (const Case& k : cases) {
        c->topOffset = k.topOffset;
        EXPECT_EQ(c->RowAt(k.y), k.row) << k.y;
    }
}

// The two directions round differently. The vertical maximum adds a row height before dividing by
// 25, so an overflow of one pixel already gives a step; the horizontal one divides the bare
// overflow by 50 and drops the remainder. A chart exactly as large as the canvas needs no bar.
TEST(ScrollRanges, FromChartAndCanvasSize) {
    struct Case {
        int rows, columns;
        int64_t canvasW, canvasH;
        bool vNeeded;
        int64_t vMax;
        bool hNeeded;
        int64_t hMax;
    } cases[] = {
        {20, 2, 768, 514, false, 0, false, 0},  // 500 high fits
        {21, 2, 768, 525, false, 0, false, 0},  // equal fits
        {21, 2, 768, 524, true, 1, false, 0},   // one pixel over: (1 + 25) / 25
        {30, 2, 768, 514, true, 10, false, 0},  // (750 - 514 + 25) / 25 = 10.44
        {1, 6, 768, 514, false, 0, true, 2},    // 900 wide: (900 - 768) / 50 = 2.64
    };
    for (const Case& k : cases) {
        std::vector<std::string> cols;
        for (int i = 0; i < k.columns; ++i) cols.push_back("c" + std::to_string(i));
        auto c = Chart(cols, std::vector<std::string>(size_t(k.rows), "c0>c1"));
        const ScrollRanges r = ComputeScrollRanges(*c, k.canvasW, k.canvasH);
        EXPECT_EQ(r.verticalNeeded, k.vNeeded) << k.rows;
        EXPECT_EQ(r.verticalMaximum, k.vMax) << k.rows;
        EXPECT_EQ(r.horizontalNeeded, k.hNeeded) << k.columns;
        EXPECT_EQ(r.horizontalMaximum, k.hMax) << k.columns;
    }
    // 790 wide in 768: the bar is needed but has no step.
    auto narrow = Chart({"a", "b"}, {});
    // Setting the margins again keeps the two columns and changes only the geometry: 20 + 750 + 20
    // = 790, and the overflow of 22 divided by 50 is 0.
    narrow->InitMarginsAndSpacing(20, 0, 25, 750);
    const ScrollRanges r = ComputeScrollRanges(*narrow, 768, 514);
    EXPECT_TRUE(r.horizontalNeeded);
    EXPECT_EQ(r.horizontalMaximum, 0);
}

TEST(HeaderPress, MovesColumnsWithTheirTicks) {
    // Lines at strip x 75, 225, 375.
    struct Case {
        // The moves fit cells 150 wide, each with its line in the middle. x 200 lies in B's cell,
        // left of its line at 225, so B moves left; 225 itself still counts as left, and 226 moves
        // B right. At the ends, 50 still swaps A with B, while 400 leaves the order alone but asks
        // for a repaint.
        int64_t x, y;
        std::vector<std::string> columns;
        // Box 0 belongs to no column, and column i has box i + 1. A's tick therefore goes from box
        // 1 to box 2 when A becomes the second column, and stays put when only B and C swap.
        std::vector<bool> ticks;  // boxes 0..3 after the press
        HeaderPressOutcome::Kind kind;
        int64_t editorColumn;
    } cases[] = {
        {200, 10, {"B", "A", "C"}, {false, false, true, false}, HeaderPressOutcome::Repaint, -1},
        {225, 10, {"B", "A", "C"}, {false, false, true, false}, HeaderPressOutcome::Repaint, -1},
        {226, 10, {"A", "C", "B"}, {false, true, false, false}, HeaderPressOutcome::Repaint, -1},
        {50, 10, {"B", "A", "C"}, {false, false, true, false}, HeaderPressOutcome::Repaint, -1},
        {100, 10, {"B", "A", "C"}, {false, false, true, false}, HeaderPressOutcome::Repaint, -1},
        {300, 10, {"A", "C", "B"}, {false, true, false, false}, HeaderPressOutcome::Repaint, -1},
        {400, 10, {"A", "B", "C"}, {false, true, false, false}, HeaderPressOutcome::Repaint, -1},
        {200, 30, {"A", "B", "C"}, {false, true, false, false}, HeaderPressOutcome::OpenEditor, 1},
        {50, 22, {"A", "B", "C"}, {false, true, false, false}, HeaderPressOutcome::OpenEditor, 0},
        {600, 30, {"A", "B", "C"}, {false, true, false, false}, HeaderPressOutcome::Nothing, -1},
    };
    for (const Case& k : cases) {
        auto c = Chart({"A", "B", "C"}, {});
        std::vector<bool> ticks{false, true, false, false};  // column A ticked
        const HeaderPressOutcome out = HeaderPress(*c, k.x, k.y, ticks);
        EXPECT_EQ(c->devices, k.columns) << k.x << "," << k.y;
        EXPECT_EQ(ticks, k.ticks) << k.x << "," << k.y;
        EXPECT_EQ(out.kind, k.kind) << k.x << "," << k.y;
        // The column is compared only when the editor opens, so the -1 in the other cases is a
        // filler and not a promised value.
        if (k.kind == HeaderPressOutcome::OpenEditor) {
            EXPECT_EQ(out.column, k.editorColumn);
        }
    }
}

TEST(HeaderPress, ChartWithoutColumnsMovesNothing) {
    mscDraw empty;
    empty.InitMarginsAndSpacing(kLeftMargin, kTopMargin, kRowHeight, kColumnSpacing);
    std::vector<bool> ticks{false};
    for (int64_t x : {0, 75, 200, 1000}) {
        // At y 10 the test only rules out the editor, leaving open whether the outcome is Repaint
        // or Nothing; at y 40 it must be Nothing.
        EXPECT_NE(HeaderPress(empty, x, 10, ticks).kind, HeaderPressOutcome::OpenEditor);
        EXPECT_EQ(HeaderPress(empty, x, 40, ticks).kind, HeaderPressOutcome::Nothing);
    }
    EXPECT_TRUE(empty.devices.empty());
}

// The lower of the two ticked boxes names the column that stays: boxes 2 and 3 keep B and fold C
// into it.
TEST(CombineTicked, ExactlyTwoBoxesMerge) {
    struct Case {
        std::vector<bool> ticks;
        std::vector<std::string> columns;
        std::string message;
        int64_t removed;
    } cases[] = {
        {{false, true, false, true}, {"A", "B"}, "", 3},
        {{false, false, true, true}, {"A", "B"}, "", 3},
        {{false, true, false, false},
         {"A", "B", "C"},
         "You have selected 1 column. Please select exactly 2 columns to combine.",
         0},
        {{false, false, false, false},
         {"A", "B", "C"},
         "You have selected 0 columns. Please select exactly 2 columns to combine.",
         0},
        {{false, true, true, true},
         {"A", "B", "C"},
         "You have selected 3 columns. Please select exactly 2 columns to combine.",
         0},
        // A tick on a box past the columns (an earlier chart's) does not count.
        {{false, true, false, false, true},
         {"A", "B", "C"},
         "You have selected 1 column. Please select exactly 2 columns to combine.",
         0},
    };
    for (const Case& k : cases) {
        auto c = Chart({"A", "B", "C"}, {"A>C", "C>B"});
        // CombineTicked changes the ticks it is given, so it works on a copy and k.ticks stays as
        // the reference for the refused cases.
        std::vector<bool> ticks = k.ticks;
        const CombineOutcome out = CombineTicked(*c, ticks);
        EXPECT_EQ(out.message, k.message);
        EXPECT_EQ(out.removedBox, k.removed);
        EXPECT_EQ(c->devices, k.columns);
        // A merge renumbers the columns, so it clears every tick; a refusal leaves the ticks as
        // they were, for the user to correct.
        if (k.removed) {
            for (size_t b = 0; b < ticks.size(); ++b) EXPECT_FALSE(ticks[b]) << "box " << b;
        } else {
            EXPECT_EQ(ticks, k.ticks);
        }
    }
    // Ticking columns 0 and 2: the row between them becomes a self row of column 0.
    auto c = Chart({"A", "B", "C"}, {"A>C", "C>B"});
    std::vector<bool> ticks{false, true, false, true};
    CombineTicked(*c, ticks);
    EXPECT_EQ(Arrows(*c), (std::vector<std::string>{"A>A", "A>B"}));
}

// The popup's text: a line longer than a list cell shows its head and "…",
// before its own line end, and a last line says where the whole is; any
// other text is shown as it is.
TEST(PopupText, OnlyLinesLongerThanACellAreCut) {
    const std::string mark = std::string(kPopupCutMark), note = std::string(kPopupCutNote);
    // The limit is counted in bytes: a line of exactly 4,000 is shown whole, while one of 4,004 is
    // cut to its first 4,000.
    const std::string cell(4'000, 'c'), over = cell + "over";
    // A character of three bytes across the cell's edge is left out whole.
    const std::string split = std::string(3'999, 's') + "\xE2\x82\xAC";
    struct Case {
        const char* label;
        std::string decoded, shown;
    };
    // The note appears once, and only if some line was cut. If the text has no final line end, one
    // is added so that the note stands on its own line. The mark goes before "\r\n", which is kept
    // as it was.
    const Case cases[] = {
        {"no long line", "INVITE\nCall-ID: a\n", "INVITE\nCall-ID: a\n"},
        {"a line of a cell, CR LF", "a\r\n" + cell + "\r\nb", "a\r\n" + cell + "\r\nb"},
        {"a long middle line, CR LF", "a\r\n" + over + "\r\nb\r\n", "a\r\n" + cell + mark + "\r\nb\r\n" + note},
        {"a long last line", "a\n" + over, "a\n" + cell + mark + "\n" + note},
        {"a character across the edge", split + "\n" + over + "\n",
         std::string(3'999, 's') + mark + "\n" + cell + mark + "\n" + note},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Compared through EXPECT_TRUE so that a failure prints the two sizes and not texts
        // thousands of bytes long; the trace above tells which case it was.
        EXPECT_TRUE(PopupText(c.decoded) == c.shown) << PopupText(c.decoded).size() << " bytes, want " << c.shown.size();
    }
}

}  // namespace chart_model_test
}  // namespace
