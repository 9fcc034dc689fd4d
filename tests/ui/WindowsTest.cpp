// What every window does alike, driven as a user would: Ctrl+Q quits from any
// window, whatever is shown; Edit > Copy and Select All reach the window that
// serves them and keep their enabled state; "show" commands bring a minimised
// window back; windows fit the screen.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <qpa/qwindowsysteminterface.h>
#include <fstream>
#include <memory>

#include "../filtering/FilterTestMessages.h"
#include "TestUiHost.h"
#include "app/App.h"
#include "cdr/CallList.h"
#include "model/MessageList.h"
#include "model/ValueSets.h"
#include "ui/common/QtMenus.h"
#include "ui/common/WindowHelpers.h"
#include "ui/application/WindowRegistry.h"
#include "ui/call_flow/CallFlowWindow.h"
#include "ui/call_list/CallListWindow.h"
#include "ui/cdr_detail/CdrDetailWindow.h"
#include "ui/diagnostics/DebugLog.h"
#include "ui/diagnostics/MemoryDebugWindow.h"
#include "ui/filter_editor/FilterDataViewWindow.h"
#include "ui/main_window/LumetraWindow.h"
#include "ui/trace_viewer/MyTraceWindow.h"

namespace {
namespace windows_test {

using namespace qv::ui;
using qv::filtering::Criterion;
using qv::app::TheApp;
using qv::MessageList;
using qv::containsMessageType;

namespace {

class WindowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui = std::make_shared<uitest::TestUi>();
        windows = uitest::FreshWindows(ui);
        windows->Application().cliArgs = {"/opt/quorvane/quorvane"};
        w = &windows->Main();
        w->show();
    }
    void TearDown() override {
        DestroyWindows();
        ResetQuitForTesting();
    }
    void DestroyWindows() {
        std::vector<QPointer<QWidget>> owned;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (qobject_cast<MyTraceWindow*>(top) || qobject_cast<CdrDetailWindow*>(top)) owned.emplace_back(top);
        for (const QPointer<QWidget>& top : owned) delete top.data();
        if (MemoryDebugWindow* m = ui->Log().MemoryDebuggerIfOpen()) delete m;
        ui->Log().hide();
        windows.reset();
    }
    MyTraceWindow* OpenTrace(const std::string& path, int64_t line) {
        return MyTraceWindow::OpenTraceAtLine(WindowContext{.app = TheApp(), .peers = *windows}, w->Result(), path,
                                              line);
    }

    // Four SIP messages handed to the main window, as a load would.
    void HandOver() {
        auto list = std::make_shared<MessageList>();
        for (int i = 0; i < 4; ++i) {
            auto m = filtertest::Sip("INVITE", "INVITE", "call-" + std::to_string(i));
            m->ipAddress = i < 2 ? "10.0.0.1" : "10.0.0.2";
            list->AddMessage(m);
        }
        auto found = std::make_shared<containsMessageType>();
        found->containsSIPMessage = true;
        w->SetNewMessageList(list, found);
    }

    // Presses `keys` in `window` from within the application's event loop;
    // the loop's exit code, or -1 when the keys did not end it.
    static int ExitCodeOfKeys(QWidget* window, const QKeySequence& keys) {
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window));
        QPointer<QWidget> target(window->focusWidget() ? window->focusWidget() : window);
        QTimer::singleShot(0, [target, keys] {
            if (target) QTest::keySequence(target, keys);
        });
        // Only a run that did not quit waits for this.
        QTimer stuck;
        stuck.setSingleShot(true);
        QObject::connect(&stuck, &QTimer::timeout, [] { QCoreApplication::exit(-1); });
        stuck.start(5000);
        const int code = QApplication::exec();
        stuck.stop();
        // The keys' releases went to a window that had closed: the keyboard
        // state the next test starts from has no key held.
        QWidget probe;
        QTest::keyRelease(&probe, Qt::Key_Control);
        return code;
    }

    std::shared_ptr<uitest::TestUi> ui;
    std::unique_ptr<WindowRegistry> windows;
    LumetraWindow* w = nullptr;
};

std::string TraceText() {
    std::string text;
    for (int n = 1; n <= 50; ++n) text += "line " + std::to_string(n) + " of the trace\n";
    return text;
}

}  // namespace

TEST_F(WindowsTest, CtrlQQuitsFromEveryWindowWhateverIsShown) {
    QTemporaryDir dir;
    const std::string trace = dir.filePath("trace.txt").toStdString();
    std::ofstream(trace, std::ios::binary) << TraceText();
    struct Case {
        const char* where;
        std::function<QWidget*()> open;  // shows what the case needs; the window to press Ctrl+Q in
    };
    const std::vector<Case> cases = {
        {"main window, the filter editor shown",
         [&] {
             windows->ShowFilterEditor();
             return static_cast<QWidget*>(w);
         }},
        {"the filter editor", [&] { windows->ShowFilterEditor(); return &windows->FilterEditor(); }},
        {"the call list",
         [&] {
             windows->ShowCallList();
             return static_cast<QWidget*>(&windows->Calls());
         }},
        {"a CDR sheet",
         [&] {
             auto* sheet = new CdrDetailWindow(*windows);
             sheet->show();
             return static_cast<QWidget*>(sheet);
         }},
        {"the memory debugger", [&] { return static_cast<QWidget*>(&ui->Log().MemoryDebugger()); }},
        {"a trace viewer", [&] { return static_cast<QWidget*>(OpenTrace(trace, 3)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        QWidget* window = c.open();
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(ExitCodeOfKeys(window, QKeySequence("Ctrl+Q")), 0);
        // Every window is closed, the ones that only hide on their close box too.
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (qobject_cast<QMenu*>(top)) continue;
            EXPECT_FALSE(top->isVisible()) << top->objectName().toStdString();
        }
        TearDown();
        SetUp();
    }
}

TEST_F(WindowsTest, TraceViewerEditItemsCopyAndSelectTheListRows) {
    QTemporaryDir dir;
    const std::string trace = dir.filePath("trace.txt").toStdString();
    std::ofstream(trace, std::ios::binary) << TraceText();
    MyTraceWindow* v = OpenTrace(trace, 3);
    ASSERT_NE(v, nullptr);
    v->FinishWork();
    ASSERT_TRUE(QTest::qWaitForWindowActive(v));
    RowTableView* list = v->TraceDataList();
    list->setFocus();
    list->selectRow(2);
    list->selectionModel()->select(v->ListModel()->index(4, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QtMenuBar* bar = v->MenuBar();
    bar->RefreshEnabled();
    EXPECT_TRUE(bar->Action("EditCopy")->isEnabled());
    EXPECT_TRUE(bar->Action("EditSelectAll")->isEnabled());

    // Ctrl+C on the list copies every selected row, not the last-clicked one.
    QApplication::clipboard()->clear();
    QTest::keySequence(list, QKeySequence::Copy);
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "line 3 of the trace\nline 5 of the trace");
    const int rows = v->ListModel()->rowCount();
    QTest::keySequence(list, QKeySequence::SelectAll);
    EXPECT_EQ(list->selectionModel()->selectedRows().size(), rows);
    list->clearSelection();
    bar->Action("EditSelectAll")->trigger();
    EXPECT_EQ(list->selectionModel()->selectedRows().size(), rows);

    // With the search field focused the items act on its text.
    v->FindEditBox()->setFocus();
    v->FindEditBox()->setText("keep");
    bar->Action("EditSelectAll")->trigger();
    EXPECT_EQ(v->FindEditBox()->selectedText().toStdString(), "keep");
    bar->Action("EditCopy")->trigger();
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "keep");
}

TEST_F(WindowsTest, EditItemsStayEnabledThroughAltMenusAndInEditableComboBoxes) {
    QtMenuBar* bar = w->MenuBar1();
    QPlainTextEdit* pane = w->EditField1();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    pane->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->Action("EditCopy")->isEnabled(); }));
    // Alt+E opens the Edit menu by keyboard: its items are those of the pane.
    QTest::keyClick(w, Qt::Key_E, Qt::AltModifier);
    ASSERT_TRUE(QTest::qWaitFor([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr; }));
    EXPECT_TRUE(bar->Action("EditCopy")->isEnabled());
    EXPECT_TRUE(bar->Action("EditSelectAll")->isEnabled());
    QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
    QTest::keyClick(w->menuBar(), Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() == nullptr; }));
    EXPECT_TRUE(bar->Action("EditCopy")->isEnabled());
    EXPECT_TRUE(bar->Action("EditSelectAll")->isEnabled());
    // A second Alt use and a pick by keyboard: Select All reaches the pane.
    pane->setPlainText("decoded text");
    QTest::keyClick(w, Qt::Key_E, Qt::AltModifier);
    ASSERT_TRUE(QTest::qWaitFor([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr; }));
    bar->Action("EditSelectAll")->trigger();
    QApplication::activePopupWidget()->close();
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() == nullptr; }));
    EXPECT_EQ(pane->textCursor().selectedText().toStdString(), "decoded text");
    EXPECT_TRUE(bar->Action("EditCopy")->isEnabled());

    // The filter editor's value lists are editable combo boxes: the items edit their text.
    HandOver();
    windows->ShowFilterEditor();
    FilterDataViewWindow& e = windows->FilterEditor();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&e));
    QComboBox* value = e.ValueList(Criterion::DeviceIp);
    value->setEditText("10.0.0.2");
    value->setFocus();
    QtMenuBar* editorBar = e.MenuBar();
    ASSERT_TRUE(QTest::qWaitFor([&] { return editorBar->Action("EditCopy")->isEnabled(); }));
    EXPECT_TRUE(editorBar->Action("EditSelectAll")->isEnabled());
    EXPECT_TRUE(editorBar->Action("EditPaste")->isEnabled());
    editorBar->Action("EditSelectAll")->trigger();
    EXPECT_EQ(value->lineEdit()->selectedText().toStdString(), "10.0.0.2");
    editorBar->Action("EditCopy")->trigger();
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "10.0.0.2");
}

// A window's members (its handler table among them) go before the widget
// hides in its destructor, and the hiding moves the focus, which refreshes the
// window's menu bar: the bar must then leave the table and the window's own
// enable step alone.
TEST(QtMenuBarTest, AWindowsItemsGoWithItsHandlerTable) {
    QWidget window;
    auto table = std::make_unique<qv::menus::MenuHandlerTable>();
    table->AddMenuHandler("EditCopy", [] { return true; });
    int asked = 0;
    auto* bar = new QtMenuBar(&window, qv::menus::MenuBarOnlyCopyPaste(), table.get(), [&](const std::string&) {
        ++asked;
        return false;
    });
    bar->RefreshEnabled();
    EXPECT_TRUE(bar->Action("EditCopy")->isEnabled());
    EXPECT_GT(asked, 0);

    table.reset();
    asked = 0;
    bar->RefreshEnabled();
    EXPECT_FALSE(bar->Action("EditCopy")->isEnabled());
    EXPECT_NE(bar->Pick("EditCopy"), qv::menus::DispatchResult::FrontWindow);
    EXPECT_EQ(asked, 0) << "the window's enable step ran after its members were gone";
}

TEST_F(WindowsTest, ShowCommandsBringBackAMinimisedWindow) {
    HandOver();
    w->GenerateGraphButton()->setEnabled(true);  // as at the end of a load
    struct Case {
        const char* command;
        std::function<void()> run;
        std::function<QWidget*()> window;
    };
    const std::vector<Case> cases = {
        {"Filters... (Ctrl+F)", [&] { QTest::keySequence(w, QKeySequence("Ctrl+F")); },
         [&] { return static_cast<QWidget*>(&windows->FilterEditor()); }},
        {"Generate Diagram", [&] { w->GenerateGraphButton()->click(); },
         [&] { return static_cast<QWidget*>(windows->CallFlowIfOpen()); }},
        {"Show Call List... (Ctrl+Shift+C)", [&] { QTest::keySequence(w, QKeySequence("Ctrl+Shift+C")); },
         [&] { return static_cast<QWidget*>(&windows->Calls()); }},
        {"Show Debug Log", [&] { w->MenuBar1()->Pick("ShowDebugLog"); },
         [&] { return static_cast<QWidget*>(&ui->Log()); }},
        {"Memory debugger", [&] { ui->Log().MemoryDebugButton()->click(); },
         [&] { return static_cast<QWidget*>(ui->Log().MemoryDebuggerIfOpen()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        w->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(w));
        c.run();
        QWidget* shown = c.window();
        ASSERT_NE(shown, nullptr);
        ASSERT_TRUE(shown->isVisible());
        shown->showMinimized();
        ASSERT_TRUE(QTest::qWaitFor([&] { return shown->isMinimized(); }));
        w->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(w));
        c.run();
        ASSERT_EQ(c.window(), shown);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !shown->isMinimized() && shown->isVisible(); }));
        EXPECT_TRUE(QTest::qWaitForWindowActive(shown));
    }
}

TEST_F(WindowsTest, WindowsFitTheAvailableScreen) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // The test screen is a small laptop's; the CDR sheet asks for more height than it has.
    ASSERT_LT(area.height(), 800);
    auto fits = [&](QWidget* window) {
        SCOPED_TRACE(window->objectName().toStdString());
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        EXPECT_TRUE(area.contains(window->frameGeometry())) << window->frameGeometry().height();
    };
    auto* sheet = new CdrDetailWindow(*windows);
    sheet->show();
    fits(sheet);
    EXPECT_EQ(sheet->centralWidget()->width(), 1024);  // the sheet's width is its own
    // Smaller windows keep the size they ask for.
    windows->ShowCallList();
    fits(&windows->Calls());
    EXPECT_EQ(windows->Calls().centralWidget()->size(), QSize(955, 429));
    fits(&ui->Log().MemoryDebugger());
    fits(w);
    EXPECT_EQ(w->centralWidget()->size(), QSize(1000, 687));

    // A window already on screen and asking for more than there is comes back inside.
    QWidget big(nullptr, Qt::Window);
    big.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&big));
    big.move(area.topLeft() + QPoint(300, 200));
    SizeWindowToScreen(&big, QSize(3000, 2000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return area.contains(big.frameGeometry()); }))
        << big.frameGeometry().x() << "," << big.frameGeometry().y();
    EXPECT_LE(big.height(), area.height());
}

// On a virtual machine's first screen (800x600) the windows laid out wider
// open within its free area and as wide as it, and what does not fit
// scrolls into reach: the main window's Search and Generate Diagram, the
// call list's buttons, the filter editor's, the CDR sheet's third column.
TEST_F(WindowsTest, OnAScreenNarrowerThanTheirDesignWindowsFitAndTheirControlsScrollIntoReach) {
    QScreen* narrow = nullptr;
    for (QScreen* s : QGuiApplication::screens())
        if (s->name() == "Virtual machine") narrow = s;
    ASSERT_NE(narrow, nullptr) << "the test screens are set in main.cpp";
    const QRect area = narrow->availableGeometry();
    w->hide();
    auto* sheet = new CdrDetailWindow(*windows);
    const std::pair<QWidget*, std::vector<const char*>> cases[] = {
        {w, {"ClearSearch", "GenerateGraphButton", "ExportDetailsButton"}},
        {&windows->Calls(), {}},
        {&windows->FilterEditor(), {}},
        {sheet, {}},
    };
    for (const auto& [window, named] : cases) {
        SCOPED_TRACE(window->objectName().toStdString());
        window->setScreen(narrow);
        window->move(area.topLeft() + QPoint(40, 30));
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        EXPECT_TRUE(QTest::qWaitFor([&] { return area.contains(window->frameGeometry()); }))
            << window->frameGeometry().x() << "," << window->frameGeometry().y() << " "
            << window->frameGeometry().width();
        EXPECT_GE(window->frameGeometry().width(), area.width() - 8 - 2) << "as wide as the screen has room for";
        // Every button, the named ones among them, is in the window at one corner of the scrolling or another.
        auto* scrolling = window->findChild<QScrollArea*>("ScrollingContent");
        QStringList unreachable;
        for (QAbstractButton* b : window->findChildren<QAbstractButton*>()) {
            if (!b->isVisibleTo(window) || b->inherits("QToolButton") || qobject_cast<QScrollBar*>(b->parent()))
                continue;
            bool seen = false;
            for (int corner = 0; corner < 4 && !seen && scrolling; ++corner) {
                QScrollBar* across = scrolling->horizontalScrollBar();
                QScrollBar* down = scrolling->verticalScrollBar();
                across->setValue(corner & 1 ? across->maximum() : 0);
                down->setValue(corner & 2 ? down->maximum() : 0);
                seen = window->rect().contains(QRect(b->mapTo(window, QPoint(0, 0)), b->size())) &&
                       scrolling->viewport()->rect().contains(
                           QRect(b->mapTo(scrolling->viewport(), QPoint(0, 0)), b->size()));
            }
            if (!scrolling) seen = window->rect().contains(QRect(b->mapTo(window, QPoint(0, 0)), b->size()));
            if (!seen) unreachable << b->objectName();
        }
        EXPECT_EQ(unreachable.join(", ").toStdString(), "");
        for (const char* name : named) EXPECT_NE(window->findChild<QAbstractButton*>(name), nullptr) << name;
        if (window == sheet) {
            QScrollBar* sideways = sheet->ScrollBar2();
            ASSERT_TRUE(sideways->isVisible()) << "no way to the sheet's third column";
            sideways->setValue(sideways->maximum());
            QLineEdit* last = sheet->Field("destIpAddr_Text");
            ASSERT_NE(last, nullptr);
            EXPECT_LE(QRect(last->mapTo(sheet, QPoint(0, 0)), last->size()).right(),
                      sheet->ScrollBar1()->mapTo(sheet, QPoint(0, 0)).x());
        }
        window->hide();
    }
}

// A window manager that maximizes a window as it appears (the user's
// double-click on its title bar) gives it the free area first and says it is
// maximized a moment later, on a busy desktop later still: the program's
// check of where the window was placed waits for that word, and leaves the
// maximized window where its manager put it, title bar and borders past the
// free area as a manager draws them.
TEST_F(WindowsTest, AWindowMaximizedByItsManagerAsItAppearsStaysWhereTheManagerPutIt) {
    QWidget* calls = &windows->Calls();
    calls->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(calls));
    ASSERT_TRUE(PlacementSettling(calls)) << "the check ended before the manager could maximize the window";
    QWindow* handle = calls->windowHandle();
    const QRect area = calls->screen()->availableGeometry();
    QWindowSystemInterface::handleGeometryChange<QWindowSystemInterface::SynchronousDelivery>(handle, area);
    ASSERT_EQ(calls->geometry(), area);
    // The window's own turns of the event loop, before the manager's word.
    for (int turn = 0; turn < 5; ++turn) QCoreApplication::processEvents();
    QWindowSystemInterface::handleWindowStateChanged<QWindowSystemInterface::SynchronousDelivery>(
        handle, Qt::WindowMaximized);
    ASSERT_TRUE(calls->isMaximized());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !PlacementSettling(calls); }, 60000));
    QCoreApplication::processEvents();
    EXPECT_TRUE(calls->isMaximized());
    EXPECT_EQ(calls->geometry(), area) << calls->geometry().x() << "," << calls->geometry().y();
}

}  // namespace windows_test
}  // namespace
