// Where the windows open on a desktop whose window manager frames them: the
// whole window, frame included, within the free area of the screen.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <atomic>
#include <cstdlib>
#include <chrono>
#include <functional>
#include <thread>

#include "../ui/TestUiHost.h"
#include "Dock.h"
#include "X11Session.h"
#include "ui/application/WindowRegistry.h"
#include "ui/auxiliary/AboutWindow.h"
#include "ui/call_flow/CallFlowWindow.h"
#include "ui/call_list/CallListWindow.h"
#include "ui/common/NativeFrame.h"
#include "ui/common/WindowHelpers.h"
#include "ui/diagnostics/DebugLog.h"
#include "ui/main_window/LumetraWindow.h"
#include "ui/main_window/MessageTableModel.h"

#if QV_X11_XCB
#include <xcb/xcb.h>
#endif

namespace {
namespace placement_test {

using namespace qv::ui;

namespace {

const std::string kTrace = std::string(QV_FIXTURE_DIR) + "/cdr/q931_call_sdi.txt";

// The window's frame once the window manager has framed and placed it, the
// program's while of checks is over and the manager has done what the
// program asked of it then; an invalid rectangle, and a failure saying what
// the server had, when it did not come within kStateMs.
QRect SettledFrame(QWidget* window) {
    if (const auto exposed = x11test::Exposed(window); !exposed) {
        ADD_FAILURE() << exposed.message();
        return {};
    }
    // As the server has it: a widget shown again may not hear of its frame.
    const QWindow* handle = window->windowHandle();
    if (!QTest::qWaitFor(
            [&] {
                x11test::SyncWithServer();
                return handle->frameGeometry() != handle->geometry();
            },
            x11test::kStateMs)) {
        ADD_FAILURE() << "not framed within " << x11test::kStateMs << " ms; " << x11test::ServerView(window);
        return {};
    }
    if (!QTest::qWaitFor([&] { return !PlacementSettling(window); }, x11test::kStateMs) ||
        !x11test::SyncWithWindowManager()) {
        ADD_FAILURE() << "did not settle within " << x11test::kStateMs << " ms; " << x11test::ServerView(window);
        return {};
    }
    x11test::SyncWithServer();
    QCoreApplication::processEvents();
    return handle->frameGeometry();
}

std::string Text(const QRect& r) {
    return QString("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
}

// The X server serves no client but this one's connection for `ms` from now,
// as on a desktop too busy to map and place a window: the window manager and
// this process wait meanwhile (the latter only when it needs an answer).
class DesktopStall {
public:
    explicit DesktopStall(int ms) {
        if (ms <= 0) {
            over_ = true;
            return;
        }
#if QV_X11_XCB
        c_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(c_)) return;
        xcb_grab_server(c_);
        // The grab holds once the server has answered a request made after it.
        free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
        thread_ = std::thread([this, ms] {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            // Over before the server serves anyone else: whatever the stall
            // held back comes after it, however late this thread runs on.
            over_ = true;
            xcb_ungrab_server(c_);
            xcb_flush(c_);
        });
#endif
    }
    ~DesktopStall() {
        if (thread_.joinable()) thread_.join();
#if QV_X11_XCB
        if (c_) xcb_disconnect(c_);
#endif
    }
    bool Started() const { return over_ || thread_.joinable(); }
    bool Over() const { return over_; }

private:
#if QV_X11_XCB
    xcb_connection_t* c_ = nullptr;
#endif
    std::thread thread_;
    std::atomic<bool> over_{false};
};

// The main window, active, showing the rows of a trace named on the command line.
void OpenTrace(WindowRegistry& windows) {
    windows.Application().cliArgs = {"/opt/quorvane/quorvane", kTrace};
    LumetraWindow& main = windows.Main();
    ASSERT_TRUE(x11test::ShowActive(&main));
    main.ProcessCliArgs();
    ASSERT_GT(main.ListModel()->rowCount(), 0);
}

}  // namespace

TEST(WindowPlacement, TheCallListAndTheCallFlowOpenWithinTheFreeAreaOfTheScreen) {
    if (!x11test::SkipReason().empty()) GTEST_SKIP() << x11test::SkipReason();
    if (!x11test::NoFramesReason().empty()) GTEST_SKIP() << x11test::NoFramesReason();
    auto ui = std::make_shared<uitest::TestUi>();
    auto windows = uitest::FreshWindows(ui);
    ASSERT_NO_FATAL_FAILURE(OpenTrace(*windows));
    LumetraWindow& main = windows->Main();

    const std::pair<const char*, std::function<QWidget*()>> opened[] = {
        {"call list",
         [&]() -> QWidget* {
             windows->ShowCallList();
             return &windows->Calls();
         }},
        {"call flow",
         [&]() -> QWidget* {
             main.GenerateGraphButton()->click();
             return windows->CallFlowIfOpen();
         }},
    };
    for (const auto& [name, open] : opened) {
        SCOPED_TRACE(name);
        QWidget* window = open();
        ASSERT_NE(window, nullptr);
        const QRect frame = SettledFrame(window);
        ASSERT_TRUE(frame.isValid()) << "not framed";
        const QRect area = window->screen()->availableGeometry();
        EXPECT_TRUE(area.contains(frame)) << "frame " << frame.x() << "," << frame.y() << " " << frame.width() << "x"
                                          << frame.height() << " on " << area.width() << "x" << area.height();
    }
}

// A window manager may place a new window where it likes, past the screen's
// edge too (under the pointer at the foot of the screen, cascaded from the
// last window): the window, once placed and framed, comes back within. So it
// does on a busy desktop, whose manager maps and places the window long after
// the program showed it.
TEST(WindowPlacement, AWindowItsManagerPlacesPastTheScreensFootComesBackWithin) {
    if (!x11test::SkipReason().empty()) GTEST_SKIP() << x11test::SkipReason();
    if (!x11test::NoFramesReason().empty()) GTEST_SKIP() << x11test::NoFramesReason();
    auto ui = std::make_shared<uitest::TestUi>();
    auto windows = uitest::FreshWindows(ui);
    ASSERT_NO_FATAL_FAILURE(OpenTrace(*windows));
    QWidget* window = &windows->Calls();
    window->setWindowRole(x11test::kPlacedPastTheFootRole);
    const struct {
        const char* name;
        int stallMs;
    } cases[] = {
        {"mapped at once", 0},
        // Longer than the time the window gives its manager to place it
        // (src/ui/common/WindowHelpers.cpp) with a good margin.
        {"mapped after the desktop stalled for 3 s", 3000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DesktopStall stall(c.stallMs);
        ASSERT_TRUE(stall.Started()) << "the X server could not be held";
        windows->ShowCallList();
        ASSERT_TRUE(x11test::Exposed(window));
        EXPECT_TRUE(stall.Over()) << "the window was mapped while the desktop stalled";
        const QRect area = window->screen()->availableGeometry();
        const QRect frame = SettledFrame(window);
        ASSERT_TRUE(frame.isValid()) << "not framed";
        EXPECT_TRUE(QTest::qWaitFor([&] { return area.contains(window->frameGeometry()); }, x11test::kStateMs))
            << "frame " << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height() << " on "
            << area.width() << "x" << area.height();
        ASSERT_TRUE(x11test::Hide(window));
    }
}

// A window manager that answers late (a busy desktop's; here one held
// still until the window has been shown) leaves the window to be sized and
// placed with a guess of its frame: once the real frame is known, the window
// is fitted again, as wide and as high as the free area where it asks for
// more. So it is for a window of a kind never framed before, and where the
// last frame seen was a fixed-size box's (without the handles a resizable
// window's frame has at its foot), and for a manager that answers only ten
// seconds later.
TEST(WindowPlacement, AFrameLearntLateFitsTheWindowAgain) {
    if (!x11test::SkipReason().empty()) GTEST_SKIP() << x11test::SkipReason();
    if (!x11test::NoFramesReason().empty()) GTEST_SKIP() << x11test::NoFramesReason();
#if !QV_X11_XCB
    GTEST_SKIP() << "built without libxcb, which makes the dock";
#endif
    auto ui = std::make_shared<uitest::TestUi>();
    const QRect undocked = QGuiApplication::primaryScreen()->availableGeometry();
    // Less room than the main window asks for, either way.
    x11test::Dock dock(QSize(800, 600));
    ASSERT_TRUE(dock.Taken()) << "the window manager did not take the dock in";
    const QRect area = dock.Expected().intersected(undocked);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return QGuiApplication::primaryScreen()->availableGeometry() == area; },
                        x11test::kStateMs));
    const struct {
        const char* name;
        bool boxFirst;
        int heldMs;  // how long the manager stays away once the window is shown
    } cases[] = {{"no frame seen before", false, 0},
                 {"a fixed-size box's frame seen before", true, 0},
                 {"the manager answering 10 s late", false, 10000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ForgetFramesForTesting();
        auto windows = uitest::FreshWindows(ui);
        if (c.boxFirst) {
            AboutWindow& about = windows->About();
            about.show();
            ASSERT_TRUE(SettledFrame(&about).isValid());
            about.close();
        }
        LumetraWindow& main = windows->Main();
        {
            x11test::HeldWindowManager held;
            ASSERT_TRUE(held.Held());
            main.show();
            // The program goes on meanwhile: what it does while nobody
            // answers must not stand once the manager does.
            if (c.heldMs > 0) QTest::qWait(c.heldMs);
        }
        const QRect frame = SettledFrame(&main);
        ASSERT_TRUE(frame.isValid());
        EXPECT_EQ(frame, area) << "at " << Text(frame) << " on " << Text(area);
        ASSERT_TRUE(x11test::Hide(&main));
    }
}

// A window shown again after the free area grew takes the width it asks for
// within the new area, also where the manager answers late: the place the
// program gives it does not carry the width it had before.
TEST(WindowPlacement, AWindowShownAgainAfterTheFreeAreaGrewTakesItsWidth) {
    if (!x11test::SkipReason().empty()) GTEST_SKIP() << x11test::SkipReason();
    if (!x11test::NoFramesReason().empty()) GTEST_SKIP() << x11test::NoFramesReason();
#if !QV_X11_XCB
    GTEST_SKIP() << "built without libxcb, which makes the dock";
#endif
    auto ui = std::make_shared<uitest::TestUi>();
    auto windows = uitest::FreshWindows(ui);
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect undocked = screen->availableGeometry();
    QWidget* log = &windows->Log();
    const QSize frees[] = {{800, 600}, {924, 600}};
    for (const QSize free : frees) {
        SCOPED_TRACE(std::to_string(free.width()) + " px free");
        x11test::Dock dock(free);
        ASSERT_TRUE(dock.Taken()) << "the window manager did not take the dock in";
        const QRect area = dock.Expected().intersected(undocked);
        ASSERT_TRUE(QTest::qWaitFor([&] { return screen->availableGeometry() == area; }, x11test::kStateMs));
        {
            x11test::HeldWindowManager held;
            ASSERT_TRUE(held.Held());
            windows->ShowDebugLog();
        }
        const QRect frame = SettledFrame(log);
        ASSERT_TRUE(frame.isValid());
        EXPECT_EQ(frame.width(), area.width()) << "at " << Text(frame) << " on " << Text(area);
        EXPECT_TRUE(area.contains(frame)) << "at " << Text(frame) << " on " << Text(area);
        ASSERT_TRUE(x11test::Hide(log));
    }
}

// Without a window manager (a bare X server, a kiosk) a window opens where
// Qt puts it, at once: nobody is waited for, no frame is guessed around it,
// and a box opens centred over its window.
TEST(WindowPlacementWithoutAManager, AWindowOpensWhereQtPutsItAtOnce) {
    if (!x11test::SkipReason().empty()) GTEST_SKIP() << x11test::SkipReason();
    if (!x11test::WithoutWindowManager()) GTEST_SKIP() << "a window manager runs (QV_X11_WINDOW_MANAGER=none)";
    auto ui = std::make_shared<uitest::TestUi>();
    auto windows = uitest::FreshWindows(ui);
    const int waits = FrameAnswerWaitsForTesting();
    LumetraWindow& main = windows->Main();
    main.show();
    ASSERT_TRUE(x11test::Exposed(&main));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !PlacementSettling(&main); }, x11test::kStateMs));
    x11test::SyncWithServer();
    QCoreApplication::processEvents();
    EXPECT_EQ(main.geometry().topLeft(), QPoint(0, 0)) << "at " << Text(main.geometry());
    EXPECT_EQ(main.frameGeometry(), main.geometry());
    EXPECT_EQ(FrameAnswerWaitsForTesting(), waits) << "a window waited for a manager that is not there";
    bool checked = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* box = nullptr;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->objectName() == "MessagesToReadWindow" && top->isVisible()) box = top;
        if (checked || !box) return;
        checked = true;
        poll.stop();
        EXPECT_TRUE(x11test::Exposed(box));
        x11test::SyncWithServer();
        QCoreApplication::processEvents();
        const QPoint off = box->geometry().center() - main.geometry().center();
        EXPECT_TRUE(std::abs(off.x()) <= 48 && std::abs(off.y()) <= 48)
            << "the box at " << Text(box->geometry()) << ", its window at " << Text(main.geometry());
        box->close();
    });
    poll.start(10);
    (void)ui->AskFolderReadOptions();
    EXPECT_TRUE(checked) << "the box did not show";
}

}  // namespace placement_test
}  // namespace
