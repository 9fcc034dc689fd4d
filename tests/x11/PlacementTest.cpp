// Where the windows open on a desktop whose window manager frames them: the
// whole window, frame included, within the free area of the screen.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QScreen>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "../ui/TestUiHost.h"
#include "X11Session.h"
#include "ui/application/WindowRegistry.h"
#include "ui/call_flow/CallFlowWindow.h"
#include "ui/call_list/CallListWindow.h"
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

// The window's frame once the window manager has framed and placed it, as
// the window has stayed for a while; an invalid rectangle, and a failure
// saying what the server had, when it was not framed within kStateMs.
QRect SettledFrame(QWidget* window) {
    if (const auto exposed = x11test::Exposed(window); !exposed) {
        ADD_FAILURE() << exposed.message();
        return {};
    }
    if (!QTest::qWaitFor([&] { return window->frameGeometry() != window->geometry(); }, x11test::kStateMs)) {
        ADD_FAILURE() << "not framed within " << x11test::kStateMs << " ms; " << x11test::ServerView(window);
        return {};
    }
    QRect last = window->frameGeometry();
    int same = 0;
    (void)QTest::qWaitFor(
        [&] {
            x11test::SyncWithServer();
            const QRect now = window->frameGeometry();
            same = now == last ? same + 1 : 0;
            last = now;
            return same >= 5;
        },
        5000);
    return last;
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

}  // namespace placement_test
}  // namespace
