// A table of rows that all have one height, for lists of hundreds of
// thousands of messages or calls. Qt's table view keeps a record for every
// row in its row header (about 12 bytes a row: 8 MB for a capture of 700,000
// messages, rebuilt at every new list) although these lists never size,
// hide or move a row. This view finds a row by arithmetic instead and keeps
// nothing per row; only its columns have a header. Screen readers see it as a
// table (RowTableAccessible.h).
#pragma once

#include <QAbstractItemView>
#include <vector>

class QHeaderView;

namespace qv::ui {

class RowTableView : public QAbstractItemView {
    Q_OBJECT
public:
    explicit RowTableView(QWidget* parent = nullptr);
    // Cuts the heading's links to the view first: the heading outlives the
    // view's own parts while the widget destroys its children.
    ~RowTableView() override;

    void setModel(QAbstractItemModel* model) override;
    void setSelectionModel(QItemSelectionModel* selectionModel) override;

    // The column headings (sizes, order, sort indicator).
    QHeaderView* horizontalHeader() const { return header_; }
    // Every row's height in pixels, grid line included.
    int RowHeight() const { return rowHeight_; }
    void SetRowHeight(int pixels);
    void SetShowGrid(bool show);
    // The columns share the list's width in these proportions, kept as the
    // list is resized, until the user drags a column's edge; from then on
    // every column keeps the width the user left it.
    void ShareWidth(std::vector<double> weights);
    bool UserSizedColumns() const { return userSizedColumns_; }

    // Makes the row current and selects it whole.
    void selectRow(int row);
    // Down was pressed in a field above the list: the list takes the focus
    // with a row chosen, the selected one, or else the first.
    void FocusFromField();
    // The row at a height in the viewport, or -1 below the last row.
    int rowAt(int y) const;
    // The logical column at a position in the viewport, or -1.
    int columnAt(int x) const;

    QRect visualRect(const QModelIndex& index) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint& point) const override;

protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex&) const override { return false; }
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags flags) override;
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;
    void paintEvent(QPaintEvent* event) override;
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;
    // A resize of the rows' area (the list's, or a scroll bar coming or
    // going) shares the width again.
    bool viewportEvent(QEvent* event) override;
    void rowsInserted(const QModelIndex& parent, int start, int end) override;
    // Copy and Select All take whole rows (see RowCopy.h).
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    int RowCount() const;
    int ColumnCount() const;
    // Scroll bar ranges from the row count and the columns' width; safe to
    // call before a delayed layout has run (a scroll needs the new range).
    void UpdateScrollRanges();
    void PaintGrid(QPainter& painter, int firstRow, int lastRow) const;
    int VisibleRows() const;
    void ApplyShares();
    void NoteColumnResized(int logicalIndex);

    QHeaderView* header_ = nullptr;
    int rowHeight_ = 20;
    bool showGrid_ = true;
    bool laying_ = false;
    QMetaObject::Connection rowsRemoved_;  // to the shown model
    std::vector<QMetaObject::Connection> headerLinks_;
    std::vector<double> shares_;
    bool userSizedColumns_ = false;
    bool sharingWidth_ = false;  // the resizes are the view's own
};

}  // namespace qv::ui
