// The displayed list as a table: row r shows the message at position r + 1
// of the list, or, after a sort by the Timestamp heading, the message the
// sort put there. Cells are produced on demand; no item exists per row.
#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <memory>
#include <vector>

#include "model/MessageList.h"

namespace qv::ui {

class MessageTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static QColor EvenRowColor() { return QColor(240, 240, 240); }
    static QColor OddRowColor() { return QColor(255, 255, 255); }
    static QColor SelectedRowColor() { return QColor(61, 128, 223); }
    static QColor AbnormalTextColor() { return QColor(255, 0, 0); }

    using QAbstractTableModel::QAbstractTableModel;

    // Shows a new list (rows in list order); null shows nothing.
    void SetList(std::shared_ptr<const MessageList> list);
    const std::shared_ptr<const MessageList>& List() const { return list_; }

    // The message of a row; null outside the rows.
    MessagePtr MessageAtRow(int row) const;
    // True while rows follow a sort by the Timestamp heading.
    bool IsTimeSorted() const { return !order_.empty(); }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    // Only the Timestamp column sorts, by the messages' time (stable).
    void sort(int column, Qt::SortOrder order) override;

    // The 1-based list position a row shows; 0 outside the rows.
    int64_t PositionOfRow(int row) const;

private:

    std::shared_ptr<const MessageList> list_;
    std::vector<int64_t> order_;  // row -> 1-based position; empty: identity
};

}  // namespace qv::ui
