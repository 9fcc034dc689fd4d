// Every window and box the application opens, opened as the application
// opens it, on a desktop whose window manager frames and places windows:
// from its first framed place on, the whole window, frame included, lies
// within the free area of the screen, and its buttons within the window.
// The same tests run on a 1600x1000 screen and on a 1024x600 one (ctest's
// "small_screen." names).
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <functional>
#include <string>

#include "../ui/TestUiHost.h"
#include "X11Session.h"
#include "ui/application/WindowRegistry.h"
#include "ui/auxiliary/AboutWindow.h"
#include "ui/auxiliary/DeviceAliasWindow.h"
#include "ui/auxiliary/PreferencesWindow.h"
#include "ui/call_flow/CallFlowWindow.h"
#include "ui/call_list/CallListWindow.h"
#include "ui/common/Dialogs.h"
#include "ui/connect/ConnectToServerWindow.h"
#include "ui/diagnostics/DebugLog.h"
#include "ui/diagnostics/DebugWindow.h"
#include "ui/diagnostics/MemoryDebugWindow.h"
#include "ui/diagnostics/ProgressWindow.h"
#include "ui/filter_editor/FilterDataViewWindow.h"
#include "ui/main_window/LumetraWindow.h"
#include "ui/main_window/MessageTableModel.h"
#include "ui/update/UpdateWindow.h"
#include "update/UpdaterEngine.h"

namespace {
namespace screen_fit_test {

using namespace qv::ui;

namespace {

const std::string kTrace = std::string(QV_FIXTURE_DIR) + "/cdr/q931_call_sdi.txt";

QString Text(const QRect& r) {
    return QString("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// Where a window was on screen from its showing until it settled.
struct Placement {
    QRect firstFramed;  // where it was when the window manager had framed it
    QRect settled;      // where it stayed
};

// The frame of `window` as the X server has it: Qt's widget keeps the frame
// it last heard of, which a fixed-size box may never hear of; the platform
// window asks again.
QRect FrameOf(QWidget* window) {
    x11test::SyncWithServer();
    const QWindow* handle = window->windowHandle();
    return handle ? handle->frameGeometry() : QRect();
}

// Follows `window` from its showing: the frame it had once the window
// manager had framed it, and the one it kept for a while. Invalid
// rectangles when it was not framed in time.
Placement Follow(QWidget* window) {
    Placement p;
    if (!QTest::qWaitFor(
            [&] {
                const QWindow* handle = window->windowHandle();
                return handle && handle->isExposed() && FrameOf(window) != handle->geometry();
            },
            x11test::kStateMs))
        return p;
    p.firstFramed = FrameOf(window);
    QRect last = p.firstFramed;
    int same = 0;
    (void)QTest::qWaitFor(
        [&] {
            const QRect now = FrameOf(window);
            same = now == last ? same + 1 : 0;
            last = now;
            return same >= 5;
        },
        5000);
    p.settled = last;
    return p;
}

// The buttons and boxes of `window` that reach past its client area, where
// a user cannot get at them.
QStringList ButtonsOutOfReach(QWidget* window) {
    QStringList out;
    for (QAbstractButton* b : window->findChildren<QAbstractButton*>()) {
        if (!b->isVisibleTo(window) || b->inherits("QToolButton")) continue;
        const QRect at(b->mapTo(window, QPoint(0, 0)), b->size());
        if (!window->rect().contains(at)) out << (b->text().isEmpty() ? b->objectName() : b->text());
    }
    return out;
}

// One window: how the application opens it (a modal one does not return
// until it is closed), and the window once it is open.
struct Opened {
    const char* name;
    std::function<void()> open;
    std::function<QWidget*()> window;
};

// The visible top-level window named `name`.
QWidget* ShownTop(const char* name) {
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->objectName() == name && top->isVisible()) return top;
    return nullptr;
}

// The visible top-level window of class `T` (a message box, a file chooser).
template <class T>
QWidget* ShownOf() {
    for (QWidget* top : QApplication::topLevelWidgets())
        if (qobject_cast<T*>(top) && top->isVisible()) return top;
    return nullptr;
}

// Opens the window of `c`, checks where it is from its first framed place
// on, and closes it again. The check runs from the event loop, that of a
// modal window's too, at the first turn that finds the window shown.
void CheckOpened(const Opened& c) {
    SCOPED_TRACE(c.name);
    bool checked = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* window = c.window();
        if (checked || !window || !window->isVisible()) return;
        checked = true;
        poll.stop();
        QPointer<QWidget> alive = window;
        const Placement p = Follow(window);
        const QRect area = window->screen()->availableGeometry();
        EXPECT_TRUE(p.firstFramed.isValid()) << "not framed";
        EXPECT_TRUE(area.contains(p.firstFramed))
            << "opened at " << Text(p.firstFramed).toStdString() << " on " << Text(area).toStdString();
        EXPECT_TRUE(area.contains(p.settled))
            << "stayed at " << Text(p.settled).toStdString() << " on " << Text(area).toStdString();
        EXPECT_EQ(ButtonsOutOfReach(window).join(", ").toStdString(), "");
        // The main window stays: closing it ends the run.
        if (alive && !qobject_cast<LumetraWindow*>(window)) alive->close();
    });
    poll.start(10);
    c.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return checked; }, x11test::kStateMs)) << "did not open";
}

class WindowsOnScreen : public ::testing::Test {
protected:
    void SetUp() override {
        if (!x11test::SkipReason().empty()) GTEST_SKIP() << x11test::SkipReason();
        if (!x11test::NoFramesReason().empty()) GTEST_SKIP() << x11test::NoFramesReason();
        ui = std::make_shared<uitest::TestUi>();
        windows = uitest::FreshWindows(ui);
    }
    void TearDown() override { windows.reset(); }

    // The main window, active, showing the rows of a trace named on the command line.
    LumetraWindow& OpenTrace() {
        windows->Application().cliArgs = {"/opt/quorvane/quorvane", kTrace};
        LumetraWindow& main = windows->Main();
        EXPECT_TRUE(x11test::ShowActive(&main));
        main.ProcessCliArgs();
        EXPECT_GT(main.ListModel()->rowCount(), 0);
        return main;
    }

    std::shared_ptr<uitest::TestUi> ui;
    std::unique_ptr<WindowRegistry> windows;
};

}  // namespace

TEST_F(WindowsOnScreen, TheMainWindowAndTheWindowsOfItsListOpenWithinTheFreeArea) {
    LumetraWindow& main = OpenTrace();
    const Opened opened[] = {
        {"main window", [] {}, [&]() -> QWidget* { return &main; }},
        {"call list", [&] { windows->ShowCallList(); }, [&]() -> QWidget* { return &windows->Calls(); }},
        {"call flow", [&] { main.GenerateGraphButton()->click(); },
         [&]() -> QWidget* { return windows->CallFlowIfOpen(); }},
        {"CDR detail",
         [&] {
             windows->ShowCallList();
             CallListWindow& calls = windows->Calls();
             calls.CallListBox()->selectRow(0);
             calls.ShowDetailsForCurrentCall();
         },
         [] { return ShownTop("CdrDetailWindow"); }},
        {"trace viewer",
         [&] {
             const qv::MessagePtr m = main.ListModel()->MessageAtRow(0);
             windows->OpenTraceAtLine(m->GetSourceFilePath(), m->GetLineNumber(), m->GetFileName());
         },
         [] { return ShownTop("MyTraceWindow"); }},
        {"filter editor", [&] { windows->ShowFilterEditor(); }, [&]() -> QWidget* { return &windows->FilterEditor(); }},
        {"filter data debug", [&] { windows->ToggleFilterDataDebug(); },
         [&]() -> QWidget* { return windows->FilterDataDebugIfMade(); }},
        {"device aliases", [&] { windows->ShowDeviceAliases(); },
         [&]() -> QWidget* { return windows->DeviceAliasesIfOpen(); }},
    };
    for (const Opened& c : opened) ASSERT_NO_FATAL_FAILURE(CheckOpened(c));
}

TEST_F(WindowsOnScreen, TheDebugLogAndTheBoxesOpenWithinTheFreeArea) {
    OpenTrace();
    const QString note = QString("A note.\n").repeated(3);
    const Opened opened[] = {
        {"debug log", [&] { windows->ShowDebugLog(); }, [&]() -> QWidget* { return &windows->Log(); }},
        {"memory debugger", [&] { windows->Log().MemoryDebugButton()->click(); },
         [&]() -> QWidget* { return windows->Log().MemoryDebuggerIfOpen(); }},
        {"preferences", [&] { windows->ShowPreferences(); },
         [&]() -> QWidget* { return windows->PreferencesIfOpen(); }},
        {"about", [&] { windows->ShowAbout(); }, [&]() -> QWidget* { return windows->AboutIfOpen(); }},
        {"connect to server", [&] { windows->ShowConnectToServer(); },
         [&]() -> QWidget* { return windows->ConnectToServerIfOpen(); }},
        {"update",
         [&] {
             qv::update::UpdateOffer offer;
             offer.version = "99.0";
             offer.appName = "Quorvane";
             windows->ShowUpdateOffer(offer);
         },
         [&]() -> QWidget* { return windows->UpdateIfOpen(); }},
        {"messages to read", [&] { (void)TheDialogs().AskReadOptions(nullptr, *ui); },
         [] { return ShownTop("MessagesToReadWindow"); }},
        {"progress box",
         [&] {
             qv::app::ProgressInfo info;
             info.textLine1 = "Reading";
             ui->ProgressShow(info);
         },
         [&]() -> QWidget* { return ui->Progress(); }},
        {"note box", [&] { ui->QtUiHost::ShowMessage(note.toStdString()); }, ShownOf<QMessageBox>},
        {"question", [&] { (void)ui->QtUiHost::AskYesNoCancel("Append?", "Append", "Clear", ""); },
         ShownOf<QMessageBox>},
        {"open dialog", [&] { (void)ui->ChooseOpenFile(); }, ShownOf<QFileDialog>},
        {"save dialog", [&] { (void)ui->ChooseSaveFile("list.txt", "TEXT"); }, ShownOf<QFileDialog>},
        {"folder dialog", [&] { (void)ui->ChooseFolder(); }, ShownOf<QFileDialog>},
    };
    for (const Opened& c : opened) {
        ASSERT_NO_FATAL_FAILURE(CheckOpened(c));
        if (ui->Progress()) ui->ProgressClose();
    }
}

}  // namespace screen_fit_test
}  // namespace
