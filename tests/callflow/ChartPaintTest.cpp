// Paint lists of the chart body, the header strip and the timestamp column,
// unscrolled and scrolled, with fixed text widths (6 px a character, 20 px at
// text size 32, lines 14 px high).
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "FakeMeasure.h"
#include "callflow/Chart.h"
#include "correlation/AddressMaps.h"

namespace qv::callflow {
// gtest finds this function through the namespace of PaintItem when it prints a failed comparison,
// so it has to stay in qv::callflow and not move to the test's own namespace. Corners, text and
// box numbers are printed only when the item has them, which keeps a long paint list readable.
void PrintTo(const PaintItem& i, std::ostream* os) {
    *os << "{kind " << int(i.kind) << " rgb(" << int(i.color.r) << "," << int(i.color.g) << "," << int(i.color.b)
        << ") x " << i.x << " y " << i.y << " x2 " << i.x2 << " y2 " << i.y2 << " w " << i.w << " h " << i.h;
    if (i.kind == PaintKind::FillTriangle)
        for (const auto& p : i.pts) *os << " (" << p.x << "," << p.y << ")";
    if (!i.text.empty()) *os << " '" << i.text << "' size " << i.textSize;
    if (i.box) *os << " box " << i.box;
    *os << "}";
}
}  // namespace qv::callflow

namespace {
namespace chart_paint_test {

using namespace qv::callflow;
using cftest::FakeMeasure;
using qv::IpAddrDescriptionMap;

namespace {

constexpr Rgb kGrey{240, 240, 240};
constexpr Rgb kBlue{0, 0, 255};
constexpr Rgb kSipRed{153, 0, 0};
constexpr Rgb kYellow{255, 255, 0};
constexpr Rgb kPalette0{255, 204, 204};
// The first two reference colours in the order they are handed out: the first reference painted
// gets kPalette0, the next new one kPalette1.
constexpr Rgb kPalette1{204, 255, 255};

// A row names its ends and label; whatever it leaves out after them is empty.
struct Row {
    // Rows are written as positional lists, so the order of these fields matters: {"A", "B", "m",
    // "", "A", "a1"} has an empty protocol, reference "A" and secondary "a1". The time comes last,
    // so a row that sets it must spell out the three empty fields before it.
    std::string src, dest, label, protocol = {}, reference = {}, secondary = {}, time = {};
};

// Columns take their place from the order of the names, the first at x 75 and each further one 150
// px to the right. AddMessage takes its arguments in another order than Row holds them (time
// before reference, secondary at the end), so a new field has to be matched by hand here.
std::unique_ptr<mscDraw> Chart(const std::vector<std::string>& columns, const std::vector<Row>& rows) {
    auto c = std::make_unique<mscDraw>();
    c->InitMarginsAndSpacing(kLeftMargin, kTopMargin, kRowHeight, kColumnSpacing);
    for (const auto& name : columns) c->AddDevice(name);
    for (const Row& r : rows)
        c->AddMessage(r.src, r.dest, r.label, r.protocol, r.time, "decoded", r.reference, "/t.txt", 1, r.secondary);
    return c;
}

// The builders set only the fields their kind uses and leave the rest at PaintItem's defaults, as
// an expected item is compared with a painted one as a whole.
PaintItem Fill(double x, double y, double w, double h, Rgb c) {
    PaintItem i;
    i.kind = PaintKind::FillRect;
    i.color = c;
    i.x = x, i.y = y, i.w = w, i.h = h;
    return i;
}
PaintItem Line(double x1, double y1, double x2, double y2, Rgb c) {
    PaintItem i;
    i.kind = PaintKind::Line;
    i.color = c;
    i.x = x1, i.y = y1, i.x2 = x2, i.y2 = y2;
    return i;
}
PaintItem Tri(Point a, Point b, Point c, Rgb color) {
    PaintItem i;
    i.kind = PaintKind::FillTriangle;
    i.color = color;
    i.pts = {a, b, c};
    return i;
}
// y is the baseline, not the top of the text, and w is the measured width: six characters such as
// "INVITE" give 36. Size 0 stands for the default text size; in these lists only the header arrows
// use 32.
PaintItem Text(std::string t, double x, double y, double w, Rgb c = kBlack, int size = 0) {
    PaintItem i;
    i.kind = PaintKind::Text;
    i.color = c;
    i.x = x, i.y = y, i.w = w;
    i.text = std::move(t);
    i.textSize = size;
    return i;
}

// Each call paints on a new Surface, but the chart keeps what painting leaves in it, such as the
// colours given to references, so two calls on one chart are not independent. With `full` set the
// surface asks for the walk over everything, the yardstick for the shortened one.
std::vector<PaintItem> Body(mscDraw& c, int64_t w = 768, int64_t h = 514, bool full = false) {
    FakeMeasure m;
    Surface s(w, h, m);
    s.fullWalk = full;
    c.DrawDiagram(s);
    return s.items;
}

// Paint order is kept, so front() and back() of the result are the first and last painted of that
// kind.
std::vector<PaintItem> Of(const std::vector<PaintItem>& items, PaintKind kind) {
    std::vector<PaintItem> out;
    for (const auto& i : items)
        if (i.kind == kind) out.push_back(i);
    return out;
}

// Band colours: the full-width fills, top to bottom.
std::vector<Rgb> Bands(const std::vector<PaintItem>& items, int64_t width = 768) {
    std::vector<Rgb> out;
    // The white rest below the last row also starts at x 0 and spans the surface. Only the height
    // tells it from a band: after one row on 514 px it is 489 high, not 25.
    for (const auto& i : items)
        if (i.kind == PaintKind::FillRect && i.x == 0 && i.w == double(width) && i.h == 25) out.push_back(i.color);
    return out;
}
// Label backings: the fills that are not bands.
std::vector<Rgb> Backings(const std::vector<PaintItem>& items, int64_t width = 768) {
    std::vector<Rgb> out;
    // A backing is as wide as its label, 6 px for "m", so the width alone separates it from bands
    // and from the white rest. A label exactly as wide as the surface would be missed.
    for (const auto& i : items)
        if (i.kind == PaintKind::FillRect && i.w != double(width)) out.push_back(i.color);
    return out;
}

// Whether an item can show on a surface of w x h (check boxes are placed in
// window coordinates, 110 px left of and 8 px above the header strip).
bool Touches(const PaintItem& i, double w, double h) {
    // The box starts as the single point x, y, and each kind below widens it to its own extent.
    double x0 = i.x, x1 = i.x, y0 = i.y, y1 = i.y;
    switch (i.kind) {
        case PaintKind::FillRect:
        case PaintKind::RoundRect: x1 = i.x + i.w, y1 = i.y + i.h; break;
        case PaintKind::Line:
            x0 = std::min(i.x, i.x2), x1 = std::max(i.x, i.x2), y0 = std::min(i.y, i.y2), y1 = std::max(i.y, i.y2);
            break;
        case PaintKind::FillTriangle:
            // The corners of a triangle are in pts and its x and y are never set, so the box has
            // to be built from the corners alone.
            x0 = x1 = double(i.pts[0].x), y0 = y1 = double(i.pts[0].y);
            for (const Point& p : i.pts) {
                x0 = std::min(x0, double(p.x)), x1 = std::max(x1, double(p.x));
                y0 = std::min(y0, double(p.y)), y1 = std::max(y1, double(p.y));
            }
            break;
        // Text stands on its baseline, so the box reaches up one line height of 14 px and 4 px
        // down for descenders.
        case PaintKind::Text: x1 = i.x + i.w, y0 = i.y - 14, y1 = i.y + 4; break;
        case PaintKind::PlaceCheckbox:
            // Taking the canvas offset off brings the box back to strip coordinates: the first
            // column's box at x 175 becomes 65 to 85, centred on the column at 75.
            x0 = i.x - double(kChartCanvasLeft), x1 = x0 + 20, y0 = i.y - double(kCheckboxTop), y1 = y0 + 20;
            break;
    }
    // The edges count as inside, so an item that only touches the border must be in both lists
    // being compared.
    return x1 >= 0 && x0 <= w && y1 >= 0 && y0 <= h;
}

// A shortened walk may leave out items that cannot show, so it is compared with the full walk only
// after this filter. The order is kept, so the comparison also covers what is painted over what.
std::vector<PaintItem> Visible(const std::vector<PaintItem>& items, double w, double h) {
    std::vector<PaintItem> out;
    for (const auto& i : items)
        if (Touches(i, w, h)) out.push_back(i);
    return out;
}

// The measure comes from the caller, who may want other character widths or the number of
// measurements made. `aliases` may be null, and every column then has no description.
std::vector<PaintItem> Header(mscDraw& c, const IpAddrDescriptionMap* aliases, FakeMeasure& m, int64_t w = 781,
                              bool full = false) {
    Surface s(w, 62, m);
    s.fullWalk = full;
    c.DrawHeader(s, aliases);
    return s.items;
}

// The timestamp column is 110 px wide and by default 530 px high, 16 px more than the body, so it
// can show a row more at the bottom.
std::vector<PaintItem> Times(mscDraw& c, int64_t h = 530, bool full = false) {
    FakeMeasure m;
    Surface s(110, h, m);
    s.fullWalk = full;
    c.DrawTimestamps(s);
    return s.items;
}

}  // namespace

// ---------------------------------------------------------------- body

TEST(BodyPaint, OneArrowExactly) {
    auto c = Chart({"A", "B"}, {{"A", "B", "INVITE", "SIP"}});
    // The list also fixes the paint order: bands, white rest, column lines, then label and arrow,
    // then the closing line. Row 0 spans y 0 to 25, with its baseline at 15 and its arrow at 20.
    // The label starts 15 px right of the column at 75, and the arrow tip reaches 2 px past the
    // one at 225.
    const std::vector<PaintItem> expected = {
        Fill(0, 0, 768, 25, kGrey),
        Fill(0, 25, 768, 489, kWhite),
        Line(75, -15, 75, 25, kBlue),
        Line(225, -15, 225, 25, kBlue),
        Fill(90, 3, 36, 14, kGrey),
        Text("INVITE", 90, 15, 36),
        Line(75, 20, 225, 20, kSipRed),
        Tri({227, 20}, {215, 23}, {215, 16}, kSipRed),
        Line(0, 25, 767, 25, kBlack),
    };
    EXPECT_EQ(Body(*c), expected);
}

TEST(BodyPaint, EmptyChartIsWhiteWithStubs) {
    auto c = Chart({"A", "B"}, {});
    // With no rows the chart ends at y 0: the white rest takes the whole height, the column lines
    // are only the 15 px above row 0, and the closing line lies on the top edge.
    const std::vector<PaintItem> expected = {
        Fill(0, 0, 768, 514, kWhite),
        Line(75, -15, 75, 0, kBlue),
        Line(225, -15, 225, 0, kBlue),
        Line(0, 0, 767, 0, kBlack),
    };
    EXPECT_EQ(Body(*c), expected);
}

TEST(BodyPaint, ArrowheadsAndLoops) {
    struct Case {
        const char* name;
        Row row;
        // The length of this list decides how many painted items are compared. The row with the
        // unknown endpoint lists just its line, so nothing after that line is checked there.
        std::vector<PaintItem> shape;  // the items after the label
    } cases[] = {
        {"rightward", {"A", "C", "x", "SIP"},
         {Line(75, 45, 375, 45, kSipRed), Tri({377, 45}, {365, 48}, {365, 41}, kSipRed)}},
        {"leftward: head at the destination, label from the left column", {"C", "A", "x", "SIP"},
         {Line(375, 45, 75, 45, kSipRed), Tri({73, 45}, {84, 41}, {84, 48}, kSipRed)}},
        {"self", {"B", "B", "x", "SIP"},
         {Line(210, 45, 225, 45, kSipRed), Tri({227, 45}, {215, 48}, {215, 41}, kSipRed), [] {
              PaintItem i;
              i.kind = PaintKind::RoundRect;
              i.color = kSipRed;
              i.x = 200, i.y = 30, i.w = 35, i.h = 15, i.arcW = 20, i.arcH = 20;
              return i;
          }()}},
        {"unknown endpoint is column 0: a loop there", {"A", "nowhere", "x", "RAS"},
         {Line(60, 45, 75, 45, {0, 0, 153})}},
    };
    for (const Case& k : cases) {
        // The "pad" row moves the case to row 1, so its arrow has to be at 25 + 20 = 45. A painter
        // that ignored the row number would draw it at 20.
        auto c = Chart({"A", "B", "C"}, {{"A", "A", "pad", "SIP"}, k.row});
        const auto items = Body(*c);
        // Row 1's label text, then its shape, then the closing line.
        size_t at = 0;
        for (size_t i = 0; i < items.size(); ++i)
            if (items[i].kind == PaintKind::Text && items[i].text == "x") at = i;
        // Index 0 means that no label was found. Stopping here matters, because the slice below is
        // counted from `at` and would otherwise cover the wrong items or run past the end.
        ASSERT_GT(at, 0u) << k.name;
        // The label starts 15 px right of the leftmost column the arrow touches. The loop on B, at
        // 225, gives 240; the other rows all touch column 0 at 75 and give 90, the leftward one
        // included.
        const double labelX = (k.row.src == "B") ? 240 : 90;
        EXPECT_EQ(items[at].x, labelX) << k.name;
        // The shape follows its label text directly in the list, so the slice begins one item
        // after it.
        std::vector<PaintItem> shape(items.begin() + long(at) + 1, items.begin() + long(at) + 1 + long(k.shape.size()));
        EXPECT_EQ(shape, k.shape) << k.name;
    }
}

TEST(BodyPaint, ArrowColoursByProtocol) {
    // Names are matched with their case: "sip" gets the same black as an unknown or empty
    // protocol. SCCP and RAS share one blue.
    const std::pair<const char*, Rgb> cases[] = {
        {"SIP", {153, 0, 0}},   {"MGCP", {0, 153, 153}}, {"SCCP", {0, 0, 153}}, {"MGCP BH", {77, 0, 153}},
        {"H225", {0, 153, 0}},  {"Q931", {153, 0, 153}}, {"H245", {153, 153, 0}}, {"RAS", {0, 0, 153}},
        {"Unknown", {0, 0, 0}}, {"", {0, 0, 0}},         {"sip", {0, 0, 0}},
    };
    for (const auto& [protocol, color] : cases) {
        auto c = Chart({"A", "B"}, {{"A", "B", "m", protocol}});
        EXPECT_EQ(Of(Body(*c), PaintKind::FillTriangle).at(0).color, color) << protocol;
    }
}

TEST(BodyPaint, RowColours) {
    struct Case {
        const char* name;
        std::vector<Row> rows;
        // Bands and backings are listed apart because one row can differ between them. In the last
        // case row 1 (B, X) borrows the first set through X, then row 2 (B, Y) brings the second
        // set for B. All bands are painted before the first label, so row 1 has a band in the
        // first colour and a backing in the second.
        std::vector<Rgb> bands, backings;
    } cases[] = {
        {"no references alternate grey and white",
         {{"A", "B", "m"}, {"A", "B", "m"}, {"A", "B", "m"}},
         {kGrey, kWhite, kGrey},
         {kGrey, kWhite, kGrey}},
        {"one reference, one colour whatever the parity; the next takes the second set",
         {{"A", "B", "m", "", "A", "a1"}, {"A", "B", "m", "", "A", "a2"}, {"A", "B", "m", "", "B", "b1"}},
         {kPalette0, kPalette0, kPalette1},
         {kPalette0, kPalette0, kPalette1}},
        {"an empty primary keeps the plain pair although its secondary has a colour",
         {{"A", "B", "m", "", "A", "S"}, {"A", "B", "m", "", "", "S"}},
         {kPalette0, kWhite},
         {kPalette0, kWhite}},
        {"a colour borrowed through the secondary; the band keeps it, the later backing shows the new set",
         {{"A", "B", "m", "", "A", "X"}, {"A", "B", "m", "", "B", "X"}, {"A", "B", "m", "", "B", "Y"}},
         {kPalette0, kPalette0, kPalette1},
         {kPalette0, kPalette1, kPalette1}},
    };
    for (const Case& k : cases) {
        auto c = Chart({"A", "B"}, k.rows);
        const auto items = Body(*c);
        EXPECT_EQ(Bands(items), k.bands) << k.name;
        EXPECT_EQ(Backings(items), k.backings) << k.name;
    }
}

TEST(BodyPaint, NineteenthReferenceReusesTheFirstSet) {
    std::vector<Row> rows;
    // Each row has a primary and a secondary of its own, so none can borrow a colour and each
    // takes the next set.
    for (int i = 0; i < 19; ++i) rows.push_back({"A", "B", "m", "", "ref" + std::to_string(i), "sec" + std::to_string(i)});
    auto c = Chart({"A", "B"}, rows);
    const auto bands = Bands(Body(*c));
    // Nineteen rows take 475 of the 514 px, so every band is on the surface. The 39 px left over
    // are not 25 high and do not count as a band.
    ASSERT_EQ(bands.size(), 19u);
    // There are 18 sets: row 17 takes the last one and row 18 starts again at the first.
    EXPECT_EQ(bands[17], (Rgb{229, 236, 255}));
    EXPECT_EQ(bands[18], kPalette0);
}

TEST(BodyPaint, HighlightIsYellowUntilCleared) {
    auto c = Chart({"A", "B"}, {{"A", "B", "m", "", "A", "a"}, {"A", "B", "m"}});
    // The argument is the row number counted from 0. Yellow takes the place of the row's own
    // colour in both the band and the backing.
    c->HighlightMessage(1);
    auto items = Body(*c);
    EXPECT_EQ(Bands(items), (std::vector<Rgb>{kPalette0, kYellow}));
    EXPECT_EQ(Backings(items), (std::vector<Rgb>{kPalette0, kYellow}));
    c->UnhighlightMessage(1);
    // Row 1 has no reference, so it goes back to the white of an odd row. Row 0 still has the
    // first set on this second paint, as the chart remembers the colour of reference "A".
    EXPECT_EQ(Bands(Body(*c)), (std::vector<Rgb>{kPalette0, kWhite}));
}

TEST(BodyPaint, ScrolledRows) {
    std::vector<Row> rows;
    for (int i = 0; i < 40; ++i) rows.push_back({"A", "B", "r" + std::to_string(i), "SIP"});
    struct Case {
        // topOffset is zero or negative, the y at which row 0 starts. At -30 row 1 starts at -5,
        // above the surface, and is left out whole; row 2 starts at 50 - 30 = 20 and is the first
        // one painted.
        int64_t topOffset, height;
        int firstLabel;
        double firstBandY;
    } cases[] = {
        {-100, 514, 4, 0},  // scrolled by four whole rows: row 4 at the top
        {-30, 514, 2, 20},  // part of a row: row 1 gets neither band nor arrow
        {0, 514, 0, 0},
    };
    for (const Case& k : cases) {
        auto c = Chart({"A", "B"}, rows);
        c->topOffset = k.topOffset;
        const auto items = Body(*c, 768, k.height);
        const auto texts = Of(items, PaintKind::Text);
        ASSERT_FALSE(texts.empty());
        EXPECT_EQ(texts.front().text, "r" + std::to_string(k.firstLabel)) << k.topOffset;
        // The first item painted is the band of the first row shown, so its y tells where painting
        // began.
        EXPECT_EQ(items.front().y, k.firstBandY) << k.topOffset;
        // Column lines reach from 15 px above row 0 to the bottom of the last row.
        EXPECT_EQ(Of(items, PaintKind::Line).front(), Line(75, k.topOffset - 15, 75, k.topOffset + 1000, kBlue));
    }
    // A row whose band starts exactly at the surface height is still painted.
    auto c = Chart({"A", "B"}, rows);
    const auto items = Body(*c, 768, 50);
    // The three bands start at 0, 25 and 50; row 3 would start at 75, past the surface.
    EXPECT_EQ(Bands(items).size(), 3u);
    EXPECT_EQ(Of(items, PaintKind::Text).back().text, "r2");
}

TEST(BodyPaint, DrawingColourIsLeftAsFound) {
    auto c = Chart({"A", "B"}, {{"A", "B", "m", "SIP", "r", "s"}, {"B", "B", "n", "Q931"}});
    FakeMeasure m;
    // A colour that nothing else in the chart uses: a painter that put back plain black instead of
    // the colour it found would be caught.
    const Rgb start{12, 34, 56};
    Surface s(768, 514, m, start);
    c->DrawDiagram(s);
    EXPECT_EQ(s.DrawingColor, start);
    EXPECT_EQ(s.items.back().color, start);  // the closing line
}

// ---------------------------------------------------------------- header

TEST(HeaderPaint, CaptionsArrowsAndBoxes) {
    auto c = Chart({"10.1.1.1", "cucm1", "10.1.1.3"}, {});
    IpAddrDescriptionMap aliases;
    // Only the middle column gets a description. The other two show the prompt in its place, so
    // both captions are covered in one paint.
    aliases.SetDescriptionForIp("cucm1", "CallManager");
    FakeMeasure m;
    const auto items = Header(*c, &aliases, m);
    PaintItem box;
    box.kind = PaintKind::PlaceCheckbox;
    // Boxes are in window coordinates: 75 + 110 - 10 = 175 centres the 20 px box on the first
    // column. Box numbers start at 1.
    box.x = 175, box.y = 8, box.w = 20, box.h = 20, box.box = 1;
    PaintItem box2 = box;
    box2.x = 325, box2.box = 2;
    // Captions and names are centred on their column: the prompt has 22 characters, 132 px, and
    // starts 66 px to the left. A right arrow starts 25 px after its column, and a left arrow ends
    // 25 px before it, hence 225 - 20 - 25. The first column has no left arrow, the middle one has
    // both.
    const std::vector<PaintItem> expectedStart = {
        Fill(0, 0, 781, 62, kWhite),
        Text("(click here to change)", 75 - 66, 35, 132),
        Text("10.1.1.1", 75 - 24, 57, 48),
        box,
        Text("\xE2\x86\x92", 100, 21, 20, kBlack, 32),
        Text("CallManager", 225 - 33, 35, 66),
        Text("cucm1", 225 - 15, 57, 30),
        box2,
        Text("\xE2\x86\x90", 225 - 20 - 25, 21, 20, kBlack, 32),
        Text("\xE2\x86\x92", 250, 21, 20, kBlack, 32),
    };
    // The slice below needs at least this many items; a shorter list has to end the test here.
    ASSERT_GE(items.size(), expectedStart.size());
    EXPECT_EQ(std::vector<PaintItem>(items.begin(), items.begin() + long(expectedStart.size())), expectedStart);
    // The last column has only the left arrow; the bottom border closes the strip.
    EXPECT_EQ(items[items.size() - 2], Text("\xE2\x86\x90", 375 - 45, 21, 20, kBlack, 32));
    EXPECT_EQ(items.back(), Line(0, 61, 781, 61, kBlack));

    auto one = Chart({"solo"}, {});
    // Size 32 is used for arrows alone, so its absence shows that a single column gets none.
    for (const auto& i : Header(*one, nullptr, m)) EXPECT_NE(i.textSize, 32) << i.text;
    auto none = Chart({}, {});
    EXPECT_EQ(Header(*none, nullptr, m), (std::vector<PaintItem>{Fill(0, 0, 781, 62, kWhite), Line(0, 61, 781, 61, kBlack)}));
}

TEST(HeaderPaint, NamesShortenAroundAnEllipsis) {
    struct Case {
        // A name may take 146 px, 4 less than the column spacing. When it is wider, the middle
        // gives way to an ellipsis, which counts as one character, and each step takes one more
        // character from both sides. At 10 px, twenty characters become 9 + 9, 8 + 8, 7 + 7 (150
        // px, still too wide) and then 6 + 6, which is 130 px.
        double perChar;
        std::string name, shown;
    } cases[] = {
        {73, "ab", "ab"},                                  // 146 px fits
        {49, "abc", "\xE2\x80\xA6"},                       // 147 px does not; "…" alone
        {7.5, "abcdefghijklmnopqrst", "abcdefghi\xE2\x80\xA6lmnopqrst"},  // first step: 9 + 9
        {10, "abcdefghijklmnopqrst", "abcdef\xE2\x80\xA6opqrst"},         // four steps
        {6, "10.100.200.250", "10.100.200.250"},
        {80, "a\xC3\xA9z", "\xE2\x80\xA6"},  // characters, not bytes
    };
    for (const Case& k : cases) {
        auto c = Chart({k.name}, {});
        FakeMeasure m(k.perChar);
        const auto texts = Of(Header(*c, nullptr, m), PaintKind::Text);
        // One column paints the prompt and the name and no arrows, so the name is texts[1].
        ASSERT_EQ(texts.size(), 2u);
        EXPECT_EQ(texts[1].text, k.shown) << k.name << " at " << k.perChar;
        // The width is cut to whole pixels before it is compared with the limit.
        EXPECT_LE(int64_t(texts[1].w), 146) << k.name;
    }
}

TEST(HeaderPaint, ShortenedNamesAreCachedUntilTheSpacingChanges) {
    // Thirty characters are 180 px wide, too wide for the 146 px of the normal spacing, so the
    // first paint has to shorten the name.
    auto c = Chart({"abcdefghijklmnopqrstuvwxyz0123"}, {});
    FakeMeasure m;
    Header(*c, nullptr, m);
    const int first = m.calls;
    Header(*c, nullptr, m);
    // The measure is shared, so `calls` keeps adding up and the difference is the cost of the
    // second paint. It need only be smaller, not zero, because placing the texts may still measure
    // them.
    EXPECT_LT(m.calls - first, first);  // no second shortening
    // A spacing of 300 leaves room for the 180 px. A cached short form that outlived this call
    // would still show its ellipsis.
    c->InitMarginsAndSpacing(75, 0, 25, 300);
    EXPECT_EQ(Of(Header(*c, nullptr, m), PaintKind::Text)[1].text, "abcdefghijklmnopqrstuvwxyz0123");
}

TEST(HeaderPaint, ScrolledHorizontallyEqualsTheFullWalkOnScreen) {
    std::vector<std::string> columns;
    for (int i = 0; i < 12; ++i) columns.push_back("10.0.0." + std::to_string(i));
    IpAddrDescriptionMap aliases;
    // Descriptions are not shortened. This one is 360 px wide around the column at 75, so it
    // reaches 180 px to each side.
    aliases.SetDescriptionForIp("10.0.0.0", std::string(60, 'd'));  // reaches in from off the strip
    // This one is 1800 px wide around the last column at 1725, so it reaches back to 825 and comes
    // into the strip from the right as soon as the chart is scrolled by 150.
    aliases.SetDescriptionForIp("10.0.0.11", std::string(300, 'e'));
    for (int64_t offset : {0, -150, -400, -1050}) {
        // Two charts, so that nothing the first paint caches can help or change the other one.
        auto fast = Chart(columns, {});
        auto full = Chart(columns, {});
        fast->leftOffset = full->leftOffset = offset;
        FakeMeasure m;
        const auto a = Header(*fast, &aliases, m);
        const auto b = Header(*full, &aliases, m, 781, true);
        EXPECT_EQ(Visible(a, 781, 62), Visible(b, 781, 62)) << offset;
        EXPECT_LE(a.size(), b.size());
        // Boxes are placed only for columns near the strip.
        EXPECT_LE(Of(a, PaintKind::PlaceCheckbox).size(), 7u) << offset;
        // The full walk places a box for each of the 12 columns, which shows that the limit above
        // comes from the shortened walk.
        EXPECT_EQ(Of(b, PaintKind::PlaceCheckbox).size(), 12u) << offset;
    }
    // The body: column lines only where they can show; arrows of far columns still cross the screen.
    std::vector<Row> rows;
    // The step of 5 mixes directions and lengths, and no row ends where it starts. Row 1 goes from
    // column 1 to column 8, x 225 to 1275: scrolled by 400 it runs from -175 to 875, with both
    // ends off the surface and its line right across it.
    for (int i = 0; i < 30; ++i) rows.push_back({columns[size_t(i % 12)], columns[size_t((i * 5 + 3) % 12)], "m", "SIP"});
    for (int64_t offset : {0, -150, -400, -1050}) {
        auto fast = Chart(columns, rows);
        auto full = Chart(columns, rows);
        fast->leftOffset = full->leftOffset = offset;
        const auto a = Body(*fast);
        const auto b = Body(*full, 768, 514, true);
        EXPECT_EQ(Visible(a, 768, 514), Visible(b, 768, 514)) << offset;
        // The count must be strictly smaller at every offset, since twelve columns are never all
        // within 768 px.
        EXPECT_LT(Of(a, PaintKind::Line).size(), Of(b, PaintKind::Line).size()) << offset;
    }
    // Scrolled by one column: the first column's long description still shows, its name does not.
    auto c = Chart(columns, {});
    c->leftOffset = -150;
    FakeMeasure m;
    const auto texts = Of(Header(*c, &aliases, m), PaintKind::Text);
    EXPECT_EQ(texts.front().text, std::string(60, 'd'));
    // The first column is now at -75. Its description runs from -255 to 105 and still shows, while
    // its name, 48 px wide, ends at -51.
    EXPECT_EQ(texts.front().x, -75 - 180);
    for (const auto& t : texts) EXPECT_NE(t.text, "10.0.0.0");
}

// ---------------------------------------------------------------- timestamps

TEST(TimestampPaint, RowsAtTheirBaselines) {
    std::vector<Row> rows;
    for (int i = 0; i < 30; ++i) rows.push_back({"A", "B", "m", "", "", "", "t" + std::to_string(i)});
    struct Case {
        int64_t topOffset, height;
        // A baseline is 15 px below the top of its row, so row r is at 25r + 15 + topOffset. At
        // -10 row 21 is at 525 + 15 - 10 = 530, exactly the height, and is drawn; at -20 row 0
        // would be at -5 and is left out.
        std::vector<std::pair<std::string, double>> expectFirstLast;
    } cases[] = {
        {0, 530, {{"t0", 15}, {"t20", 515}}},
        {-100, 530, {{"t4", 15}, {"t24", 515}}},
        {-10, 530, {{"t0", 5}, {"t21", 530}}},  // a baseline exactly at the height is drawn
        {-20, 530, {{"t1", 20}, {"t21", 520}}},  // baselines above 0 are not
    };
    for (const Case& k : cases) {
        auto c = Chart({"A", "B"}, rows);
        c->topOffset = k.topOffset;
        const auto texts = Of(Times(*c, k.height), PaintKind::Text);
        ASSERT_FALSE(texts.empty());
        EXPECT_EQ(texts.front().text, k.expectFirstLast[0].first) << k.topOffset;
        EXPECT_EQ(texts.front().y, k.expectFirstLast[0].second) << k.topOffset;
        EXPECT_EQ(texts.front().x, 10);
        EXPECT_EQ(texts.back().text, k.expectFirstLast[1].first) << k.topOffset;
        EXPECT_EQ(texts.back().y, k.expectFirstLast[1].second) << k.topOffset;
    }
    auto short3 = Chart({"A"}, {rows[0], rows[1], rows[2]});
    const auto items = Times(*short3);
    // The white ground covers the full height although the three rows, and the borders drawn
    // around them, end at y 75.
    EXPECT_EQ(items.front(), Fill(0, 0, 110, 530, kWhite));
    EXPECT_EQ(items[items.size() - 2], Line(109, 0, 109, 75, kBlack));
    EXPECT_EQ(items.back(), Line(0, 75, 109, 75, kBlack));
    auto empty = Chart({"A"}, {});
    EXPECT_TRUE(Of(Times(*empty), PaintKind::Text).empty());
}

// ---------------------------------------------------------------- long charts

TEST(LongChart, OneScreenEqualsTheWalkOverEveryRow) {
    constexpr int kRows = 100000;
    auto c = std::make_unique<mscDraw>();
    c->InitMarginsAndSpacing(kLeftMargin, kTopMargin, kRowHeight, kColumnSpacing);
    for (const char* d : {"A", "B", "C"}) c->AddDevice(d);
    // The four kinds of arrow in turn: two to the right, one to the left over two columns, and a
    // loop.
    const char* ends[][2] = {{"A", "B"}, {"B", "C"}, {"C", "A"}, {"B", "B"}};
    for (int r = 0; r < kRows; ++r) {
        const auto& e = ends[r % 4];
        // Calls of seven rows; every third has no reference, some borrow through the secondary.
        const std::string ref = r % 3 == 0 ? "" : "c" + std::to_string(r / 7);
        // Groups of five and of seven do not line up, so one secondary can belong to two
        // references: row 5 has c0 and row 7 has c1, and both have s1.
        const std::string sec = "s" + std::to_string(r / 5);
        c->AddMessage(e[0], e[1], "m" + std::to_string(r), r % 2 ? "SIP" : "Q931", std::to_string(r), "", ref, "", r,
                      sec);
    }
    c->HighlightMessage(50001);
    // The top of the chart, row 50000 at the top edge, the same 10 px further, the last 20 rows,
    // and the top again, after other parts of the chart have been painted.
    const int64_t tops[] = {0, -1250000, -1250010, -2500000 + 25 * 20, 0};
    std::vector<std::vector<PaintItem>> fast, full;
    std::vector<int64_t> visited;
    for (bool walkAll : {false, true}) {
        // Painting leaves the colours it has given out in the chart. Without this reset the second
        // pass would start with those of the first, and the two could not be compared from an
        // equal start.
        c->protocolReferenceToColorMap.clear();
        c->backgroundColorList = colorSetList();
        for (int64_t top : tops) {
            c->topOffset = top;
            FakeMeasure m;
            Surface body(768, 514, m), times(110, 530, m);
            body.fullWalk = times.fullWalk = walkAll;
            c->DrawDiagram(body);
            c->DrawTimestamps(times);
            (walkAll ? full : fast).push_back(body.items);
            (walkAll ? full : fast).push_back(times.items);
            // Each count covers the body and the timestamps of one screen together. The full walk
            // is left out, as it is meant to visit every row.
            if (!walkAll) visited.push_back(body.rowsVisited + times.rowsVisited);
        }
    }
    ASSERT_EQ(fast.size(), full.size());
    // The lists are compared whole, without Visible, so the short walk must give the same items in
    // the same order, colours included. Body and timestamp lists alternate: an even index is a
    // body.
    for (size_t i = 0; i < fast.size(); ++i) EXPECT_EQ(fast[i], full[i]) << "paint " << i;
    // 514 / 25 is 20 in whole numbers, so each surface may visit 22 rows and both together 44, out
    // of 100000.
    for (int64_t v : visited) EXPECT_LE(v, 2 * (514 / 25 + 2)) << "rows visited";
    // The scrolled screens show their own rows.
    EXPECT_EQ(Of(fast[2], PaintKind::Text).front().text, "m50000");
    // fast[2] is the body of the second offset. Row 50000 is at its top, so the highlighted row
    // 50001 is the second band.
    EXPECT_EQ(Bands(fast[2])[1], kYellow);
}

}  // namespace chart_paint_test
}  // namespace
