#include "ui/common/CellText.h"

#include <QByteArray>

#include "text/Text.h"

namespace qv::ui {

QString CellText(std::string_view utf8) {
    const std::string_view shown = qv::text::CutForCell(utf8);
    return QString::fromUtf8(shown.data(), qsizetype(shown.size()));
}

QString CellText(const QString& whole) {
    // A UTF-16 unit is at most three UTF-8 bytes: most texts need no
    // conversion to be known short enough.
    if (size_t(whole.size()) * 3 <= qv::text::kCellBytes) return whole;
    const QByteArray utf8 = whole.toUtf8();
    if (size_t(utf8.size()) <= qv::text::kCellBytes) return whole;
    return CellText(std::string_view(utf8.constData(), size_t(utf8.size())));
}

}  // namespace qv::ui
