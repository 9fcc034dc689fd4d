#include "ui/common/RowCopy.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <algorithm>
#include <utility>
#include <vector>

#include "app/menus/MenuModel.h"

namespace qv::ui {

namespace {

// The columns in the order they are shown, hidden ones left out.
std::vector<int> ShownColumns(const QAbstractItemView& view) {
    const int count = view.model()->columnCount(view.rootIndex());
    const QHeaderView* header = ColumnHeading(view);
    if (header && header->count() != count) header = nullptr;
    std::vector<int> out;
    for (int visual = 0; visual < count; ++visual) {
        const int column = header ? header->logicalIndex(visual) : visual;
        if (header && header->isSectionHidden(column)) continue;
        out.push_back(column);
    }
    return out;
}

bool AllowsManyRows(const QAbstractItemView& view) {
    const auto mode = view.selectionMode();
    return mode == QAbstractItemView::ExtendedSelection || mode == QAbstractItemView::MultiSelection ||
           mode == QAbstractItemView::ContiguousSelection;
}

}  // namespace

const QHeaderView* ColumnHeading(const QAbstractItemView& view) {
    const QHeaderView* header = nullptr;
    for (const QHeaderView* h : view.findChildren<QHeaderView*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (h->orientation() == Qt::Horizontal) header = h;
    }
    return header;
}

std::vector<std::pair<int, int>> SelectedRowSpans(const QAbstractItemView& view) {
    std::vector<std::pair<int, int>> ranges;
    const QItemSelectionModel* selection = view.selectionModel();
    if (!selection) return ranges;
    for (const QItemSelectionRange& r : selection->selection()) {
        if (r.isValid() && r.parent() == view.rootIndex()) ranges.emplace_back(r.top(), r.bottom());
    }
    std::sort(ranges.begin(), ranges.end());
    std::vector<std::pair<int, int>> spans;
    for (const auto& [top, bottom] : ranges) {
        if (!spans.empty() && top <= spans.back().second + 1) spans.back().second = std::max(spans.back().second, bottom);
        else spans.emplace_back(top, bottom);
    }
    return spans;
}

QAbstractItemView* ListControl(QWidget* w) {
    if (!w) return nullptr;
    if (auto* view = qobject_cast<QAbstractItemView*>(w)) return view;
    auto* owner = qobject_cast<QAbstractItemView*>(w->parentWidget());
    return owner && owner->viewport() == w ? owner : nullptr;
}

bool ListServesEditItem(const QAbstractItemView& view, std::string_view itemName) {
    if (qv::menus::SameItemName(itemName, "EditCopy")) return true;
    return qv::menus::SameItemName(itemName, "EditSelectAll") && AllowsManyRows(view);
}

QString SelectedRowsText(const QAbstractItemView& view) {
    const QAbstractItemModel* model = view.model();
    if (!model) return {};
    const std::vector<int> columns = ShownColumns(view);
    QString text;
    bool first = true;
    for (const auto& [top, bottom] : SelectedRowSpans(view)) {
        for (int row = top; row <= bottom; ++row) {
            if (!first) text += '\n';
            first = false;
            bool firstCell = true;
            for (int column : columns) {
                if (!firstCell) text += '\t';
                firstCell = false;
                const QModelIndex index = model->index(row, column, view.rootIndex());
                QVariant cell = model->data(index, kCopyTextRole);
                if (!cell.isValid()) cell = model->data(index, Qt::DisplayRole);
                text += cell.toString();
            }
        }
    }
    return text;
}

bool CopySelectedRows(const QAbstractItemView& view) {
    if (!view.selectionModel() || !view.selectionModel()->hasSelection()) return false;
    QApplication::clipboard()->setText(SelectedRowsText(view));
    return true;
}

void SelectAllRows(QAbstractItemView& view) {
    QAbstractItemModel* model = view.model();
    QItemSelectionModel* selection = view.selectionModel();
    if (!model || !selection || !AllowsManyRows(view)) return;
    const int rows = model->rowCount(view.rootIndex());
    const int columns = model->columnCount(view.rootIndex());
    if (rows <= 0 || columns <= 0) return;
    // One range, however many rows.
    const QItemSelection all(model->index(0, 0, view.rootIndex()), model->index(rows - 1, columns - 1, view.rootIndex()));
    selection->select(all, QItemSelectionModel::ClearAndSelect);
}

}  // namespace qv::ui
