// The lean table the message and call lists use: rows found by arithmetic
// (far rows reachable, clicks and keys land on the right row, a shorter list
// shortens the scroll range) and a paint that draws the selected row.
#include <gtest/gtest.h>

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QImage>
#include <QPointer>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include "ui/common/RowTableView.h"

namespace {
namespace row_table_view_test {

using qv::ui::RowTableView;

namespace {

// Rows made on demand, as the message list's model makes them.
class CountingModel : public QAbstractTableModel {
public:
    explicit CountingModel(int rows) : rows_(rows) {}
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : rows_; }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 3; }
    QVariant data(const QModelIndex& index, int role) const override {
        if (role == Qt::DisplayRole) return QString("r%1c%2").arg(index.row()).arg(index.column());
        if (role == Qt::BackgroundRole) return QColor(Qt::white);
        return {};
    }
    void SetRows(int rows) {
        beginResetModel();
        rows_ = rows;
        endResetModel();
    }

private:
    int rows_;
};

struct Fixture {
    explicit Fixture(int rows) : model(rows) {
        view.setModel(&model);
        view.setSelectionBehavior(QAbstractItemView::SelectRows);
        view.setSelectionMode(QAbstractItemView::SingleSelection);
        view.SetRowHeight(20);
        view.resize(400, 300);
        view.show();
        view.doItemsLayout();
    }
    CountingModel model;
    RowTableView view;
};

bool RowShows(const RowTableView& view, int row) {
    const QRect r = view.visualRect(view.model()->index(row, 0));
    return r.isValid() && view.viewport()->rect().contains(r);
}

}  // namespace

TEST(RowTableView, FarRowsAreReachedAndPositionsAgree) {
    // 50 million rows: a view that kept a record a row would need 600 MB here.
    Fixture f(50'000'000);
    EXPECT_EQ(f.view.horizontalHeader()->count(), 3);
    for (int row : {0, 1, 12'345'678, 49'999'999}) {
        SCOPED_TRACE(row);
        f.view.selectRow(row);
        EXPECT_EQ(f.view.currentIndex().row(), row);
        EXPECT_TRUE(RowShows(f.view, row));
        const QRect cell = f.view.visualRect(f.model.index(row, 1));
        EXPECT_EQ(f.view.indexAt(cell.center()), f.model.index(row, 1));
        EXPECT_EQ(f.view.rowAt(cell.center().y()), row);
        const QModelIndexList selected = f.view.selectionModel()->selectedIndexes();
        EXPECT_EQ(selected.size(), 3) << "the whole row";
        for (const QModelIndex& i : selected) EXPECT_EQ(i.row(), row);
    }
    EXPECT_EQ(f.view.verticalScrollBar()->maximum(),
              50'000'000 * 20 - f.view.viewport()->height());
    f.view.selectRow(0);
    EXPECT_EQ(f.view.rowAt(-1), -1) << "above the first row";
}

TEST(RowTableView, ClicksAndKeysLandOnTheirRow) {
    Fixture f(1000);
    f.view.setFocus();
    const QRect third = f.view.visualRect(f.model.index(2, 2));
    QSignalSpy changed(f.view.selectionModel(), &QItemSelectionModel::selectionChanged);
    QTest::mouseClick(f.view.viewport(), Qt::LeftButton, {}, third.center());
    EXPECT_EQ(f.view.currentIndex().row(), 2);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(f.view.selectionModel()->isRowSelected(2, {}));

    QTest::keyClick(&f.view, Qt::Key_Down);
    EXPECT_EQ(f.view.currentIndex().row(), 3);
    const int page = f.view.viewport()->height() / 20;
    QTest::keyClick(&f.view, Qt::Key_PageDown);
    EXPECT_EQ(f.view.currentIndex().row(), 3 + page);
    QTest::keyClick(&f.view, Qt::Key_End);
    EXPECT_EQ(f.view.currentIndex().row(), 999);
    EXPECT_TRUE(RowShows(f.view, 999));
    QTest::keyClick(&f.view, Qt::Key_Down);
    EXPECT_EQ(f.view.currentIndex().row(), 999) << "stays on the last row";
    QTest::keyClick(&f.view, Qt::Key_Home);
    EXPECT_EQ(f.view.currentIndex().row(), 0);
    EXPECT_EQ(f.view.verticalScrollBar()->value(), 0);
}

TEST(RowTableView, AShorterListShortensTheScrollAndPaintsItsRows) {
    Fixture f(100'000);
    f.view.selectRow(99'999);
    ASSERT_GT(f.view.verticalScrollBar()->value(), 0);
    f.model.SetRows(5);
    f.view.doItemsLayout();
    EXPECT_EQ(f.view.verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(f.view.verticalScrollBar()->value(), 0);
    EXPECT_EQ(f.view.rowAt(5 * 20 + 1), -1) << "below the last row";
    EXPECT_FALSE(f.view.indexAt(QPoint(5, 5 * 20 + 1)).isValid());

    f.view.selectRow(1);
    const QImage shot = f.view.viewport()->grab().toImage();
    const QRect selected = f.view.visualRect(f.model.index(1, 0));
    const QRect plain = f.view.visualRect(f.model.index(3, 0));
    // A pixel right of the text: the selected row has the highlight, the others their background.
    const QPoint inSelected(selected.right() - 2, selected.center().y());
    const QPoint inPlain(plain.right() - 2, plain.center().y());
    EXPECT_NE(shot.pixelColor(inSelected), shot.pixelColor(inPlain));
    EXPECT_EQ(shot.pixelColor(inPlain), QColor(Qt::white));
}

// As the windows make them: the model a child of the view, so that it goes
// when the view has become a plain widget. The heading's signals then must
// not reach the parts of the view that are gone (the sanitizer run of these
// tests reports it).
TEST(RowTableView, GoesWithItsModelAsItsChild) {
    auto* view = new RowTableView;
    auto* model = new CountingModel(100);
    model->setParent(view);
    view->setModel(model);
    view->resize(300, 200);
    view->show();
    view->selectRow(3);
    QPointer<CountingModel> modelAlive = model;
    delete view;
    EXPECT_TRUE(modelAlive.isNull());
}

}  // namespace row_table_view_test
}  // namespace
