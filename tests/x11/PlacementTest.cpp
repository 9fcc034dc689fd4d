// Where the windows open on a desktop whose window manager frames them: the
// whole window, frame included, within the free area of the screen.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QScreen>
#include <functional>

#include "../ui/TestUiHost.h"
#include "X11Session.h"
#include "ui/application/WindowRegistry.h"
#include "ui/call_flow/CallFlowWindow.h"
#include "ui/call_list/CallListWindow.h"
#include "ui/main_window/LumetraWindow.h"
#include "ui/main_window/MessageTableModel.h"

namespace {
namespace placement_test {

using namespace qv::ui;

namespace {

const std::string kTrace = std::string(QV_FIXTURE_DIR) + "/cdr/q931_call_sdi.txt";

// The window's frame once the window manager has framed and placed it, as
// the window has stayed for a while; an invalid rectangle when it was not
// framed within kStateMs.
QRect SettledFrame(QWidget* window) {
    if (!QTest::qWaitForWindowExposed(window, x11test::kStateMs)) return {};
    if (!QTest::qWaitFor([&] { return window->frameGeometry() != window->geometry(); }, x11test::kStateMs)) return {};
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
// last window): the window, once placed and framed, comes back within.
TEST(WindowPlacement, AWindowItsManagerPlacesPastTheScreensFootComesBackWithin) {
    if (!x11test::SkipReason().empty()) GTEST_SKIP() << x11test::SkipReason();
    if (!x11test::NoFramesReason().empty()) GTEST_SKIP() << x11test::NoFramesReason();
    auto ui = std::make_shared<uitest::TestUi>();
    auto windows = uitest::FreshWindows(ui);
    ASSERT_NO_FATAL_FAILURE(OpenTrace(*windows));
    windows->ShowCallList();
    QWidget* window = &windows->Calls();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, x11test::kStateMs));
    const QRect area = window->screen()->availableGeometry();
    // As the manager would place it: its top a hundred pixels above the foot.
    ASSERT_TRUE(x11test::XdoTool({"windowmove", "--sync", x11test::N(int(window->winId())), x11test::N(area.left() + 40),
                                  x11test::N(area.bottom() - 100)}));
    const QRect frame = SettledFrame(window);
    ASSERT_TRUE(frame.isValid()) << "not framed";
    EXPECT_TRUE(QTest::qWaitFor([&] { return area.contains(window->frameGeometry()); }, 5000))
        << "frame " << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height() << " on "
        << area.width() << "x" << area.height();
}

}  // namespace placement_test
}  // namespace
