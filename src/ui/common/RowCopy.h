// Copy and Select All in a list: whole rows, in list order, each row's cells
// in the order the columns are shown, separated by tabs. Selections are read
// by ranges: after Select All a list of every selected row of a big trace
// would be millions long.
#pragma once

#include <QByteArray>
#include <Qt>
#include <string_view>
#include <utility>
#include <vector>

#include "app/RowTexts.h"

class QAbstractItemView;
class QHeaderView;
class QWidget;

namespace qv::ui {

// The role a model may answer with a cell's whole text where what it shows
// is cut short (the raw trace viewer's long lines); the display text else.
inline constexpr int kCopyTextRole = Qt::UserRole + 0x51;

// The column headings of a table (a heading it keeps as a child of its own);
// null for a list without one.
const QHeaderView* ColumnHeading(const QAbstractItemView& view);
// The rows that hold a selected cell, as sorted spans (first, last) that
// neither overlap nor touch.
std::vector<std::pair<int, int>> SelectedRowSpans(const QAbstractItemView& view);

// The list `w` is (or is the viewport of); null for anything else.
QAbstractItemView* ListControl(QWidget* w);
// True for the edit items a focused list carries out: Copy, and Select All
// where more than one row can be selected.
bool ListServesEditItem(const QAbstractItemView& view, std::string_view itemName);

// A model whose rows' text can be made apart from it, on other threads:
// the message list of a big trace, whose Select All + Copy would otherwise
// hold the window while a million rows are written.
class RowTextSource {
public:
    virtual ~RowTextSource() = default;
    // Something that writes the text of the rows `spans` (sorted, apart),
    // each row's cells `columns` in that order, in UTF-8, as Copy gives
    // them, into the room it is given. It keeps what it needs of the model
    // as the model is now, and runs on the load's pool whatever the model
    // does meanwhile; it may give up early once `stop` is set.
    using Maker = qv::app::TextWriting::Writer;
    virtual Maker RowsTextMaker(std::vector<std::pair<int, int>> spans, std::vector<int> columns) const = 0;
};

// Puts the rows that hold a selected cell on the clipboard, one line each,
// without a final line end; false (clipboard unchanged) when none is
// selected. The clipboard holds the text in UTF-8; a RowTextSource's rows
// are written after this returns, and whoever asks the clipboard for them
// first waits for them; a writing that fails says why in a box.
bool CopySelectedRows(const QAbstractItemView& view);
// Waits for the copies still being written: a load is starting, and what it
// hands over may write the messages they read.
void SettleRowCopies();
// Selects every row (the current row stays); nothing in a one-row-at-a-time list.
void SelectAllRows(QAbstractItemView& view);

}  // namespace qv::ui
