// What the chart paints, as data. The chart draws onto a Surface exactly as
// onto a canvas (current drawing colour and text size, rectangles, lines,
// polygons, text at a baseline); the Surface records each operation as one
// PaintItem with the colour it was drawn in. A window replays the list with
// its own painter; tests read it directly.
//
// Text is measured through TextMeasure, which the window implements with its
// font and tests with fixed widths.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "callflow/ColorSets.h"

namespace qv::callflow {

class TextMeasure {
public:
    virtual ~TextMeasure() = default;
    // Width of `utf8` in the surface's font; `textSize` 0 is the font's own size.
    virtual double TextWidth(std::string_view utf8, int textSize) = 0;
    // Height of one line of the surface's font at its own size.
    virtual double LineHeight() = 0;
    // Changes whenever the font does, so that cached widths are dropped.
    virtual uint64_t FontKey() const { return 0; }
};

struct Point {
    int64_t x = 0, y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

enum class PaintKind : uint8_t {
    FillRect,       // x, y, w, h
    Line,           // x, y -> x2, y2
    FillTriangle,   // pts
    RoundRect,      // outline: x, y, w, h, corner arcs arcW x arcH
    Text,           // baseline start x, y; textSize (0: default); w = measured width
    PlaceCheckbox,  // column check box `box` at window left x, top y
};

struct PaintItem {
    PaintKind kind = PaintKind::FillRect;
    Rgb color;
    double x = 0, y = 0;
    double x2 = 0, y2 = 0;
    double w = 0, h = 0;
    int64_t arcW = 0, arcH = 0;
    std::array<Point, 3> pts{};
    std::string text;
    int textSize = 0;
    int64_t box = 0;
    friend bool operator==(const PaintItem&, const PaintItem&) = default;
};

class Surface {
public:
    Surface(int64_t width, int64_t height, TextMeasure& measure, Rgb drawingColor = kBlack)
        : DrawingColor(drawingColor), width_(width), height_(height), measure_(&measure) {}

    int64_t Width() const { return width_; }
    int64_t Height() const { return height_; }

    void FillRect(double x, double y, double w, double h);
    void DrawLine(int64_t x1, int64_t y1, int64_t x2, int64_t y2);
    void FillTriangle(Point a, Point b, Point c);
    void DrawRoundRect(int64_t x, int64_t y, int64_t w, int64_t h, int64_t arcW, int64_t arcH);
    void DrawText(std::string_view text, double x, double y);
    // Draws text whose width the caller has just measured.
    void DrawText(std::string_view text, double x, double y, double measuredWidth);
    void PlaceCheckbox(int64_t box, int64_t left, int64_t top);

    double TextWidth(std::string_view text) { return measure_->TextWidth(text, TextSize); }
    double LineHeight() { return measure_->LineHeight(); }
    TextMeasure& Measure() { return *measure_; }

    Rgb DrawingColor;
    int TextSize = 0;

    // The recorded operations, in drawing order.
    std::vector<PaintItem> items;
    // Set by tests: the chart then walks every row and column instead of the
    // ones the scroll offsets put on the surface.
    bool fullWalk = false;
    // Rows and columns the last paint looked at.
    int64_t rowsVisited = 0;
    int64_t columnsVisited = 0;

private:
    int64_t width_, height_;
    TextMeasure* measure_;
};

}  // namespace qv::callflow
