#include "ui/filter_editor/ValueListModel.h"

#include <utility>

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

}  // namespace qv::ui
