#include "ui/main_window/MessageTableModel.h"

#include <algorithm>

#include "app/Preferences.h"
#include "decoders/q931/Q931Message.h"
#include "ui/main_window/RowTexts.h"

using qv::q931::IsAbnormalQ931;

namespace qv::ui {

void MessageTableModel::SetList(std::shared_ptr<const MessageList> list) {
    beginResetModel();
    list_ = std::move(list);
    order_.clear();
    endResetModel();
}

int64_t MessageTableModel::PositionOfRow(int row) const {
    if (row < 0) return 0;
    if (!order_.empty()) return static_cast<size_t>(row) < order_.size() ? order_[static_cast<size_t>(row)] : 0;
    return static_cast<int64_t>(row) + 1;
}

MessagePtr MessageTableModel::MessageAtRow(int row) const {
    if (!list_) return nullptr;
    int64_t pos = PositionOfRow(row);
    if (pos < 1 || pos > list_->GetNumMessages()) return nullptr;
    return list_->GetMessageN(pos);
}

int MessageTableModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid() || !list_) return 0;
    return static_cast<int>(std::min<int64_t>(list_->GetNumMessages(), INT32_MAX));
}

int MessageTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 8; }

QVariant MessageTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    switch (role) {
        case Qt::DisplayRole: {
            MessagePtr m = MessageAtRow(index.row());
            if (!m) return {};
            // Only the cell asked for: a painted row asks once per visible column.
            const std::string t = MessageCellText(*m, index.column());
            return QString::fromUtf8(t.data(), static_cast<int>(t.size()));
        }
        case Qt::BackgroundRole:
            return index.row() % 2 == 0 ? EvenRowColor() : OddRowColor();
        case Qt::ForegroundRole: {
            MessagePtr m = MessageAtRow(index.row());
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
    const int64_t n = list_->GetNumMessages();
    bool byGmt = true;
    if (app::PreferencesModule::Preferences) {
        byGmt = app::PreferencesModule::Preferences->GetBool("SortWithTimezone", true);
    }
    std::vector<std::pair<int64_t, int64_t>> keyed;  // (time, position)
    keyed.reserve(static_cast<size_t>(n));
    for (int64_t pos = 1; pos <= n; ++pos) {
        MessagePtr m = list_->GetMessageN(pos);
        int64_t t = m ? (byGmt ? m->GetEpochTimestampGMT() : m->GetEpochTimestamp()) : 0;
        keyed.emplace_back(t, pos);
    }
    if (order == Qt::AscendingOrder) {
        std::stable_sort(keyed.begin(), keyed.end(), [](auto& a, auto& b) { return a.first < b.first; });
    } else {
        std::stable_sort(keyed.begin(), keyed.end(), [](auto& a, auto& b) { return a.first > b.first; });
    }
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Selection and current row follow their messages, not their row numbers.
    const QModelIndexList before = persistentIndexList();
    std::vector<int64_t> positions;
    positions.reserve(static_cast<size_t>(before.size()));
    for (const QModelIndex& i : before) positions.push_back(PositionOfRow(i.row()));
    order_.clear();
    order_.reserve(keyed.size());
    for (auto& k : keyed) order_.push_back(k.second);
    std::vector<int> rowOfPosition(static_cast<size_t>(n) + 1, -1);
    for (size_t r = 0; r < order_.size(); ++r) rowOfPosition[static_cast<size_t>(order_[r])] = static_cast<int>(r);
    QModelIndexList after;
    for (int i = 0; i < before.size(); ++i) {
        int64_t p = positions[static_cast<size_t>(i)];
        int row = (p >= 1 && p <= n) ? rowOfPosition[static_cast<size_t>(p)] : -1;
        after.push_back(row >= 0 ? index(row, before[i].column()) : QModelIndex());
    }
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

}  // namespace qv::ui
