/*
 * Measures chart text with Qt font metrics and replays a list of paint items through a QPainter.
 * Both sides get their fonts from the same FontAt rule, so text is drawn in the font it was
 * measured in when the replay is given the measure used for layout. Items are drawn in list order,
 * so later ones cover earlier ones.
 */
#include "ui/call_flow/ChartPainter.h"

#include <QApplication>
#include <QHash>
#include <QPainter>
#include <QPolygon>

namespace qv::ui {

using qv::callflow::PaintItem;
using qv::callflow::PaintKind;

QFont ChartFont() {
    QFont f = QApplication::font();
    f.setPixelSize(12);
    return f;
}

QtTextMeasure::QtTextMeasure(const QFont& font) : font_(font), metrics_(font), sized_(font) {
    // Adding 1 turns a hash of 0 into 1, distinct from the field's initial 0.
    key_ = static_cast<uint64_t>(qHash(font.key())) + 1;
}

QFont QtTextMeasure::FontAt(int textSize) const {
    if (textSize <= 0) return font_;
    QFont f = font_;
    f.setPixelSize(textSize);
    return f;
}

double QtTextMeasure::TextWidth(std::string_view utf8, int textSize) {
    const QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    if (textSize <= 0) return metrics_.horizontalAdvance(text);
    // Only the last positive size is cached: sizes 10, 10, 14, 10 build metrics three times.
    if (sizedAt_ != textSize) {
        sized_ = QFontMetricsF(FontAt(textSize));
        sizedAt_ = textSize;
    }
    return sized_.horizontalAdvance(text);
}

void ReplayPaintList(QPainter& p, const std::vector<PaintItem>& items, const QtTextMeasure& measure) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    // Starts at -1, not 0, because size 0 must still replace the painter's own font.
    int currentSize = -1;
    for (const PaintItem& i : items) {
        const QColor color(i.color.r, i.color.g, i.color.b);
        switch (i.kind) {
            case PaintKind::FillRect:
                if (i.w > 0 && i.h > 0) p.fillRect(QRectF(i.x, i.y, i.w, i.h), color);
                break;
            case PaintKind::Line:
                // Width 0 is a cosmetic pen, one pixel wide under any painter scaling.
                p.setPen(QPen(color, 0));
                p.drawLine(QLine(int(i.x), int(i.y), int(i.x2), int(i.y2)));
                break;
            case PaintKind::FillTriangle: {
                QPolygon tri;
                for (const auto& pt : i.pts) tri << QPoint(int(pt.x), int(pt.y));
                p.setPen(Qt::NoPen);
                p.setBrush(color);
                p.drawPolygon(tri);
                p.setBrush(Qt::NoBrush);
                break;
            }
            case PaintKind::RoundRect:
                p.setPen(QPen(color, 0));
                p.setBrush(Qt::NoBrush);
                // Qt takes corner radii, so an arcW of 10 becomes 5.
                p.drawRoundedRect(QRectF(i.x, i.y, i.w, i.h), double(i.arcW) / 2.0, double(i.arcH) / 2.0);
                break;
            case PaintKind::Text:
                if (i.textSize != currentSize) {
                    p.setFont(measure.FontAt(i.textSize));
                    currentSize = i.textSize;
                }
                p.setPen(color);
                // The point is the left end of the baseline, not the text's top corner.
                p.drawText(QPointF(i.x, i.y), QString::fromUtf8(i.text.data(), static_cast<qsizetype>(i.text.size())));
                break;
            case PaintKind::PlaceCheckbox:
                break;
        }
    }
    p.restore();
}

}  // namespace qv::ui
