/*
 * Serves a list of strings as rows, cut by CellText for display and whole for editing, and leads a
 * cut head back to its whole value by scanning those strings.
 */
#include "ui/filter_editor/ValueListModel.h"

#include <utility>

#include "text/Text.h"
#include "ui/common/CellText.h"

namespace qv::ui {

void ValueListModel::SetValues(QStringList values) {
    beginResetModel();
    values_ = std::move(values);
    endResetModel();
}

int ValueListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(values_.size()); }

QVariant ValueListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= values_.size()) return {};
    switch (role) {
        case Qt::DisplayRole: return CellText(values_[index.row()]);
        case Qt::EditRole: return values_[index.row()];
        default: return {};
    }
}

std::optional<QString> ValueListModel::ValueShownAs(const QString& head) const {
    // A head is a cell's bytes, less at most the three of a character the
    // cut would have split.
    constexpr qsizetype kCell = qsizetype(qv::text::kCellBytes);
    // One UTF-16 unit becomes one to three bytes of UTF-8, so the length alone rules out many
    // texts before any conversion.
    if (head.size() * 3 < kCell - 3 || head.size() > kCell) return std::nullopt;
    const qsizetype bytes = head.toUtf8().size();
    if (bytes < kCell - 3 || bytes > kCell) return std::nullopt;
    for (const QString& value : values_) {
        // The cheap tests come first, sparing CellText for real candidates; of several values with
        // the same head, the first in list order wins.
        if (value.size() > head.size() && value.startsWith(head) && CellText(value) == head) return value;
    }
    return std::nullopt;
}

}  // namespace qv::ui
