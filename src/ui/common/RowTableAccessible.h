// What a screen reader sees of the lean row table: a table with its rows,
// columns, headings and selection, and as its children the headings, by
// which each cell names its column, then the cells. Qt's
// accessibility layer makes tables only for its own table, tree and list
// views; to it the lean table is a bare scroll area. Cells are made when a
// reader asks for one, never ahead: the lists have millions of rows.
#pragma once

struct QMetaObject;

namespace qv::ui {

// Gives every object of `tableClass` (a QAbstractItemView whose rows are
// its model's top-level rows) the table. Installed once per process; later
// calls do nothing.
void InstallRowTableAccessibility(const QMetaObject& tableClass);

}  // namespace qv::ui
