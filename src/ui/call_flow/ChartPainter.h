// The Qt side of chart painting: text measured in a canvas's font, and the
// replay of a chart's paint list with a QPainter.
#pragma once

#include <QFont>
#include <QFontMetricsF>
#include <vector>

#include "callflow/Surface.h"

class QPainter;

namespace qv::ui {

class QtTextMeasure : public qv::callflow::TextMeasure {
public:
    explicit QtTextMeasure(const QFont& font);
    double TextWidth(std::string_view utf8, int textSize) override;
    double LineHeight() override { return metrics_.height(); }
    uint64_t FontKey() const override { return key_; }
    const QFont& Font() const { return font_; }
    // The font for a text size (0: the font itself).
    QFont FontAt(int textSize) const;

private:
    QFont font_;
    QFontMetricsF metrics_;
    int sizedAt_ = -1;
    QFontMetricsF sized_;
    uint64_t key_ = 0;
};

// Draws every item but the check-box placements, which the window carries out.
void ReplayPaintList(QPainter& painter, const std::vector<qv::callflow::PaintItem>& items,
                     const QtTextMeasure& measure);

// The font the chart canvases draw in.
QFont ChartFont();

}  // namespace qv::ui
