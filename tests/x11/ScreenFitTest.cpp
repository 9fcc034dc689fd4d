// Every window and box the application opens, opened as the application
// opens it, on a desktop whose window manager frames and places windows:
// from its first framed place on, the whole window, frame included, lies
// within the free area of the screen, and its buttons within the window.
// The same tests run on a 1600x1000 screen and on a 1024x600 one (ctest's
// "small_screen." names), and beside a dock that leaves a free area only a
// virtual machine's first screen (800x600) has, or a netbook's beside a dock.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QWindow>
#include <qpa/qplatformscreen.h>
#include <qpa/qplatformwindow.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "../ui/TestUiHost.h"
#include "Dock.h"
#include "X11Session.h"
#include "ui/application/WindowRegistry.h"
#include "ui/auxiliary/AboutWindow.h"
#include "ui/auxiliary/DeviceAliasWindow.h"
#include "ui/auxiliary/PreferencesWindow.h"
#include "ui/call_flow/CallFlowWindow.h"
#include "ui/call_list/CallListWindow.h"
#include "ui/cdr_detail/CdrDetailWindow.h"
#include "ui/common/Dialogs.h"
#include "ui/common/WindowHelpers.h"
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

// Where a window was on screen from its showing until it settled, in Qt's
// logical pixels and in the X server's.
struct Placement {
    QRect firstFramed;  // where it was when the window manager had framed it
    QRect settled;      // where it stayed
    QRect deviceFirstFramed;
    QRect deviceSettled;
};

// The frame of `window` as the X server has it: Qt's widget keeps the frame
// it last heard of, which a fixed-size box may never hear of; the platform
// window asks again.
QRect FrameOf(QWidget* window) {
    x11test::SyncWithServer();
    const QWindow* handle = window->windowHandle();
    return handle ? handle->frameGeometry() : QRect();
}

// The same in the X server's pixels, which are what the screen shows: at a
// scale factor, Qt's logical rectangle of a frame that starts on an odd
// pixel and is an odd number of pixels tall (openbox's title bar and foot
// are 25 together) rounds both halves outwards, and reaches one logical
// pixel past a free area the frame lies within.
QRect DeviceFrameOf(QWidget* window) {
    x11test::SyncWithServer();
    const QWindow* handle = window->windowHandle();
    const QPlatformWindow* native = handle ? handle->handle() : nullptr;
    return native ? native->geometry().marginsAdded(native->frameMargins()) : QRect();
}

// The free area of the screen of `window`, in the X server's pixels.
QRect DeviceFreeArea(QWidget* window) {
    const QPlatformScreen* native = window->screen() ? window->screen()->handle() : nullptr;
    return native ? native->availableGeometry() : QRect();
}

// Follows `window` from its showing: the frame it had once the window
// manager had framed it, and the one it kept: once the program's while of
// checks is over and the manager has done what the program asked of it
// then. Invalid rectangles when it was not framed, or did not settle, in
// time.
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
    p.deviceFirstFramed = DeviceFrameOf(window);
    if (!QTest::qWaitFor([&] { return !PlacementSettling(window); }, x11test::kStateMs) ||
        !x11test::SyncWithWindowManager())
        return p;
    x11test::SyncWithServer();
    QCoreApplication::processEvents();
    p.settled = FrameOf(window);
    p.deviceSettled = DeviceFrameOf(window);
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

// The controls of `window` that no scrolling of its content brings into its
// client area: out of reach at each of the content's four corners (a
// control at its foot and left is reached by scrolling down alone).
QStringList OutOfReachWhenScrolled(QWidget* window) {
    auto* area = window->findChild<QScrollArea*>("ScrollingContent");
    if (!area) return ButtonsOutOfReach(window);
    QScrollBar* across = area->horizontalScrollBar();
    QScrollBar* down = area->verticalScrollBar();
    QStringList out;
    bool first = true;
    for (const bool right : {false, true}) {
        for (const bool foot : {false, true}) {
            across->setValue(right ? across->maximum() : 0);
            down->setValue(foot ? down->maximum() : 0);
            const QStringList here = ButtonsOutOfReach(window);
            if (first) out = here;
            else out.erase(std::remove_if(out.begin(), out.end(), [&](const QString& b) { return !here.contains(b); }),
                           out.end());
            first = false;
        }
    }
    across->setValue(0);
    down->setValue(0);
    return out;
}

// Opens the window of `c`, checks where it is from its first framed place
// on (and what `more` checks besides), and closes it again. The check runs
// from the event loop, that of a modal window's too, at the first turn that
// finds the window shown.
void CheckOpened(const Opened& c, const std::function<void(QWidget*, const Placement&)>& more = {}) {
    SCOPED_TRACE(c.name);
    bool checked = false;
    bool framed = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* window = c.window();
        if (checked || !window || !window->isVisible()) return;
        checked = true;
        poll.stop();
        QPointer<QWidget> alive = window;
        const Placement p = Follow(window);
        const QRect area = window->screen()->availableGeometry();
        const QRect deviceArea = DeviceFreeArea(window);
        framed = p.firstFramed.isValid();
        // QV_X11_PLACES=1: a line for each window, for a table of where they open.
        if (qEnvironmentVariableIsSet("QV_X11_PLACES"))
            std::fprintf(stderr, "place: %s | first framed %s | settled %s | free area %s of %s | %s | server's pixels: "
                                 "first framed %s, settled %s, free area %s\n",
                         c.name, qPrintable(Text(p.firstFramed)), qPrintable(Text(p.settled)), qPrintable(Text(area)),
                         qPrintable(window->screen()->name()),
                         deviceArea.contains(p.deviceFirstFramed) && deviceArea.contains(p.deviceSettled) ? "within"
                                                                                                          : "OUTSIDE",
                         qPrintable(Text(p.deviceFirstFramed)), qPrintable(Text(p.deviceSettled)),
                         qPrintable(Text(deviceArea)));
        EXPECT_TRUE(framed) << "not framed within " << x11test::kStateMs << " ms; " << x11test::ServerView(window);
        EXPECT_TRUE(deviceArea.contains(p.deviceFirstFramed))
            << "opened at " << Text(p.deviceFirstFramed).toStdString() << " on " << Text(deviceArea).toStdString()
            << " (the server's pixels; Qt's: " << Text(p.firstFramed).toStdString() << " on "
            << Text(area).toStdString() << ")";
        EXPECT_TRUE(deviceArea.contains(p.deviceSettled))
            << "stayed at " << Text(p.deviceSettled).toStdString() << " on " << Text(deviceArea).toStdString()
            << " (the server's pixels; Qt's: " << Text(p.settled).toStdString() << " on "
            << Text(area).toStdString() << ")";
        // Where the program has moved it, it moved it in Qt's pixels: there too.
        EXPECT_TRUE(area.contains(p.settled))
            << "stayed at " << Text(p.settled).toStdString() << " on " << Text(area).toStdString();
        EXPECT_EQ(OutOfReachWhenScrolled(window).join(", ").toStdString(), "");
        if (more) more(window, p);
        // The main window stays: closing it ends the run.
        if (alive && !qobject_cast<LumetraWindow*>(window)) alive->close();
    });
    poll.start(10);
    c.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return checked; }, x11test::kStateMs))
        << "did not open within " << x11test::kStateMs << " ms; " << x11test::ServerView(c.window());
    // A window that never got its frame ends the test: the next ones would
    // wait as long for what is most likely the same cause.
    ASSERT_TRUE(framed);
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

    // The main window, active, showing the rows of a trace named on the
    // command line; a fatal failure when it did not show.
    void OpenTrace() {
        windows->Application().cliArgs = {"/opt/quorvane/quorvane", kTrace};
        LumetraWindow& main = windows->Main();
        ASSERT_TRUE(x11test::ShowActive(&main));
        main.ProcessCliArgs();
        EXPECT_GT(main.ListModel()->rowCount(), 0);
    }

    // The main window, the call list and a CDR sheet, as the application opens them.
    std::vector<Opened> ListWindows(LumetraWindow& main) {
        return {
            {"main window", [] {}, [&main]() -> QWidget* { return &main; }},
            {"call list", [this] { windows->ShowCallList(); }, [this]() -> QWidget* { return &windows->Calls(); }},
            {"CDR detail",
             [this] {
                 windows->ShowCallList();
                 CallListWindow& calls = windows->Calls();
                 calls.CallListBox()->selectRow(0);
                 calls.ShowDetailsForCurrentCall();
             },
             [] { return ShownTop("CdrDetailWindow"); }},
        };
    }

    std::shared_ptr<uitest::TestUi> ui;
    std::unique_ptr<WindowRegistry> windows;
};

}  // namespace

TEST_F(WindowsOnScreen, TheMainWindowAndTheWindowsOfItsListOpenWithinTheFreeArea) {
    ASSERT_NO_FATAL_FAILURE(OpenTrace());
    LumetraWindow& main = windows->Main();
    std::vector<Opened> opened = ListWindows(main);
    opened.insert(opened.end(), {
        {"call flow", [&] { main.GenerateGraphButton()->click(); },
         [&]() -> QWidget* { return windows->CallFlowIfOpen(); }},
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
    });
    for (const Opened& c : opened) ASSERT_NO_FATAL_FAILURE(CheckOpened(c));
}

TEST_F(WindowsOnScreen, TheDebugLogAndTheBoxesOpenWithinTheFreeArea) {
    ASSERT_NO_FATAL_FAILURE(OpenTrace());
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

// With the main window in the middle of the screen, every box opens over
// it, where Qt centres a box over its window (or over the screen, for a box
// of the whole application), moved only as far as the free area needs:
// never in the screen's corner, where a box placed before Qt centred it
// would stand.
TEST_F(WindowsOnScreen, EveryBoxOpensOverItsWindow) {
    ASSERT_NO_FATAL_FAILURE(OpenTrace());
    LumetraWindow& main = windows->Main();
    const QRect area = main.screen()->availableGeometry();
    const QRect before = FrameOf(&main);
    main.move(area.center() - QPoint(before.width() / 2, before.height() / 2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !PlacementSettling(&main); }, x11test::kStateMs));
    ASSERT_TRUE(x11test::SyncWithWindowManager());
    x11test::SyncWithServer();
    QCoreApplication::processEvents();
    const QRect mainFrame = FrameOf(&main);
    // The pointer over the window, as a person's is: on two screens, Qt
    // centres a box of the whole application on the screen under it.
    const QPoint pointer = x11test::DevicePoint(mainFrame.center());
    ASSERT_TRUE(x11test::XdoTool({"mousemove", x11test::N(pointer.x()), x11test::N(pointer.y())}));
    // Qt centres the box's client area over the window's, less the frame it
    // expects: the frames' centres are a title bar apart.
    constexpr int kNear = 48;
    const auto overTheMainWindow = [&](QWidget*, const Placement& p) {
        const QPoint off = p.settled.center() - mainFrame.center();
        EXPECT_TRUE(std::abs(off.x()) <= kNear && std::abs(off.y()) <= kNear)
            << "at " << Text(p.settled).toStdString() << ", the main window at " << Text(mainFrame).toStdString();
    };
    const Opened boxes[] = {
        {"about", [&] { windows->ShowAbout(); }, [&]() -> QWidget* { return windows->AboutIfOpen(); }},
        {"preferences", [&] { windows->ShowPreferences(); },
         [&]() -> QWidget* { return windows->PreferencesIfOpen(); }},
        {"open dialog", [&] { (void)ui->ChooseOpenFile(); }, ShownOf<QFileDialog>},
        {"open folder's box", [&] { (void)ui->AskFolderReadOptions(); },
         [] { return ShownTop("MessagesToReadWindow"); }},
        {"open folder's chooser", [&] { (void)ui->ChooseFolder(); }, ShownOf<QFileDialog>},
        {"note box", [&] { ui->QtUiHost::ShowMessage("A note."); }, ShownOf<QMessageBox>},
    };
    for (const Opened& c : boxes) {
        ASSERT_TRUE(x11test::ShowActive(&main));
        ASSERT_NO_FATAL_FAILURE(CheckOpened(c, overTheMainWindow));
    }
}

// Beside a dock that leaves less room than the windows are laid out for
// (an 800x600 free area; a netbook's 1024x600 screen with a dock on its
// left), every window opens within the free area, frame included, as wide as
// that area where it asks for more (the frame its window manager draws
// decides, not a guess), and the controls that do not fit scroll into reach:
// the main window's Search and Generate Diagram, the CDR sheet's third
// column of fields.
TEST_F(WindowsOnScreen, BesideADockEveryWideWindowOpensWithinTheFreeAreaItsControlsInReach) {
#if !QV_X11_XCB
    GTEST_SKIP() << "built without libxcb, which makes the dock";
#endif
    QScreen* screen = QGuiApplication::primaryScreen();
    // A desktop's own panel (a task bar) keeps its room too.
    const QRect undocked = screen->availableGeometry();
    const QSize frees[] = {{800, 600}, {924, 600}};
    for (const QSize free : frees) {
        SCOPED_TRACE(std::to_string(free.width()) + " px free");
        windows.reset();
        ForgetPlacesForTesting();
        x11test::Dock dock(free);
        ASSERT_TRUE(dock.Taken()) << "the window manager did not take the dock in";
        const QRect expected = dock.Expected().intersected(undocked);
        ASSERT_TRUE(QTest::qWaitFor([&] { return screen->availableGeometry() == expected; }, x11test::kStateMs))
            << "the free area stayed " << Text(screen->availableGeometry()).toStdString();
        windows = uitest::FreshWindows(ui);
        ASSERT_NO_FATAL_FAILURE(OpenTrace());
        LumetraWindow& main = windows->Main();
        std::vector<Opened> opened = ListWindows(main);
        opened.insert(opened.end(), {
            {"filter editor", [&] { windows->ShowFilterEditor(); },
             [&]() -> QWidget* { return &windows->FilterEditor(); }},
            {"debug log", [&] { windows->ShowDebugLog(); }, [&]() -> QWidget* { return &windows->Log(); }},
            {"memory debugger", [&] { windows->Log().MemoryDebugButton()->click(); },
             [&]() -> QWidget* { return windows->Log().MemoryDebuggerIfOpen(); }},
        });
        // Each asks for more width than there is.
        const auto asWideAsTheArea = [](QWidget* window, const Placement& p) {
            EXPECT_EQ(p.settled.width(), window->screen()->availableGeometry().width()) << "as wide as the free area";
            auto* sheet = qobject_cast<CdrDetailWindow*>(window);
            if (!sheet) return;
            QScrollBar* sideways = sheet->ScrollBar2();
            ASSERT_TRUE(sideways->isVisible()) << "no way to the sheet's right";
            sideways->setValue(sideways->maximum());
            QLineEdit* last = sheet->Field("destIpAddr_Text");
            ASSERT_NE(last, nullptr);
            const QRect at(last->mapTo(sheet, QPoint(0, 0)), last->size());
            EXPECT_LE(at.right(), sheet->ScrollBar1()->mapTo(sheet, QPoint(0, 0)).x())
                << "the third column ends at " << at.right();
        };
        for (const Opened& c : opened) ASSERT_NO_FATAL_FAILURE(CheckOpened(c, asWideAsTheArea));
    }
}

}  // namespace screen_fit_test
}  // namespace
