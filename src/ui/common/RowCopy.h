// Copy and Select All in a list: whole rows, in list order, each row's cells
// in the order the columns are shown, separated by tabs. Selections are read
// by ranges: after Select All a list of every selected row of a big trace
// would be millions long.
#pragma once

#include <Qt>
#include <string_view>
#include <utility>
#include <vector>

class QAbstractItemView;
class QHeaderView;
class QString;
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

// The rows that hold a selected cell, one line each, without a final line end.
QString SelectedRowsText(const QAbstractItemView& view);
// Puts them on the clipboard; false (clipboard unchanged) when none is selected.
bool CopySelectedRows(const QAbstractItemView& view);
// Selects every row (the current row stays); nothing in a one-row-at-a-time list.
void SelectAllRows(QAbstractItemView& view);

}  // namespace qv::ui
