/*
 * Presents a list view of one registered class to screen readers as a table: a row of headings if
 * shown, then the cells row by row. Qt asks the factory for an interface; the table it returns
 * makes heading and cell interfaces on demand and keeps their ids by row and column. Those leaves
 * hold only a position and read the view and its model at each call, so they carry no text or
 * state that could age. When the model changes the table drops them all. Selection questions are
 * answered from row spans, not from single cells.
 */
#include "ui/common/RowTableAccessible.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QHeaderView>
#include <QPointer>
#include <QWindow>
#include <algorithm>
#include <climits>
#include <unordered_map>

#include "ui/common/RowCopy.h"

namespace qv::ui {

namespace {

// The class MakeTable answers for, null until it is installed. Only the address is kept, so the
// meta object must live as long as the factory is in use.
const QMetaObject* g_tableClass = nullptr;

// Cells kept for readers at most; past it the ones made so far are let go
// (a reader asks again for what it still needs), so that a reader walking a
// long list does not leave a cell behind for every row it passed.
constexpr size_t kMaxCells = 10000;

// Callers test the result with isValid() and check no ranges themselves, so a position the model
// no longer has must come back invalid.
QModelIndex CellIndex(const QAbstractItemView* view, int row, int column) {
    if (!view || !view->model()) return {};
    return view->model()->index(row, column, view->rootIndex());
}

// The row of headings, when the table shows one; a reader is told of it
// only then, as it is of Qt's own tables.
QHeaderView* ShownHeader(const QAbstractItemView* view) {
    if (!view) return nullptr;
    auto* header = view->findChild<QHeaderView*>(QString(), Qt::FindDirectChildrenOnly);
    // isHidden() is true only for a header hidden on purpose; isVisible() would also fail for one
    // whose window is not on the screen yet. Only the first header found is judged, so a vertical
    // one there counts as no headings.
    return header && header->orientation() == Qt::Horizontal && !header->isHidden() ? header : nullptr;
}

// What a heading and a cell share: a leaf of the list, made on demand and
// owned by the list's cache, which has no object of its own.
class ListLeafAccessible : public QAccessibleInterface {
public:
    explicit ListLeafAccessible(QAbstractItemView* view) : view_(view) {}

    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return view_ ? view_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override {
        // Qt keeps one interface for each object, so every leaf of a view gets the same pointer;
        // indexOfChild compares against it.
        return view_ ? QAccessible::queryAccessibleInterface(view_.data()) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    void setText(QAccessible::Text, const QString&) override {}

protected:
    // Turns null when the view is destroyed, which a reader still holding the leaf may outlast; so
    // each use tests it.
    QPointer<QAbstractItemView> view_;
};

// A column's heading, by which a reader names the column's cells.
class HeaderCellAccessible : public ListLeafAccessible {
public:
    HeaderCellAccessible(QAbstractItemView* view, int column) : ListLeafAccessible(view), column_(column) {}

    bool isValid() const override {
        // ShownHeader gives null for a view that is gone, so view_ is used only after that test
        // has passed.
        return ShownHeader(view_.data()) && view_->model() && column_ < view_->model()->columnCount(view_->rootIndex());
    }

    QString text(QAccessible::Text t) const override {
        if (!isValid()) return {};
        const QAbstractItemModel* model = view_->model();
        if (t == QAccessible::Name) return model->headerData(column_, Qt::Horizontal, Qt::DisplayRole).toString();
        if (t == QAccessible::Description) return model->headerData(column_, Qt::Horizontal, Qt::ToolTipRole).toString();
        return {};
    }
    QRect rect() const override {
        QHeaderView* header = ShownHeader(view_.data());
        // A hidden section has no place on the screen, so it gets an empty rectangle rather than
        // one of width zero.
        if (!header || !isValid() || header->isSectionHidden(column_)) return {};
        // The position is relative to the header's viewport and follows horizontal scrolling, so
        // it is negative for a section that begins left of the view.
        const QPoint at(header->sectionViewportPosition(column_), 0);
        return QRect(header->viewport()->mapToGlobal(at), QSize(header->sectionSize(column_), header->height()));
    }
    QAccessible::Role role() const override { return QAccessible::ColumnHeader; }
    QAccessible::State state() const override {
        QAccessible::State s;
        QHeaderView* header = ShownHeader(view_.data());
        if (!header || !isValid()) {
            s.invalid = true;
            return s;
        }
        const int left = header->sectionViewportPosition(column_);
        // With sections 100 wide, one at -120 ends at -20 and is out of view, while one at -40
        // ends at 60 and still shows in part.
        if (header->isSectionHidden(column_) || left + header->sectionSize(column_) <= 0 ||
            left >= header->viewport()->width()) {
            s.invisible = true;
            s.offscreen = true;
        }
        return s;
    }
    int Column() const { return column_; }

private:
    int column_;
};

// Holds a row and a column, not a model index: after a sort it would speak for whatever row has
// moved to its place, which is why the table drops its cells when the model changes.
class CellAccessible : public ListLeafAccessible, public QAccessibleTableCellInterface {
public:
    CellAccessible(QAbstractItemView* view, int row, int column) : ListLeafAccessible(view), row_(row), column_(column) {}

    bool isValid() const override { return Index().isValid(); }

    QString text(QAccessible::Text t) const override {
        const QModelIndex index = Index();
        if (!index.isValid()) return {};
        if (t == QAccessible::Name) return index.data(Qt::DisplayRole).toString();
        if (t == QAccessible::Description) return index.data(Qt::AccessibleDescriptionRole).toString();
        return {};
    }
    QRect rect() const override {
        const QModelIndex index = Index();
        if (!index.isValid()) return {};
        // The rectangle is in viewport coordinates and is empty for a cell the view does not lay
        // out, such as one in a hidden column.
        const QRect r = view_->visualRect(index);
        return r.isEmpty() ? QRect() : QRect(view_->viewport()->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::Role role() const override { return QAccessible::Cell; }
    QAccessible::State state() const override {
        QAccessible::State s;
        const QModelIndex index = Index();
        if (!index.isValid()) {
            s.invalid = true;
            return s;
        }
        // A null rectangle intersects nothing, so a cell without a place is reported as out of
        // view too.
        if (!view_->visualRect(index).intersects(view_->viewport()->rect())) {
            s.invisible = true;
            s.offscreen = true;
        }
        s.focusable = true;
        // The current cell counts as focused only while the view has the keyboard, the same
        // condition focusChild uses.
        s.focused = view_->hasFocus() && view_->currentIndex() == index;
        const auto mode = view_->selectionMode();
        s.selectable = mode != QAbstractItemView::NoSelection;
        s.multiSelectable = mode == QAbstractItemView::MultiSelection;
        // The accessibility state has no flag for contiguous selection, so it is told as extended.
        s.extSelectable = mode == QAbstractItemView::ExtendedSelection || mode == QAbstractItemView::ContiguousSelection;
        s.selected = isSelected();
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType t) override {
        // The cast must be spelled out: the caller gets a bare void*, and this base lies at
        // another address in the object than the QAccessibleInterface one.
        return t == QAccessible::TableCellInterface ? static_cast<QAccessibleTableCellInterface*>(this) : nullptr;
    }

    bool isSelected() const override {
        const QModelIndex index = Index();
        return index.isValid() && view_->selectionModel() && view_->selectionModel()->isSelected(index);
    }
    QList<QAccessibleInterface*> columnHeaderCells() const override;
    QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return column_; }
    int rowIndex() const override { return row_; }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface* table() const override { return parent(); }

private:
    QModelIndex Index() const { return CellIndex(view_.data(), row_, column_); }

    int row_;
    int column_;
};

// The interface of the view itself. It gives a cell both by its flat number among the children and
// by row and column, and both ways end in the same cache, so a reader meets one interface for one
// cell.
class TableAccessible : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    explicit TableAccessible(QAbstractItemView* view) : QAccessibleWidget(view, QAccessible::Table) {}
    // The cells are registered with Qt, which would keep them after the table is gone.
    ~TableAccessible() override { DropCells(); }

    // ---- the table as an object among the window's ----
    // As in Qt's own tables: the headings first, then the cells row by row.
    int childCount() const override {
        // Worked out in 64 bits and capped: 800,000,000 rows of 3 columns make 2,400,000,000
        // cells, more than an int holds.
        return int(std::min<int64_t>((int64_t(rowCount()) + HeaderRows()) * columnCount(), INT_MAX));
    }
    QAccessibleInterface* child(int index) const override {
        const int columns = columnCount();
        if (index < 0 || columns == 0) return nullptr;
        // With 4 columns and headings shown, child 2 gives row 2 / 4 - 1 = -1, the heading of
        // column 2; child 9 gives row 9 / 4 - 1 = 1, column 9 % 4 = 1.
        const int row = index / columns - HeaderRows();
        return row < 0 ? HeaderCell(index % columns) : cellAt(row, index % columns);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        // Turns away null and leaves of other tables, so the role test below sees only what this
        // table made; there a column heading is always a HeaderCellAccessible, which the
        // static_cast relies on.
        if (!child || child->parent() != this) return -1;
        if (child->role() == QAccessible::ColumnHeader)
            return static_cast<const HeaderCellAccessible*>(child)->Column();
        auto* cell = const_cast<QAccessibleInterface*>(child)->tableCellInterface();
        if (!cell) return -1;
        // The reverse of child(): row 1, column 1 of 4 columns under headings gives (1 + 1) * 4 +
        // 1 = 9.
        const int64_t index = (int64_t(cell->rowIndex()) + HeaderRows()) * columnCount() + cell->columnIndex();
        // Past INT_MAX there is no child number to give, just as childCount stops there.
        return index <= INT_MAX ? int(index) : -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        QAbstractItemView* view = View();
        if (!view) return nullptr;
        if (QHeaderView* header = ShownHeader(view)) {
            // The header has a viewport of its own, apart from the one the cells are drawn in, so
            // the point is mapped and tested there first.
            const QPoint at = header->viewport()->mapFromGlobal(QPoint(x, y));
            if (header->viewport()->rect().contains(at)) {
                const int column = header->logicalIndexAt(at);
                // A point to the right of the last heading belongs to no column and gives -1.
                return column < 0 ? nullptr : HeaderCell(column);
            }
        }
        const QModelIndex index = view->indexAt(view->viewport()->mapFromGlobal(QPoint(x, y)));
        return index.isValid() ? cellAt(index.row(), index.column()) : nullptr;
    }
    QAccessibleInterface* focusChild() const override {
        QAbstractItemView* view = View();
        if (!view || !view->hasFocus() || !view->currentIndex().isValid()) return nullptr;
        return cellAt(view->currentIndex().row(), view->currentIndex().column());
    }
    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::TableInterface) return static_cast<QAccessibleTableInterface*>(this);
        // Other kinds of interface, such as actions, stay the widget's own to answer.
        return QAccessibleWidget::interface_cast(t);
    }

    // ---- the table ----
    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    QAccessibleInterface* cellAt(int row, int column) const override {
        QAbstractItemView* view = View();
        // Asked of the model before the cache, so a position that is no longer there gives null
        // even if a cell was kept for it.
        if (!CellIndex(view, row, column).isValid()) return nullptr;
        return Kept(row, column, [&] { return new CellAccessible(view, row, column); });
    }
    // The heading of a column, while the table shows its headings.
    QAccessibleInterface* HeaderCell(int column) const {
        QAbstractItemView* view = View();
        // Tested on each ask: once the headings are hidden, a heading kept from before is no
        // longer handed out.
        if (!ShownHeader(view) || column < 0 || column >= columnCount()) return nullptr;
        return Kept(-1, column, [&] { return new HeaderCellAccessible(view, column); });
    }
    QString columnDescription(int column) const override {
        QAbstractItemView* view = View();
        if (!view || !view->model()) return {};
        return view->model()->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
    }
    QString rowDescription(int) const override { return {}; }
    int columnCount() const override {
        QAbstractItemView* view = View();
        return view && view->model() ? view->model()->columnCount(view->rootIndex()) : 0;
    }
    int rowCount() const override {
        QAbstractItemView* view = View();
        return view && view->model() ? view->model()->rowCount(view->rootIndex()) : 0;
    }

    // The lists select whole rows: a column counts as selected when every row is.
    int selectedCellCount() const override {
        // Multiplied in 64 bits for the same reason as in childCount.
        return int(std::min<int64_t>(int64_t(selectedRowCount()) * columnCount(), INT_MAX));
    }
    QList<QAccessibleInterface*> selectedCells() const override {
        // Bounded like the cells kept: a reader does not get a million at once.
        QList<QAccessibleInterface*> out;
        const int columns = columnCount();
        for (const auto& [top, bottom] : Spans()) {
            for (int row = top; row <= bottom; ++row) {
                for (int column = 0; column < columns; ++column) {
                    if (size_t(out.size()) >= kMaxCells / 2) return out;
                    if (QAccessibleInterface* cell = cellAt(row, column)) out << cell;
                }
            }
        }
        return out;
    }
    int selectedColumnCount() const override { return int(selectedColumns().size()); }
    int selectedRowCount() const override {
        int64_t rows = 0;
        // Both ends belong to the span: (3, 5) counts as 5 - 3 + 1 = 3 rows.
        for (const auto& [top, bottom] : Spans()) rows += bottom - top + 1;
        return int(std::min<int64_t>(rows, INT_MAX));
    }
    QList<int> selectedColumns() const override {
        QList<int> out;
        const int rows = rowCount();
        const auto spans = Spans();
        // Spans neither overlap nor touch, so a full selection is exactly one span: (0, 9) for 10
        // rows. Then every column counts as selected, otherwise none does. An empty table has no
        // selected columns.
        if (rows == 0 || spans.size() != 1 || spans[0].first != 0 || spans[0].second != rows - 1) return out;
        for (int column = 0; column < columnCount(); ++column) out << column;
        return out;
    }
    QList<int> selectedRows() const override {
        QList<int> out;
        for (const auto& [top, bottom] : Spans())
            for (int row = top; row <= bottom; ++row) out << row;
        return out;
    }
    bool isColumnSelected(int column) const override { return selectedColumns().contains(column); }
    bool isRowSelected(int row) const override {
        for (const auto& [top, bottom] : Spans())
            if (row >= top && row <= bottom) return true;
        return false;
    }
    bool selectRow(int row) override { return SelectRow(row, true); }
    // Refused, because selecting a single column has no meaning in a list that selects whole rows.
    bool selectColumn(int) override { return false; }
    bool unselectRow(int row) override { return SelectRow(row, false); }
    bool unselectColumn(int) override { return false; }
    // Kept cells are known by position, and rows may have moved, so all are let go and made again
    // when asked for.
    void modelChange(QAccessibleTableModelChangeEvent*) override { DropCells(); }

private:
    // object() is null once the view is destroyed, so callers must expect null here.
    QAbstractItemView* View() const { return qobject_cast<QAbstractItemView*>(object()); }
    int HeaderRows() const { return ShownHeader(View()) ? 1 : 0; }
    // The one interface of a cell (row -1: a heading), made on the first ask.
    template <class Make>
    QAccessibleInterface* Kept(int row, int column, Make make) const {
        // The row fills the upper 32 bits, the column the lower: row 2, column 3 gives
        // 0x0000000200000003. Through quint32 a heading's row -1 becomes 0xFFFFFFFF, which no real
        // row reaches, as an int ends at 0x7FFFFFFF.
        const quint64 key = (quint64(quint32(row)) << 32) | quint32(column);
        if (auto it = cells_.find(key); it != cells_.end()) return QAccessible::accessibleInterface(it->second);
        // Cleared before the new cell is made, so that the one returned here is not caught by it.
        if (cells_.size() >= kMaxCells) DropCells();
        QAccessibleInterface* cell = make();
        // Registering hands the cell to Qt, which owns it from then on; only the id is kept, and
        // DropCells deletes by it.
        cells_.emplace(key, QAccessible::registerAccessibleInterface(cell));
        return cell;
    }
    std::vector<std::pair<int, int>> Spans() const {
        QAbstractItemView* view = View();
        return view ? SelectedRowSpans(*view) : std::vector<std::pair<int, int>>{};
    }
    bool SelectRow(int row, bool select) {
        QAbstractItemView* view = View();
        const QModelIndex index = CellIndex(view, row, 0);
        if (!index.isValid() || !view->selectionModel() || view->selectionMode() == QAbstractItemView::NoSelection)
            return false;
        // Rows widens the selection from the cell in column 0 to the whole row.
        QItemSelectionModel::SelectionFlags flags = QItemSelectionModel::Rows;
        // A selection model does not know the view's mode, so the one-row rule is kept here:
        // without the clearing, a second selectRow would leave two rows selected. Deselecting
        // touches only the given row in each mode.
        if (!select) flags |= QItemSelectionModel::Deselect;
        else if (view->selectionMode() == QAbstractItemView::SingleSelection) flags |= QItemSelectionModel::ClearAndSelect;
        else flags |= QItemSelectionModel::Select;
        view->selectionModel()->select(index, flags);
        return true;
    }
    // Const because Kept, called from const queries, has to make room; cells_ is mutable for that.
    void DropCells() const {
        for (const auto& [key, id] : cells_) QAccessible::deleteAccessibleInterface(id);
        cells_.clear();
    }

    mutable std::unordered_map<quint64, QAccessible::Id> cells_;
};

// Stands after TableAccessible because it needs that class complete. The parent is null once the
// view is gone, and the cast then gives null and the list is empty, as it is when no headings are
// shown.
QList<QAccessibleInterface*> CellAccessible::columnHeaderCells() const {
    auto* table = dynamic_cast<TableAccessible*>(parent());
    QAccessibleInterface* heading = table ? table->HeaderCell(column_) : nullptr;
    return heading ? QList<QAccessibleInterface*>{heading} : QList<QAccessibleInterface*>{};
}

QAccessibleInterface* MakeTable(const QString& className, QObject* object) {
    // Qt asks with the object's own class name and then with those of its base classes until a
    // factory answers, so views derived from the registered class get the table too.
    if (!g_tableClass || className != QLatin1String(g_tableClass->className())) return nullptr;
    auto* view = qobject_cast<QAbstractItemView*>(object);
    return view ? new TableAccessible(view) : nullptr;
}

}  // namespace

void InstallRowTableAccessibility(const QMetaObject& tableClass) {
    // The first call decides: a later one, even with another class, changes nothing, and the
    // factory is installed only once.
    if (g_tableClass) return;
    g_tableClass = &tableClass;
    QAccessible::installFactory(&MakeTable);
}

}  // namespace qv::ui
