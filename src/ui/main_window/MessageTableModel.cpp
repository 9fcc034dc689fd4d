/*
 * Serves a message list to a table view as rows of eight text columns, without copying or
 * reordering the messages. Three pieces of state carry the view: the list, a row order that says
 * how rows map to 1-based list positions, and a reverse map built on demand. Painting goes from
 * row to position to message, then builds the one cell asked for. Sorting replaces just the row
 * order, and a new list puts it back to list order.
 */
#include "ui/main_window/MessageTableModel.h"

#include <algorithm>

#include "app/App.h"
#include "app/MessageExport.h"
#include "app/Preferences.h"
#include "decoders/q931/Q931Message.h"
#include "model/MessageSort.h"
#include "ui/common/CellText.h"

using qv::q931::IsAbnormalQ931;

namespace qv::ui {

void MessageTableModel::SetList(std::shared_ptr<const MessageList> list) {
    beginResetModel();
    list_ = std::move(list);
    order_ = qv::app::RowOrder{list_ ? list_->GetNumMessages() : 0, false, false, nullptr};
    // Swapping with an empty vector gives the memory back, which clear() would not. The map
    // belongs to the old list and must not outlive it.
    std::vector<int64_t>().swap(rowOf_);
    endResetModel();
}

// Gives the 0-based row in ascending time order; a caller showing descending order flips it.
// Without a byTime vector the list order is the time order. Otherwise byTime is inverted once and
// kept: {2, 3, 1} gives {-1, 2, 0, 1}, so position 3 is row 1. The position must lie in 1..n, as
// it is not checked here.
int64_t MessageTableModel::TimeRowOfPosition(int64_t position) const {
    if (!order_.byTime) return position - 1;
    if (rowOf_.empty()) {
        const std::vector<int64_t>& byTime = *order_.byTime;
        rowOf_.assign(byTime.size() + 1, -1);
        for (size_t r = 0; r < byTime.size(); ++r) rowOf_[size_t(byTime[r])] = int64_t(r);
    }
    return rowOf_[size_t(position)];
}

MessagePtr MessageTableModel::MessageAtRow(int row) const {
    if (!list_) return nullptr;
    int64_t pos = PositionOfRow(row);
    if (pos < 1 || pos > list_->GetNumMessages()) return nullptr;
    return list_->GetMessageN(pos);
}

int MessageTableModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid() || !list_) return 0;
    // Qt counts rows in int, so a larger 64-bit count is capped rather than wrapped.
    return static_cast<int>(std::min<int64_t>(order_.rows, INT32_MAX));
}

int MessageTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 8; }

QVariant MessageTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    switch (role) {
        case Qt::DisplayRole:
        case kCopyTextRole: {
            MessagePtr m = MessageAtRow(index.row());
            if (!m) return {};
            // Only the cell asked for: a painted row asks once per visible column.
            const std::string t = qv::app::BuildMessageCell(*m, size_t(index.column()));
            if (role == Qt::DisplayRole) return CellText(t);
            return QString::fromUtf8(t.data(), static_cast<qsizetype>(t.size()));
        }
        case Qt::BackgroundRole:
            return index.row() % 2 == 0 ? EvenRowColor() : OddRowColor();
        case Qt::ForegroundRole: {
            MessagePtr m = MessageAtRow(index.row());
            // RowDelegate compares this colour with AbnormalTextColor() to keep the row's text
            // colour while selected, so both must use the same value.
            if (m && IsAbnormalQ931(*m)) return AbnormalTextColor();
            return QColor(0, 0, 0);
        }
        default:
            return {};
    }
}

QVariant MessageTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < 8) {
        const auto h = qv::app::kListHeadings[static_cast<size_t>(section)];
        return QString::fromUtf8(h.data(), static_cast<int>(h.size()));
    }
    return {};
}

void MessageTableModel::sort(int column, Qt::SortOrder order) {
    if (column != 0 || !list_) return;
    const int64_t n = order_.rows;
    bool byGmt = true;
    if (app::PreferencesModule::Preferences) {
        byGmt = app::PreferencesModule::Preferences->GetBool("SortWithTimezone", true);
    }
    const bool descending = order == Qt::DescendingOrder;
    const bool sameOrder = order_.sorted && byGmt == byGmt_;
    if (sameOrder && descending == order_.descending) return;
    // A new time order only where the rows do not follow one by this clock
    // yet; the other direction of one they follow is the same rows read
    // from the other end.
    std::shared_ptr<const std::vector<int64_t>> byTime = order_.byTime;
    if (!sameOrder) {
        std::vector<int64_t> positions = PositionsByTime(*list_, byGmt, app::TheApp().LoadPool());
        // No positions means the list already runs in time order, which a null byTime stands for.
        byTime = positions.empty() ? nullptr : std::make_shared<const std::vector<int64_t>>(std::move(positions));
    }
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Selection and current row follow their messages, not their row numbers.
    const QModelIndexList before = persistentIndexList();
    std::vector<int64_t> positions;
    positions.reserve(size_t(before.size()));
    // Must run before order_ is replaced, since rows are translated through the old order.
    for (const QModelIndex& i : before) positions.push_back(PositionOfRow(i.row()));
    // A change of direction alone keeps the map, because it holds ascending rows.
    if (!sameOrder) std::vector<int64_t>().swap(rowOf_);
    order_ = qv::app::RowOrder{n, true, descending, std::move(byTime)};
    byGmt_ = byGmt;
    QModelIndexList after;
    after.reserve(before.size());
    for (int i = 0; i < before.size(); ++i) {
        const int64_t p = positions[size_t(i)];
        const int64_t timeRow = (p >= 1 && p <= n) ? TimeRowOfPosition(p) : -1;
        // With n = 5, time row 1 is shown at row 3 when descending.
        const int64_t row = timeRow < 0 ? -1 : descending ? n - 1 - timeRow : timeRow;
        after.push_back(row >= 0 ? index(int(row), before[i].column()) : QModelIndex());
    }
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

RowTextSource::Maker MessageTableModel::RowsTextMaker(std::vector<std::pair<int, int>> spans,
                                                      std::vector<int> columns) const {
    // The pool is taken here, on the window's thread, which makes it.
    return [list = list_, order = order_, spans = std::move(spans), columns = std::move(columns),
            pool = &app::TheApp().LoadPool()](const std::atomic<bool>& stop, const qv::app::TextRoom& room) {
        if (list) qv::app::WriteRowsText(*list, order, spans, columns, *pool, stop, room);
    };
}

}  // namespace qv::ui
