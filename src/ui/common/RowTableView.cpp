/*
 * Shows a model's top-level rows as a table whose rows all have one height, so a row's place is
 * worked out as row times height and nothing is stored per row. Column places, widths and order
 * live in a horizontal heading widget, and the vertical scroll bar holds the offset in pixels.
 * Painting, hit testing, selecting and scrolling all start from those two, with row positions
 * multiplied out in 64 bits before they are narrowed to int. A change in row count, row height,
 * column width or viewport size has to reach UpdateScrollRanges, or the bars keep limits that no
 * longer fit the content.
 */
#include "ui/common/RowTableView.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <algorithm>
#include <climits>

#include "ui/common/RowCopy.h"
#include "ui/common/RowTableAccessible.h"

namespace qv::ui {

namespace {

// Narrows a 64-bit pixel position to int. Stopping at half the int range leaves headroom for
// callers that go on to add a height or width to the result.
int ClampToInt(int64_t v) { return int(std::clamp<int64_t>(v, INT_MIN / 2, INT_MAX / 2)); }

}  // namespace

RowTableView::RowTableView(QWidget* parent) : QAbstractItemView(parent), header_(new QHeaderView(Qt::Horizontal, this)) {
    InstallRowTableAccessibility(staticMetaObject);
    header_->setSectionsClickable(true);
    // Highlighted sections draw their headings bold whenever a row is
    // selected (every column of it is), and bold headings no longer fit.
    header_->setHighlightSections(false);
    // Both bars count pixels, not items: verticalOffset, rowAt and scrollTo use the bar values
    // directly as pixel distances.
    setHorizontalScrollMode(ScrollPerPixel);
    setVerticalScrollMode(ScrollPerPixel);
    // The links are kept so that the destructor can cut them by hand.
    headerLinks_ = {
        connect(header_, &QHeaderView::sectionResized, this,
                [this](int logicalIndex) {
                    NoteColumnResized(logicalIndex);
                    UpdateScrollRanges();
                    viewport()->update();
                }),
        connect(header_, &QHeaderView::sectionMoved, this, [this] { viewport()->update(); }),
        connect(header_, &QHeaderView::sectionCountChanged, this,
                [this] {
                    // Weights may be set before there are any columns; they take effect here, once
                    // the heading has sections to size.
                    ApplyShares();
                    updateGeometries();
                }),
        connect(header_, &QHeaderView::geometriesChanged, this, [this] { updateGeometries(); }),
    };
}

// Weights are relative and need not add up to 1. Calling this again drops any widths the user had
// set, because it clears userSizedColumns_ before sharing.
void RowTableView::ShareWidth(std::vector<double> weights) {
    shares_ = std::move(weights);
    userSizedColumns_ = false;
    ApplyShares();
}

// Splits the viewport width by weight: weights 1 and 3 in 400 pixels give 100 and 300. Fractions
// are cut off, so three equal weights in 100 pixels give 33 each and leave one over. Does nothing
// once the user has sized a column, or when the weights add up to zero, which would be a division
// by zero.
void RowTableView::ApplyShares() {
    if (shares_.empty() || userSizedColumns_) return;
    double total = 0;
    for (double w : shares_) total += w;
    if (total <= 0) return;
    // resizeSection signals sectionResized at once, which runs NoteColumnResized. Without this
    // flag our own sizing would count as the user's and sharing would stop after the first time.
    const QScopedValueRollback<bool> sharing(sharingWidth_, true);
    const int width = viewport()->width();
    for (size_t c = 0; c < shares_.size() && int(c) < header_->count(); ++c)
        header_->resizeSection(int(c), static_cast<int>(width * shares_[c] / total));
}

void RowTableView::NoteColumnResized(int logicalIndex) {
    if (sharingWidth_ || shares_.empty()) return;
    // A last column that stretches takes what the others leave: its size
    // follows theirs and the list's, never the user's hand.
    if (header_->stretchLastSection() && header_->visualIndex(logicalIndex) == header_->count() - 1) return;
    userSizedColumns_ = true;
}

bool RowTableView::viewportEvent(QEvent* event) {
    const bool handled = QAbstractItemView::viewportEvent(event);
    // Runs after the base class has dealt with the resize, so the shares are taken from the
    // viewport's new width.
    if (event->type() == QEvent::Resize) ApplyShares();
    return handled;
}

RowTableView::~RowTableView() {
    // The model and the heading go with the widget's children, after this
    // object has become a plain widget; what they signal then must not reach
    // the parts of the view that are gone.
    for (const QMetaObject::Connection& link : headerLinks_) disconnect(link);
    disconnect(rowsRemoved_);
}

void RowTableView::setModel(QAbstractItemModel* model) {
    if (model == this->model()) return;
    disconnect(rowsRemoved_);
    // The heading gets the model first. The base setModel makes a new selection model and passes
    // it to setSelectionModel, which hands it to the heading too, and a Qt view refuses a
    // selection model that works on a different model from its own.
    header_->setModel(model);
    QAbstractItemView::setModel(model);
    if (model) {
        // The base view lays out again after a reset; rows that go need the
        // scroll range shortened at once, before anything scrolls to a row.
        rowsRemoved_ = connect(model, &QAbstractItemModel::rowsRemoved, this, [this] {
            UpdateScrollRanges();
            viewport()->update();
        });
    }
}

void RowTableView::setSelectionModel(QItemSelectionModel* selectionModel) {
    header_->setSelectionModel(selectionModel);
    QAbstractItemView::setSelectionModel(selectionModel);
}

void RowTableView::SetRowHeight(int pixels) {
    // The height is a divisor in rowAt, VisibleRows, setSelection and paintEvent, so it must never
    // be zero.
    rowHeight_ = std::max(1, pixels);
    UpdateScrollRanges();
    viewport()->update();
}

void RowTableView::SetShowGrid(bool show) {
    showGrid_ = show;
    viewport()->update();
}

int RowTableView::RowCount() const { return model() ? model()->rowCount(rootIndex()) : 0; }

int RowTableView::ColumnCount() const { return model() ? model()->columnCount(rootIndex()) : 0; }

// Counts whole rows only: 605 pixels at 20 a row give 30. The minimum of one keeps Page Up and
// Page Down moving in a very low window.
int RowTableView::VisibleRows() const { return std::max(1, viewport()->height() / rowHeight_); }

void RowTableView::selectRow(int row) {
    if (!model() || !selectionModel() || row < 0 || row >= RowCount()) return;
    // Takes the column at the leading edge of what is shown, so that making the cell current need
    // not scroll the list sideways. columnAt gives -1 where there is no column, which becomes 0.
    const int column = std::max(0, columnAt(isRightToLeft() ? viewport()->width() - 1 : 0));
    const QModelIndex index = model()->index(row, column, rootIndex());
    // Current first, as a click makes it: whoever hears of the new selection
    // finds the current row already moved.
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    // The row alone, whatever keys are held: code chooses it, not a click.
    selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// Moves the keyboard into the list. An existing selection is kept and only its current row brought
// into view; with none, the first row is selected so that the arrow keys have a place to start.
void RowTableView::FocusFromField() {
    setFocus(Qt::TabFocusReason);
    if (!selectionModel() || RowCount() == 0) return;
    if (selectionModel()->hasSelection()) {
        if (currentIndex().isValid()) scrollTo(currentIndex());
        return;
    }
    selectRow(0);
    // Names column 0, whereas selectRow takes whichever column is in view, so a list scrolled
    // sideways comes back to that column.
    scrollTo(model()->index(0, 0, rootIndex()));
}

int RowTableView::rowAt(int y) const {
    const int64_t content = int64_t(y) + verticalOffset();
    // Must come before the division, which rounds toward zero: -5 / 20 is 0 and would pass for the
    // first row.
    if (content < 0) return -1;
    const int64_t row = content / rowHeight_;
    // Space below the last row gives -1. So does a view without a model, since RowCount is then 0;
    // indexAt relies on this to return before it uses the model.
    return row < RowCount() ? int(row) : -1;
}

int RowTableView::columnAt(int x) const { return header_->logicalIndexAt(x); }

QRect RowTableView::visualRect(const QModelIndex& index) const {
    if (!index.isValid() || index.model() != model() || index.parent() != rootIndex()) return {};
    const int gridSize = showGrid_ ? 1 : 0;
    // With rows of 20 pixels and an offset of 50, row 3 starts at y = 10. When the grid is shown
    // the cell is 19 high and leaves y = 29 to the line that PaintGrid draws.
    const int y = ClampToInt(int64_t(index.row()) * rowHeight_ - verticalOffset());
    return QRect(header_->sectionViewportPosition(index.column()), y, header_->sectionSize(index.column()) - gridSize,
                 rowHeight_ - gridSize);
}

QModelIndex RowTableView::indexAt(const QPoint& point) const {
    const int row = rowAt(point.y());
    const int column = columnAt(point.x());
    if (row < 0 || column < 0) return {};
    return model()->index(row, column, rootIndex());
}

void RowTableView::scrollTo(const QModelIndex& index, ScrollHint hint) {
    if (!index.isValid() || index.model() != model() || index.parent() != rootIndex()) return;
    // A scroll bar cuts values to its range, so the range must first match the present row count,
    // or a row just added at the end could not be reached.
    UpdateScrollRanges();
    const int64_t rowTop = int64_t(index.row()) * rowHeight_;
    const int64_t top = verticalOffset();
    const int64_t view = viewport()->height();
    int64_t value = top;
    switch (hint) {
        case PositionAtTop: value = rowTop; break;
        // May come out negative, as for row 0, or go past the end in the other cases; the bar's
        // range corrects it.
        case PositionAtBottom: value = rowTop + rowHeight_ - view; break;
        case PositionAtCenter: value = rowTop - (view - rowHeight_) / 2; break;
        case EnsureVisible:
            if (rowTop < top) value = rowTop;
            else if (rowTop + rowHeight_ > top + view) value = rowTop + rowHeight_ - view;
            break;
    }
    verticalScrollBar()->setValue(ClampToInt(value));

    const int left = header_->sectionPosition(index.column());
    const int width = header_->sectionSize(index.column());
    const int shown = horizontalScrollBar()->value();
    const int viewWidth = viewport()->width();
    if (left < shown) horizontalScrollBar()->setValue(left);
    else if (left + width > shown + viewWidth) horizontalScrollBar()->setValue(std::min(left, left + width - viewWidth));
}

QModelIndex RowTableView::moveCursor(CursorAction action, Qt::KeyboardModifiers) {
    const int rows = RowCount();
    const int columns = ColumnCount();
    if (rows == 0 || columns == 0) return {};
    const QModelIndex current = currentIndex();
    if (!current.isValid()) return model()->index(0, 0, rootIndex());
    int row = current.row();
    int column = current.column();
    switch (action) {
        case MoveUp:
        case MovePrevious: --row; break;
        case MoveDown:
        case MoveNext: ++row; break;
        case MovePageUp: row -= VisibleRows(); break;
        case MovePageDown: row += VisibleRows(); break;
        case MoveHome: row = 0; break;
        case MoveEnd: row = rows - 1; break;
        case MoveLeft: --column; break;
        case MoveRight: ++column; break;
    }
    // Clamping makes moves past an edge stop there: from row 8 of 10, a page of 5 gives 13, which
    // becomes 9. With no model both counts are 0 and the method has already returned.
    return model()->index(std::clamp(row, 0, rows - 1), std::clamp(column, 0, columns - 1), rootIndex());
}

// Read from the heading, not the bar; scrollContentsBy and updateGeometries keep the two equal.
int RowTableView::horizontalOffset() const { return header_->offset(); }

int RowTableView::verticalOffset() const { return verticalScrollBar()->value(); }

void RowTableView::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags flags) {
    if (!model() || !selectionModel()) return;
    const QRect r = rect.normalized();
    const int rows = RowCount();
    const int64_t offset = verticalOffset();
    const int64_t top = std::max<int64_t>(0, (int64_t(r.top()) + offset) / rowHeight_);
    const int64_t bottom = std::min<int64_t>(rows - 1, (int64_t(r.bottom()) + offset) / rowHeight_);
    int left = columnAt(r.left());
    int right = columnAt(r.right());
    if (left < 0) left = 0;
    if (right < 0) right = ColumnCount() - 1;
    // Columns can be dragged into another order, so the one at the left edge may have the higher
    // logical number, while a selection range needs the lower first.
    if (left > right) std::swap(left, right);
    if (selectionBehavior() == SelectRows) {
        left = 0;
        right = ColumnCount() - 1;
    }
    // The rectangle touches no row or there are no columns. The test on r.bottom() is needed
    // because a bottom slightly above row 0, such as -5, also divides to row 0. The empty
    // selection is still sent with its flags, so a click on blank space can clear what was
    // selected.
    if (rows == 0 || top > bottom || int64_t(r.bottom()) + offset < 0 || right < 0) {
        selectionModel()->select(QItemSelection(), flags);
        return;
    }
    const QItemSelection selection(model()->index(int(top), left, rootIndex()),
                                   model()->index(int(bottom), right, rootIndex()));
    selectionModel()->select(selection, flags);
}

// Gives one rectangle per range, not one per cell, so selecting millions of rows costs no more
// here than selecting two.
QRegion RowTableView::visualRegionForSelection(const QItemSelection& selection) const {
    QRegion region;
    const int64_t offset = verticalOffset();
    const int64_t view = viewport()->height();
    for (const QItemSelectionRange& range : selection) {
        if (!range.isValid() || range.parent() != rootIndex()) continue;
        // Cutting to the viewport drops ranges out of sight and keeps both ends small enough for
        // the int casts below.
        const int64_t y0 = std::max<int64_t>(0, int64_t(range.top()) * rowHeight_ - offset);
        const int64_t y1 = std::min<int64_t>(view, int64_t(range.bottom() + 1) * rowHeight_ - offset);
        if (y1 <= y0) continue;
        int x0 = INT_MAX;
        int x1 = INT_MIN;
        // Every column is looked at because moved columns need not lie side by side in logical
        // order; the rectangle runs from the leftmost to the rightmost.
        for (int c = range.left(); c <= range.right(); ++c) {
            if (header_->isSectionHidden(c)) continue;
            const int x = header_->sectionViewportPosition(c);
            x0 = std::min(x0, x);
            x1 = std::max(x1, x + header_->sectionSize(c));
        }
        if (x1 > x0) region += QRect(x0, int(y0), x1 - x0, int(y1 - y0));
    }
    return region;
}

void RowTableView::paintEvent(QPaintEvent* event) {
    const int rows = RowCount();
    if (rows == 0) return;
    QPainter painter(viewport());
    const QRect area = event->rect();
    const int64_t offset = verticalOffset();
    // Only rows that touch the exposed area are painted: y 0 to 599 at offset 50 with 20-pixel
    // rows gives rows 2 to 32. The clamp keeps the indexes valid when the area reaches below the
    // last row.
    const int first = int(std::clamp<int64_t>((area.top() + offset) / rowHeight_, 0, rows - 1));
    const int last = int(std::clamp<int64_t>((area.bottom() + offset) / rowHeight_, 0, rows - 1));

    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const QStyle::State state = option.state;
    const QModelIndex current = currentIndex();
    const bool focus = hasFocus() && current.isValid();
    const QItemSelectionModel* selection = selectionModel();
    const int gridSize = showGrid_ ? 1 : 0;
    for (int row = first; row <= last; ++row) {
        const int y = int(int64_t(row) * rowHeight_ - offset);
        for (int visual = 0; visual < header_->count(); ++visual) {
            const int column = header_->logicalIndex(visual);
            if (header_->isSectionHidden(column)) continue;
            const int x = header_->sectionViewportPosition(column);
            const int width = header_->sectionSize(column);
            if (x + width <= area.left() || x > area.right()) continue;
            const QModelIndex index = model()->index(row, column, rootIndex());
            option.rect = QRect(x, y, width - gridSize, rowHeight_ - gridSize);
            // One option object serves all cells, so the state is reset for each; otherwise
            // selection or focus would carry over to the next cell.
            option.state = state;
            if (selection && selection->isSelected(index)) option.state |= QStyle::State_Selected;
            if (focus && index == current) option.state |= QStyle::State_HasFocus;
            const QPalette::ColorGroup group = !(option.state & QStyle::State_Enabled) ? QPalette::Disabled
                                               : (option.state & QStyle::State_Active) ? QPalette::Normal
                                                                                       : QPalette::Inactive;
            option.palette.setCurrentColorGroup(group);
            itemDelegateForIndex(index)->paint(&painter, option, index);
        }
    }
    // Drawn last, in the pixel that each cell's rectangle left free at its right and bottom.
    if (showGrid_) PaintGrid(painter, first, last);
}

void RowTableView::PaintGrid(QPainter& painter, int firstRow, int lastRow) const {
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const int hint = style()->styleHint(QStyle::SH_Table_GridLineColor, &option, this);
    // The style hint carries a colour packed in an int. A pen of width 0 draws one-pixel lines at
    // any scale.
    painter.setPen(QPen(QColor::fromRgba(static_cast<QRgb>(hint)), 0));
    const int64_t offset = verticalOffset();
    const int top = int(int64_t(firstRow) * rowHeight_ - offset);
    const int bottom = int(int64_t(lastRow + 1) * rowHeight_ - offset) - 1;
    int left = INT_MAX;
    int right = INT_MIN;
    for (int visual = 0; visual < header_->count(); ++visual) {
        const int column = header_->logicalIndex(visual);
        if (header_->isSectionHidden(column)) continue;
        const int x = header_->sectionViewportPosition(column);
        const int end = x + header_->sectionSize(column) - 1;
        left = std::min(left, x);
        right = std::max(right, end);
        painter.drawLine(end, top, end, bottom);
    }
    // No column is visible, so left and right still hold their starting values.
    if (left > right) return;
    for (int row = firstRow; row <= lastRow; ++row) {
        const int y = int(int64_t(row + 1) * rowHeight_ - offset) - 1;
        painter.drawLine(left, y, right, y);
    }
}

void RowTableView::UpdateScrollRanges() {
    const int view = viewport()->height();
    const int64_t content = int64_t(RowCount()) * rowHeight_;
    QScrollBar* v = verticalScrollBar();
    v->setSingleStep(rowHeight_);
    v->setPageStep(std::max(rowHeight_, view));
    // The largest value puts the last row at the bottom: 1000 rows of 20 pixels in a 600-pixel
    // view give 19400. If the content shrinks, the bar pulls its value back into range by itself.
    v->setRange(0, ClampToInt(std::max<int64_t>(0, content - view)));

    const int width = viewport()->width();
    QScrollBar* h = horizontalScrollBar();
    h->setSingleStep(20);
    h->setPageStep(std::max(1, width));
    h->setRange(0, std::max(0, header_->length() - width));
}

void RowTableView::updateGeometries() {
    // The margins below resize the viewport, which lands here again.
    if (laying_) return;
    const QScopedValueRollback<bool> guard(laying_, true);
    const int height =
        header_->isHidden() ? 0 : qBound(header_->minimumHeight(), header_->sizeHint().height(), header_->maximumHeight());
    setViewportMargins(0, height, 0, 0);
    // Read only after the margins are set, since they move the viewport; the heading then fills
    // the strip they opened above it, with the same left edge and width, so x means the same in
    // both.
    const QRect geometry = viewport()->geometry();
    header_->setGeometry(geometry.left(), geometry.top() - height, geometry.width(), height);
    UpdateScrollRanges();
    header_->setOffset(horizontalScrollBar()->value());
    QAbstractItemView::updateGeometries();
}

void RowTableView::scrollContentsBy(int dx, int dy) {
    // The heading is a separate widget beside the viewport and has to be moved along with the
    // cells.
    if (dx != 0) header_->setOffset(horizontalScrollBar()->value());
    QAbstractItemView::scrollContentsBy(dx, dy);
}

void RowTableView::keyPressEvent(QKeyEvent* event) {
    // Qt's own copy takes the current cell alone, and its select-all leaves a
    // one-row list as it was; these lists copy and select whole rows.
    if (event == QKeySequence::Copy) {
        CopySelectedRows(*this);
        event->accept();
        return;
    }
    if (event == QKeySequence::SelectAll) {
        SelectAllRows(*this);
        event->accept();
        return;
    }
    QAbstractItemView::keyPressEvent(event);
}

void RowTableView::focusInEvent(QFocusEvent* event) {
    // Noted before the base class runs, because that call may itself set a current cell.
    const bool hadCurrent = currentIndex().isValid();
    QAbstractItemView::focusInEvent(event);
    // Qt makes the first cell current when the focus comes in: with no row
    // selected a frame would sit on that cell, and the first Down would skip
    // the first row. Nothing is current until a row is chosen.
    if (!hadCurrent && currentIndex().isValid() && selectionModel() && !selectionModel()->hasSelection())
        selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
}

void RowTableView::rowsInserted(const QModelIndex& parent, int start, int end) {
    QAbstractItemView::rowsInserted(parent, start, end);
    // Rows added under another parent are not shown in this list and change nothing here. Removal
    // is handled by the connection made in setModel.
    if (parent == rootIndex()) {
        UpdateScrollRanges();
        viewport()->update();
    }
}

}  // namespace qv::ui
