// The displayed list as a table: row r shows the message at position r + 1
// of the list, or, after a sort by the Timestamp heading, the message the
// sort put there. Cells are produced on demand; no item exists per row.
//
// A list comes in time order (the load sorts it, a filter keeps its order),
// so the heading's sort is as a rule the list itself, or the list read from
// its end: a press turns a million rows over without touching a message.
// Only a list out of order by the sort's time (the preference chose the
// other clock since the load) is sorted, once; the other direction then
// reads that order from its end too.
#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <memory>
#include <vector>

#include "app/RowTexts.h"
#include "model/MessageList.h"
#include "ui/common/RowCopy.h"

namespace qv::ui {

class MessageTableModel : public QAbstractTableModel, public RowTextSource {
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
    bool IsTimeSorted() const { return order_.sorted; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    // A cell shows the head of a long text (see CellText); kCopyTextRole
    // gives it whole.
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    // Only the Timestamp column sorts, by the messages' time: equal times in
    // list order ascending, and descending exactly the other way round.
    void sort(int column, Qt::SortOrder order) override;

    // The 1-based list position a row shows; 0 outside the rows.
    int64_t PositionOfRow(int row) const { return order_.PositionOf(row); }

    // The rows' text for Copy, written on the load's workers from the list
    // and the order shown now.
    Maker RowsTextMaker(std::vector<std::pair<int, int>> spans, std::vector<int> columns) const override;

private:
    // The row a position takes in the time order (before it is turned over).
    int64_t TimeRowOfPosition(int64_t position) const;

    std::shared_ptr<const MessageList> list_;
    qv::app::RowOrder order_;
    bool byGmt_ = true;  // the time the heading's sort went by
    // Position -> time row, made when first needed after a sort.
    mutable std::vector<int64_t> rowOf_;
};

}  // namespace qv::ui
