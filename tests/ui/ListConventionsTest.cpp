// The conventions every list keeps, driven as a user would: Copy and Select
// All take whole rows, columns sized wider than a list are reached by its
// scroll bar, a selected row leaves the headings as they are, no
// focus frame sits on a cell nobody chose, Down from a search field lands on
// a row, and a screen reader finds the rows and columns of the lean table.
#include <gtest/gtest.h>

#include <QAbstractTableModel>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTableWidget>
#include <QTest>

#include "TableGestures.h"
#include "TestUiHost.h"
#include "app/App.h"
#include "ui/application/WindowRegistry.h"
#include "ui/auxiliary/DeviceAliasWindow.h"
#include "ui/call_list/CallListWindow.h"
#include "ui/cdr_detail/CdrDetailWindow.h"
#include "ui/common/QtMenus.h"
#include "ui/common/RowTableView.h"
#include "ui/diagnostics/DebugLog.h"
#include "ui/filter_editor/FilterDataViewWindow.h"
#include "ui/main_window/LumetraWindow.h"
#include "ui/main_window/MessageTableModel.h"

namespace {
namespace list_conventions_test {

using namespace qv::ui;
using qv::app::TheApp;
using qv::filtering::Criterion;

namespace {

const QString kFixtures = QString(QV_FIXTURE_DIR);
// The message list tests load this trace and need at least three rows from it.
const QString kTrace = kFixtures + "/callmanager/sdl-cluster.txt";
const QString kCdrFile = kFixtures + "/cdr/cdr_calls.csv";

// What Copy should give for the rows: each row's cells by tabs, rows by line ends.
QString RowsText(const QAbstractItemView& view, const std::vector<int>& rows) {
    const QAbstractItemModel& model = *view.model();
    QStringList lines;
    for (int r : rows) {
        QStringList cells;
        // The cells are read from the model in its own column order, as the text they display. For
        // rows {1, 2} of a two-column model this gives "a\tb\nc\td", with no line end after the
        // last row.
        for (int c = 0; c < model.columnCount(); ++c) cells << model.index(r, c).data().toString();
        lines << cells.join('\t');
    }
    return lines.join('\n');
}

// Counts from the view's model, so a list without rows gives an empty vector, for which RowsText
// returns an empty string.
std::vector<int> AllRows(const QAbstractItemView& view) {
    std::vector<int> rows;
    for (int r = 0; r < view.model()->rowCount(); ++r) rows.push_back(r);
    return rows;
}

// Becoming active is asynchronous, and keyboard focus depends on it, so the helper waits before a
// test sends keys. A window that fails to become active is recorded as a failure, but the test
// goes on.
void Activate(QWidget* window) {
    window->show();
    window->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window));
}

// Remembers whether any cell was painted with a focus frame.
class FocusWatch : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // A view sets this state for its current cell only while it has the focus, so a test must
        // give it the focus before it trusts a false `framed`.
        if (option.state & QStyle::State_HasFocus) framed = true;
        QStyledItemDelegate::paint(p, option, index);
    }
    // Mutable because paint() is const. It is not reset, so it covers every paint since the
    // delegate was made.
    mutable bool framed = false;
};

// Hidden sheets are left out. The result is a separate vector, so a caller may delete the sheets
// while looping over it without disturbing the list it walks.
std::vector<CdrDetailWindow*> Sheets() {
    std::vector<CdrDetailWindow*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* s = qobject_cast<CdrDetailWindow*>(w); s && s->isVisible()) out.push_back(s);
    return out;
}

class ListConventionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui = std::make_shared<uitest::TestUi>();
        windows = uitest::FreshWindows(ui);
    }
    void TearDown() override {
        // Sheets a test left open are top-level windows that Sheets() would find again in the next
        // test, so they go before the registry does.
        for (CdrDetailWindow* s : Sheets()) delete s;
        windows.reset();
    }
    LumetraWindow& Open(const QStringList& files) {
        // The first argument takes the place of the program's own path, and the files follow it.
        // Assigning the list afresh drops what an earlier call put there.
        TheApp().cliArgs = {"/opt/quorvane/quorvane"};
        for (const QString& f : files) TheApp().cliArgs.push_back(f.toStdString());
        LumetraWindow& w = windows->Main();
        Activate(&w);
        // The window is shown and active before the arguments are handled. The tests read the rows
        // straight after this returns, so they rely on the load being finished by then.
        w.ProcessCliArgs();
        return w;
    }
    CallListWindow& Calls() {
        CallListWindow& c = windows->Calls();
        c.ImportCdrFiles({std::filesystem::path(kCdrFile.toStdString())});
        // Three rows let a test use rows 1 and 2. This is an EXPECT because an ASSERT returns
        // without a value, which a function returning a reference cannot do.
        EXPECT_GE(c.ListModel()->rowCount(), 3);
        Activate(&c);
        return c;
    }

    std::shared_ptr<uitest::TestUi> ui;
    std::unique_ptr<WindowRegistry> windows;
};

}  // namespace

TEST_F(ListConventionsTest, CopyAndSelectAllTakeWholeRowsInEveryList) {
    LumetraWindow& w = Open({kTrace});
    CallListWindow& calls = Calls();
    DebugLog& log = ui->Log();
    // Nothing here writes to the log directly, so its rows have to come from what ran before this
    // line.
    ASSERT_GE(log.DebugLogList()->model()->rowCount(), 3);
    struct List {
        const char* name;
        QWidget* window;
        QAbstractItemView* view;
        QtMenuBar* bar;
    };
    const List lists[] = {
        {"message list", &w, w.ListBox1(), w.MenuBar1()},
        {"call list", &calls, calls.CallListBox(), calls.MenuBar()},
        {"debug log", &log, log.DebugLogList(), log.findChild<QtMenuBar*>()},
    };
    for (const List& l : lists) {
        SCOPED_TRACE(l.name);
        ASSERT_NE(l.bar, nullptr);
        ASSERT_GE(l.view->model()->rowCount(), 3);
        Activate(l.window);
        l.view->setFocus();
        // Rows 1 and 2: a click and a shift-click.
        QTest::mouseClick(l.view->viewport(), Qt::LeftButton, {}, l.view->visualRect(l.view->model()->index(1, 0)).center());
        // The shift-click extends the selection from the row clicked before, so rows 1 and 2 are
        // selected and row 0 is not.
        QTest::mouseClick(l.view->viewport(), Qt::LeftButton, Qt::ShiftModifier,
                          l.view->visualRect(l.view->model()->index(2, 0)).center());
        // The menu is not opened here, so its items are asked to update before their enabled state
        // is read.
        l.bar->RefreshEnabled();
        EXPECT_TRUE(l.bar->Action("EditCopy")->isEnabled());
        EXPECT_TRUE(l.bar->Action("EditSelectAll")->isEnabled());

        QGuiApplication::clipboard()->setText("before");
        QTest::keyClick(l.view, Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), RowsText(*l.view, {1, 2}));
        // Both ways of copying should give the same text, so the clipboard is overwritten in
        // between. Otherwise a menu item that did nothing would pass on what Ctrl+C had left.
        QGuiApplication::clipboard()->setText("before");
        l.bar->Pick("EditCopy");
        EXPECT_EQ(QGuiApplication::clipboard()->text(), RowsText(*l.view, {1, 2}));

        QTest::keyClick(l.view, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(l.view, Qt::Key_C, Qt::ControlModifier);
        // The clipboard still held rows 1 and 2, and the list has at least three rows, so this
        // text can only match if both keys worked.
        EXPECT_EQ(QGuiApplication::clipboard()->text(), RowsText(*l.view, AllRows(*l.view)));
        // Drops what Ctrl+A selected, so that the menu's Select All starts from nothing.
        l.view->clearSelection();
        l.bar->Pick("EditSelectAll");
        l.bar->Pick("EditCopy");
        EXPECT_EQ(QGuiApplication::clipboard()->text(), RowsText(*l.view, AllRows(*l.view)));
    }
}

TEST_F(ListConventionsTest, ASelectedRowLeavesTheHeadingsAsTheyWereDrawn) {
    LumetraWindow& w = Open({kTrace});
    QHeaderView* header = w.ListBox1()->horizontalHeader();
    w.ListBox1()->clearSelection();
    // Taken with nothing selected, as the reference. A Qt header can draw the headings of selected
    // cells differently, in bold for instance, and comparing the pixels catches that.
    const QImage plain = header->grab().toImage();
    w.ListBox1()->selectRow(1);
    EXPECT_EQ(header->grab().toImage(), plain);
}

// After a load nothing is chosen: no frame on the first cell, and the first
// Down chooses the first row.
TEST_F(ListConventionsTest, NoFocusFrameSitsOnACellNobodyChose) {
    LumetraWindow& w = Open({kTrace});
    // The list is the parent and deletes the delegate, since setItemDelegate() takes no ownership.
    // The list's own delegate is kept and put back at the end.
    auto* watch = new FocusWatch(w.ListBox1());
    QAbstractItemDelegate* own = w.ListBox1()->itemDelegate();
    w.ListBox1()->setItemDelegate(watch);
    w.ListBox1()->setFocus();
    // Without the focus no cell would be drawn with a frame, and the check below would pass
    // without proving anything.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.ListBox1()->hasFocus(); }));
    ASSERT_FALSE(w.ListBox1()->selectionModel()->hasSelection());
    // Grabbing paints the rows through the delegate at once, without waiting for a paint event.
    w.ListBox1()->viewport()->grab();
    EXPECT_FALSE(watch->framed) << "a frame on a cell with nothing selected";
    QTest::keyClick(w.ListBox1(), Qt::Key_Down);
    // Row 0 and not row 1: had the first row been current already, though not selected, Down would
    // have moved past it.
    EXPECT_TRUE(w.ListBox1()->selectionModel()->isRowSelected(0, {}));
    w.ListBox1()->setItemDelegate(own);
}

// The filter editor's list, shown again with no filter selected while it
// has the focus: it looks as it does without the focus, no frame on a row.
TEST_F(ListConventionsTest, TheFilterListFramesNoRowWhileNoneIsSelected) {
    LumetraWindow& w = Open({kTrace});
    w.OpenFiltersButton()->click();
    FilterDataViewWindow& e = windows->FilterEditor();
    Activate(&e);
    for (const char* ip : {"10.0.0.1", "10.0.0.2"}) {
        // The criterion is ticked for each filter, so the loop does not depend on what Add leaves
        // ticked.
        e.Checkbox(Criterion::DeviceIp)->setChecked(true);
        e.ValueList(Criterion::DeviceIp)->setEditText(ip);
        QTest::mouseClick(e.AddFilterButton(), Qt::LeftButton);
    }
    QTableView* list = e.FilterDataList();
    ASSERT_EQ(list->model()->rowCount(), 2);
    // The editor is only closed, and the same object is shown again further down, so `e` and
    // `list` stay in use.
    e.close();
    Activate(&w);
    QTest::mouseClick(w.NewFilterButton(), Qt::LeftButton);  // no filter selected
    QTest::mouseClick(w.OpenFiltersButton(), Qt::LeftButton);
    Activate(&e);
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->hasFocus(); })) << "the list keeps the focus Add gave it";
    // A selected row may be drawn in another colour when the focus leaves, which would make the
    // two images differ for a reason other than a frame.
    ASSERT_FALSE(list->selectionModel()->hasSelection());
    const QImage focused = list->viewport()->grab().toImage();
    // The focus moves within the same window, which stays active, so the focus is what changes
    // between the two images.
    e.FilterSearchText()->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !list->hasFocus(); }));
    EXPECT_EQ(focused, list->viewport()->grab().toImage()) << "a frame on a row nobody chose";
}

// A list whose columns the user has dragged wider than the list scrolls
// sideways to its last column, as the message list does: no column is left
// that only the arrow keys reach.
TEST_F(ListConventionsTest, ColumnsSizedWiderThanAListScrollSidewaysToTheLast) {
    LumetraWindow& w = Open({kTrace});
    w.OpenFiltersButton()->click();
    FilterDataViewWindow& e = windows->FilterEditor();
    Activate(&e);
    e.Checkbox(Criterion::DeviceIp)->setChecked(true);
    e.ValueList(Criterion::DeviceIp)->setEditText("10.0.0.1");
    QTest::mouseClick(e.AddFilterButton(), Qt::LeftButton);
    CallListWindow& calls = Calls();
    struct List {
        const char* name;
        QWidget* window;
        QAbstractItemView* view;
        // Carried separately because QAbstractItemView, the type the lists share here, has no
        // horizontalHeader().
        QHeaderView* header;
    };
    const List lists[] = {
        {"filter editor's list", &e, e.FilterDataList(), e.FilterDataList()->horizontalHeader()},
        {"call list", &calls, calls.CallListBox(), calls.CallListBox()->horizontalHeader()},
    };
    for (const List& l : lists) {
        SCOPED_TRACE(l.name);
        Activate(l.window);
        ASSERT_GT(l.view->model()->rowCount(), 0);
        QScrollBar* bar = l.view->horizontalScrollBar();
        // The bar has to be hidden at first, so that its appearance later is due to the wider
        // column.
        EXPECT_FALSE(bar->isVisible()) << "the columns fit the list";
        uitest::DragColumnEdge(l.header, 0, l.view->viewport()->width() / 2);
        ASSERT_TRUE(uitest::DeliverQueuedEvents());  // a table lays out its columns' change from its event loop
        // Half the list's width is added to the first column. That overflows only if the columns
        // left less than half the list empty, so it is checked before the bar is.
        ASSERT_GT(l.header->length(), l.view->viewport()->width());
        ASSERT_TRUE(bar->isVisible()) << "no way to the columns past the right edge but the arrow keys";

        uitest::DragHandleToTheRightEnd(bar);
        EXPECT_EQ(bar->value(), bar->maximum());
        // The header counts by position on screen while the model counts by its own columns, so
        // the rightmost position is translated before the cell is looked up.
        const int last = l.header->logicalIndex(l.header->count() - 1);
        const QRect cell = l.view->visualRect(l.view->model()->index(0, last));
        EXPECT_GE(cell.left(), 0);
        // QRect::right() is left plus width minus one: a 100 pixel cell at 300 ends at 399 in a
        // list 400 wide.
        EXPECT_LE(cell.right(), l.view->viewport()->width()) << "the last column shows whole";
        EXPECT_EQ(l.header->sectionViewportPosition(last), cell.left()) << "its heading above it";
    }
}

TEST_F(ListConventionsTest, DownFromACallSearchFieldLandsOnARowThatReturnOpens) {
    Open({});
    CallListWindow& c = Calls();
    // Gives the calling number only when exactly one sheet is open. With none or several it gives
    // "(none)", so the comparison fails and shows why.
    auto openedCalling = [&] {
        const auto sheets = Sheets();
        return sheets.size() == 1 ? sheets[0]->Field("callingPartyNumber_Text")->text() : QString("(none)");
    };
    for (QLineEdit* field : {c.CallingNumberSearch(), c.CalledNumberSearch()}) {
        SCOPED_TRACE(field->objectName().toStdString());
        for (int downs : {1, 2}) {
            // The row chosen in the round before must not count as this round's, and the window is
            // activated again because a sheet was opened over it.
            c.CallListBox()->clearSelection();
            Activate(&c);
            field->setFocus();
            ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }));
            QTest::keyClick(field, Qt::Key_Down);
            // The first Down went to the field; later ones go to whatever has the focus by then,
            // which should be the list.
            for (int i = 1; i < downs; ++i) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
            EXPECT_EQ(QApplication::focusWidget(), c.CallListBox());
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            // Down once should reach row 0 and twice row 1, hence downs - 1. Model column 1 is
            // compared with the calling number on the sheet.
            EXPECT_EQ(openedCalling(), c.ListModel()->index(downs - 1, 1).data().toString());
            // A sheet left open would make two in the next round, and openedCalling would give
            // "(none)".
            for (CdrDetailWindow* s : Sheets()) delete s;
        }
    }
}

// Tab leaves a list for the control after it and Shift+Tab comes back, as
// in any window: the arrow keys move between the rows, Tab never does.
TEST_F(ListConventionsTest, TabLeavesEveryListAndShiftTabComesBack) {
    LumetraWindow& w = Open({kTrace});
    w.OpenFiltersButton()->click();
    FilterDataViewWindow& e = windows->FilterEditor();
    // Three filters, because each list below must have at least three rows.
    for (const char* ip : {"10.0.0.1", "10.0.0.2", "10.0.0.3"}) {
        e.Checkbox(Criterion::DeviceIp)->setChecked(true);
        e.ValueList(Criterion::DeviceIp)->setEditText(ip);
        e.AddFilterButton()->click();
    }
    w.FiltersEnabledCheckbox()->setChecked(false);  // the filters above would hide every message
    CallListWindow& calls = Calls();
    DebugLog& log = ui->Log();
    DeviceAliasWindow& aliases = windows->DeviceAliases();
    // The window fills no rows of its own yet: rows as an alias list holds them.
    QTableWidget* aliasList = aliases.DeviceAliasListbox();
    aliasList->setRowCount(3);
    for (int r = 0; r < 3; ++r) {
        // The table takes ownership of its items, so they are not deleted here.
        aliasList->setItem(r, 0, new QTableWidgetItem(QString("10.0.0.%1").arg(r + 1)));
        aliasList->setItem(r, 1, new QTableWidgetItem(QString("phone %1").arg(r + 1)));
    }
    const std::pair<QWidget*, QAbstractItemView*> lists[] = {
        {&w, w.ListBox1()},       {&calls, calls.CallListBox()}, {&e, e.FilterDataList()},
        {&log, log.DebugLogList()}, {&aliases, aliasList},
    };
    for (const auto& [window, view] : lists) {
        SCOPED_TRACE(view->objectName().toStdString());
        ASSERT_GE(view->model()->rowCount(), 3);
        Activate(window);
        view->setFocus(Qt::MouseFocusReason);
        // Set after the focus, so the list starts from row 0 even if gaining the focus moved the
        // current cell.
        view->setCurrentIndex(view->model()->index(0, 0));
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == view; }));
        // Keys go to the window and not to the view, so Qt passes them to whichever widget has the
        // focus, as it does with real ones.
        QTest::keyClick(window->windowHandle(), Qt::Key_Down);
        EXPECT_EQ(view->currentIndex().row(), 1) << "Down moves to the next row";

        QTest::keyClick(window->windowHandle(), Qt::Key_Tab);
        EXPECT_NE(QApplication::focusWidget(), view) << "Tab stays in the list";
        // A QTableView by default uses Tab to step from cell to cell, so both the focus and the
        // current row are checked.
        EXPECT_EQ(view->currentIndex().row(), 1);
        // Qt reports Shift+Tab as the key Backtab with Shift held.
        QTest::keyClick(window->windowHandle(), Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(QApplication::focusWidget(), view) << "Shift+Tab does not come back";
        QTest::keyClick(window->windowHandle(), Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_NE(QApplication::focusWidget(), view) << "Shift+Tab stays in the list";
        EXPECT_EQ(view->currentIndex().row(), 1);
        EXPECT_TRUE(view->selectionModel()->isRowSelected(1, {}));
    }
}

TEST_F(ListConventionsTest, AScreenReaderFindsTheRowsAndColumns) {
    LumetraWindow& w = Open({kTrace});
    MessageTableModel& model = *w.ListModel();
    // Qt keeps and frees the interface, so the test must not delete it.
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(w.ListBox1());
    ASSERT_NE(list, nullptr);
    QAccessibleTableInterface* table = list->tableInterface();
    ASSERT_NE(table, nullptr) << "the list is no table to a screen reader";
    EXPECT_EQ(list->role(), QAccessible::Table);
    EXPECT_EQ(table->rowCount(), model.rowCount());
    EXPECT_EQ(table->columnCount(), 8);
    EXPECT_EQ(table->columnDescription(0), "Timestamp");
    // The headings count as one more row of eight children: three messages would give 32.
    EXPECT_EQ(list->childCount(), (1 + model.rowCount()) * 8) << "the headings first, then the rows";

    QAccessibleInterface* cell = table->cellAt(1, 5);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->role(), QAccessible::Cell);
    EXPECT_EQ(cell->text(QAccessible::Name), model.index(1, 5).data().toString());
    // Children are numbered row by row, headings first: 0 to 7 are headings, 8 to 15 are row 0,
    // and row 1 starts at 16, so column 5 is child 21. cellAt() does not count the heading row.
    EXPECT_EQ(list->indexOfChild(cell), (1 + 1) * 8 + 5);
    // The same pointer is expected, so asking again for a cell must return the interface already
    // made for it.
    EXPECT_EQ(list->child((1 + 1) * 8 + 5), cell);
    EXPECT_EQ(cell->parent(), list);
    ASSERT_NE(cell->tableCellInterface(), nullptr);
    EXPECT_EQ(cell->tableCellInterface()->rowIndex(), 1);
    EXPECT_FALSE(cell->tableCellInterface()->isSelected());

    w.ListBox1()->selectRow(1);
    // The interface was obtained before the row was selected, so it has to read the selection when
    // asked and not keep an old answer.
    EXPECT_TRUE(cell->tableCellInterface()->isSelected());
    EXPECT_TRUE(table->isRowSelected(1));
    EXPECT_EQ(table->selectedRows(), QList<int>{1});
    // Both childAt() and rect() work in screen coordinates, so the centre needs no conversion.
    EXPECT_EQ(list->childAt(cell->rect().center().x(), cell->rect().center().y()), cell);
    // Selecting through the accessibility interface must change the view's own selection, which
    // the next line reads.
    EXPECT_TRUE(table->selectRow(2));
    EXPECT_TRUE(w.ListBox1()->selectionModel()->isRowSelected(2, {}));
}

// Nothing is made per row ahead: a table of 50 million rows answers at once.
TEST(RowTableAccessibility, AHugeListIsATableWithoutACellMadeAhead) {
    class Rows : public QAbstractTableModel {
    public:
        // A valid parent has no rows or columns, which makes this a flat table. Cell texts are
        // computed on request, so the model itself stores nothing per row.
        int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 50'000'000; }
        int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 3; }
        QVariant data(const QModelIndex& index, int role) const override {
            return role == Qt::DisplayRole ? QVariant(QString("r%1c%2").arg(index.row()).arg(index.column())) : QVariant();
        }
    } model;
    // Declared after the model and so destroyed before it, which keeps the view from outliving the
    // model it points to.
    RowTableView view;
    view.setModel(&model);
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(&view);
    ASSERT_NE(list, nullptr);
    ASSERT_NE(list->tableInterface(), nullptr);
    EXPECT_EQ(list->tableInterface()->rowCount(), 50'000'000);
    // Three headings and 50,000,000 rows of three cells make 150,000,003 children, which still
    // fits in a 32-bit int.
    EXPECT_EQ(list->childCount(), 3 + 150'000'000) << "the headings and the cells";
    QAccessibleInterface* last = list->tableInterface()->cellAt(49'999'999, 2);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->text(QAccessible::Name), "r49999999c2");
    // Rows count from 0, so 50,000,000 is one past the last and must give null, not an interface
    // for a cell that does not exist.
    EXPECT_EQ(list->tableInterface()->cellAt(50'000'000, 0), nullptr);
}

}  // namespace list_conventions_test
}  // namespace
