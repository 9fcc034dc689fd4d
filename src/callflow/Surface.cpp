/*
 * Records drawing calls as data instead of painting them. Each call appends one item to `items`,
 * which keeps the drawing order, and copies the colour current at that moment, so a later colour
 * change leaves earlier items as they were.
 */
#include "callflow/Surface.h"

namespace qv::callflow {

void Surface::FillRect(double x, double y, double w, double h) {
    // Fields that a kind does not use keep their defaults, so equal calls give items that compare
    // equal.
    PaintItem& i = items.emplace_back();
    i.kind = PaintKind::FillRect;
    i.color = DrawingColor;
    i.x = x;
    i.y = y;
    i.w = w;
    i.h = h;
}

void Surface::DrawLine(int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
    PaintItem& i = items.emplace_back();
    i.kind = PaintKind::Line;
    i.color = DrawingColor;
    i.x = double(x1);
    i.y = double(y1);
    i.x2 = double(x2);
    i.y2 = double(y2);
}

void Surface::FillTriangle(Point a, Point b, Point c) {
    PaintItem& i = items.emplace_back();
    i.kind = PaintKind::FillTriangle;
    i.color = DrawingColor;
    i.pts = {a, b, c};
}

void Surface::DrawRoundRect(int64_t x, int64_t y, int64_t w, int64_t h, int64_t arcW, int64_t arcH) {
    PaintItem& i = items.emplace_back();
    i.kind = PaintKind::RoundRect;
    i.color = DrawingColor;
    i.x = double(x);
    i.y = double(y);
    i.w = double(w);
    i.h = double(h);
    i.arcW = arcW;
    i.arcH = arcH;
}

// Measures at the current TextSize, which therefore has to be set before the call.
void Surface::DrawText(std::string_view text, double x, double y) { DrawText(text, x, y, TextWidth(text)); }

void Surface::DrawText(std::string_view text, double x, double y, double measuredWidth) {
    PaintItem& i = items.emplace_back();
    i.kind = PaintKind::Text;
    i.color = DrawingColor;
    i.x = x;
    i.y = y;
    // Stored as given, so the caller must have measured it at the TextSize recorded below.
    i.w = measuredWidth;
    i.text = text;
    i.textSize = TextSize;
}

void Surface::PlaceCheckbox(int64_t box, int64_t left, int64_t top) {
    PaintItem& i = items.emplace_back();
    i.kind = PaintKind::PlaceCheckbox;
    i.color = DrawingColor;
    i.x = double(left);
    i.y = double(top);
    i.w = 20;
    i.h = 20;
    i.box = box;
}

}  // namespace qv::callflow
