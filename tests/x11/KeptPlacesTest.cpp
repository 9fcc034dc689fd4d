// What the user does to a window stays done: a maximize given as the window
// appears is not undone by the program's own check of where its window
// manager placed it, and a window closed and opened again comes back where
// the user had moved it (within the free area, should that have shrunk).
// Real windows, a real window manager, the user's mouse and keys from
// outside the process.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "../ui/TestUiHost.h"
#include "Dock.h"
#include "X11Session.h"
#include "ui/application/WindowRegistry.h"
#include "ui/call_flow/CallFlowWindow.h"
#include "ui/call_list/CallListWindow.h"
#include "ui/common/WindowHelpers.h"
#include "ui/main_window/LumetraWindow.h"
#include "ui/main_window/MessageTableModel.h"

#if QV_X11_XCB
#include <xcb/xcb.h>
#endif

namespace {
namespace kept_places_test {

using namespace qv::ui;
using x11test::N;

namespace {

const std::string kTrace = std::string(QV_FIXTURE_DIR) + "/cdr/q931_call_sdi.txt";

std::string Text(const QRect& r) {
    return QString("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
}

// The frame of `window` as the X server has it now.
QRect FrameNow(QWidget* window) {
    x11test::SyncWithServer();
    const QWindow* handle = window->windowHandle();
    return handle ? handle->frameGeometry() : QRect();
}

// True once `window` is on the screen in its manager's frame.
bool Framed(QWidget* window) {
    const QWindow* handle = window->windowHandle();
    return window->isVisible() && handle && handle->isExposed() && FrameNow(window) != handle->geometry();
}

// `window` framed, past the while in which the program still checks the
// place its manager gave it, and the manager done with what the program
// asked of it then: its frame now is the one it keeps.
::testing::AssertionResult Settled(QWidget* window) {
    if (!QTest::qWaitFor([&] { return Framed(window); }, x11test::kStateMs))
        return ::testing::AssertionFailure() << "not framed within " << x11test::kStateMs << " ms";
    if (!QTest::qWaitFor([&] { return !PlacementSettling(window); }, x11test::kStateMs))
        return ::testing::AssertionFailure() << "its place still checked after " << x11test::kStateMs << " ms";
    if (!x11test::SyncWithWindowManager())
        return ::testing::AssertionFailure() << "the window manager did not answer within " << x11test::kStateMs
                                             << " ms";
    x11test::SyncWithServer();
    QCoreApplication::processEvents();
    return ::testing::AssertionSuccess();
}

// The screen other than `screen` where there are two, else `screen`.
QScreen* OtherScreen(QScreen* screen) {
    for (QScreen* s : QGuiApplication::screens())
        if (s != screen) return s;
    return screen;
}

// The settle time held open while this lives (HoldSettlingForTesting).
class HeldSettling {
public:
    HeldSettling() { HoldSettlingForTesting(true); }
    ~HeldSettling() { Release(); }
    void Release() { HoldSettlingForTesting(false); }
};

// The middle of the title bar of `window`.
QPoint TitleBar(QWidget* window) {
    const QRect frame = FrameNow(window);
    const int titleHeight = window->geometry().top() - frame.top();
    return QPoint(frame.center().x(), frame.top() + std::max(1, titleHeight / 2));
}

// The states the window manager says `window` is in (_NET_WM_STATE), as the
// names of their atoms.
QStringList ManagersStates(QWidget* window) {
    QStringList states;
#if QV_X11_XCB
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (!xcb_connection_has_error(c)) {
        const char* name = "_NET_WM_STATE";
        xcb_intern_atom_reply_t* atom =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
        xcb_get_property_reply_t* reply =
            atom ? xcb_get_property_reply(
                       c, xcb_get_property(c, 0, xcb_window_t(window->winId()), atom->atom, XCB_ATOM_ATOM, 0, 64),
                       nullptr)
                 : nullptr;
        if (reply && reply->format == 32) {
            const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
            for (int i = 0; i < xcb_get_property_value_length(reply) / 4; ++i) {
                xcb_get_atom_name_reply_t* n = xcb_get_atom_name_reply(c, xcb_get_atom_name(c, atoms[i]), nullptr);
                if (n) states << QString::fromLatin1(xcb_get_atom_name_name(n), xcb_get_atom_name_name_length(n));
                free(n);
            }
        }
        free(reply);
        free(atom);
    }
    xcb_disconnect(c);
#else
    (void)window;
#endif
    return states;
}

// Asks the window manager to maximize `window`, as a task bar or a pager
// does (_NET_WM_STATE); false where the request could not be sent.
bool AskToMaximize(QWidget* window) {
#if QV_X11_XCB
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    bool sent = false;
    if (!xcb_connection_has_error(c)) {
        auto atom = [c](const char* name) {
            xcb_intern_atom_reply_t* r =
                xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
            const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
            free(r);
            return a;
        };
        xcb_client_message_event_t ask{};
        ask.response_type = XCB_CLIENT_MESSAGE;
        ask.format = 32;
        ask.window = xcb_window_t(window->winId());
        ask.type = atom("_NET_WM_STATE");
        ask.data.data32[0] = 1;  // add
        ask.data.data32[1] = atom("_NET_WM_STATE_MAXIMIZED_VERT");
        ask.data.data32[2] = atom("_NET_WM_STATE_MAXIMIZED_HORZ");
        ask.data.data32[3] = 2;  // from a pager or task bar: the user's own
        xcb_send_event(c, 0, xcb_setup_roots_iterator(xcb_get_setup(c)).data->root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                       reinterpret_cast<const char*>(&ask));
        free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        sent = true;
    }
    xcb_disconnect(c);
    return sent;
#else
    (void)window;
    return false;
#endif
}

class KeptPlaces : public ::testing::Test {
protected:
    void SetUp() override {
        if (!x11test::SkipReason().empty()) GTEST_SKIP() << x11test::SkipReason();
        if (!x11test::NoFramesReason().empty()) GTEST_SKIP() << x11test::NoFramesReason();
        ForgetPlacesForTesting();
        ui = std::make_shared<uitest::TestUi>();
        windows = uitest::FreshWindows(ui);
    }
    void TearDown() override { windows.reset(); }

    std::shared_ptr<uitest::TestUi> ui;
    std::unique_ptr<WindowRegistry> windows;
};

}  // namespace

// The user maximizes the main window the moment it is framed (from a task
// bar's menu: the window manager is asked, as by a double click on the
// title bar, without hanging on how fast two clicks reach it): the manager
// maximizes it, and it stays maximized, filling the free area (its borders
// may lie past it, as a manager draws a maximized window), once the program
// no longer checks where it was placed.
TEST_F(KeptPlaces, AMaximizeAsTheWindowAppearsIsKept) {
#if !QV_X11_XCB
    GTEST_SKIP() << "built without libxcb, which reads the window manager's states";
#endif
    LumetraWindow& main = windows->Main();
    // However late a busy machine lets the click come, it comes within the
    // while of checks: its end waits for the maximize.
    HeldSettling held;
    main.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Framed(&main); }, x11test::kStateMs)) << "not framed";
    ASSERT_TRUE(PlacementSettling(&main));
    ASSERT_TRUE(AskToMaximize(&main));
    EXPECT_TRUE(QTest::qWaitFor([&] { return main.isMaximized(); }, x11test::kStateMs)) << "never maximized";
    held.Release();
    ASSERT_TRUE(Settled(&main));
    const QRect area = main.screen()->availableGeometry();
    EXPECT_TRUE(main.isMaximized());
    const QStringList states = ManagersStates(&main);
    EXPECT_TRUE(states.contains("_NET_WM_STATE_MAXIMIZED_VERT") && states.contains("_NET_WM_STATE_MAXIMIZED_HORZ"))
        << "the manager's states: " << states.join(" ").toStdString();
    // Qt rounds a position and a size from the server's pixels apart: at a
    // scale factor the far edge may come a logical pixel further.
    const int rounding = main.devicePixelRatio() == 1 ? 0 : 1;
    EXPECT_TRUE(area.adjusted(0, 0, rounding, rounding).contains(main.geometry()))
        << Text(main.geometry()) << " in " << Text(area);
}

// The user drags a window by its title bar (onto the other screen where
// there are two), closes it (Ctrl+W) and opens it again from the main
// window, ten times: it comes back where it was put each time, on that
// screen, whether it was only hidden (the call list) or made anew (the
// call-flow diagram). So it does at every scale factor: the frame the
// manager tells in device pixels is not taken for logical ones.
TEST_F(KeptPlaces, AWindowOpenedAgainComesBackWhereTheUserMovedIt) {
    if (const char* monitors = std::getenv("QV_X11_MONITORS")) {
        ASSERT_EQ(QGuiApplication::screens().size(), std::atoi(monitors)) << "Qt does not see the monitors as screens";
    }
    windows->Application().cliArgs = {"/opt/quorvane/quorvane", kTrace};
    LumetraWindow& main = windows->Main();
    ASSERT_TRUE(x11test::ShowActive(&main));
    main.ProcessCliArgs();
    ASSERT_GT(main.ListModel()->rowCount(), 0);
    const struct {
        const char* name;
        std::function<bool()> open;  // from the active main window, as the user does
        std::function<QWidget*()> window;
    } cases[] = {
        {"call list", [] { return x11test::XdoTool({"key", "ctrl+shift+c"}); },
         [&]() -> QWidget* { return &windows->Calls(); }},
        {"call flow",
         [&] {
             // Where the screen is too small for the main window, its
             // controls scroll: the button is brought into view first.
             if (auto* content = main.findChild<QScrollArea*>("ScrollingContent"))
                 content->ensureWidgetVisible(main.GenerateGraphButton());
             return x11test::Click(main.GenerateGraphButton());
         },
         [&]() -> QWidget* { return windows->CallFlowIfOpen(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(x11test::ShowActive(&main));
        ASSERT_TRUE(c.open());
        ASSERT_TRUE(QTest::qWaitFor([&] { return c.window() && c.window()->isVisible(); }, x11test::kStateMs));
        QWidget* window = c.window();
        ASSERT_TRUE(Settled(window));
        QScreen* onto = OtherScreen(window->screen());
        const QRect area = onto->availableGeometry();
        const QRect before = FrameNow(window);
        // Somewhere else within the free area.
        const int middle = area.left() + (area.width() - before.width()) / 2;
        QPoint to(before.left() == middle ? area.left() : middle,
                  area.top() + std::max(0, (area.height() - before.height()) / 3));
        // The pointer moves in the X server's pixels.
        const QPoint from = x11test::DevicePoint(TitleBar(window));
        const QPoint drop = x11test::DevicePoint(TitleBar(window) + (to - before.topLeft()));
        // At a person's pace: the manager takes a press, then moves, then a release.
        ASSERT_TRUE(x11test::XdoTool({"mousemove", N(from.x()), N(from.y()), "sleep", "0.2", "mousedown", "1",
                                      "sleep", "0.2", "mousemove", N((from.x() + drop.x()) / 2),
                                      N((from.y() + drop.y()) / 2), "sleep", "0.2", "mousemove", N(drop.x()),
                                      N(drop.y()), "sleep", "0.2", "mouseup", "1"}));
        // Within a logical pixel or two at a fractional scale: where it came
        // is where the user put it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return (FrameNow(window).topLeft() - to).manhattanLength() <= 2; },
                                    x11test::kStateMs))
            << "dragged to " << Text(FrameNow(window)) << ", not to " << to.x() << "," << to.y();
        ASSERT_TRUE(x11test::SyncWithWindowManager());
        to = FrameNow(window).topLeft();
        for (int round = 1; round <= 10; ++round) {
            SCOPED_TRACE("opened again " + std::to_string(round) + " times");
            ASSERT_TRUE(x11test::ShowActive(c.window()));
            ASSERT_TRUE(x11test::XdoTool({"key", "ctrl+w"}));
            ASSERT_TRUE(
                QTest::qWaitFor([&] { return !c.window() || !c.window()->isVisible(); }, x11test::kStateMs));
            ASSERT_TRUE(x11test::ShowActive(&main));
            ASSERT_TRUE(c.open());
            ASSERT_TRUE(QTest::qWaitFor([&] { return c.window() && c.window()->isVisible(); }, x11test::kStateMs));
            ASSERT_TRUE(Settled(c.window()));
            ASSERT_EQ(FrameNow(c.window()).topLeft(), to) << "back at " << Text(FrameNow(c.window()));
            ASSERT_EQ(c.window()->screen(), onto) << "back on " << c.window()->screen()->name().toStdString();
        }
        c.window()->close();
    }

    // The dock below is laid out in the X server's pixels on its one screen.
    if (QGuiApplication::screens().size() > 1 || main.devicePixelRatio() != 1) return;

    // A dock now takes the place where the call list stood: it comes back
    // beside the dock, within the free area.
    QScreen* screen = main.screen();
    const QRect whole = screen->geometry();
    const QRect before = screen->availableGeometry();
    x11test::Dock dock(QSize(whole.width() - 400, whole.height()));
    ASSERT_TRUE(dock.Taken()) << "the window manager did not take the dock in";
    const QRect free = dock.Expected().intersected(before);
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->availableGeometry() == free; }, x11test::kStateMs))
        << "the free area stayed " << Text(screen->availableGeometry());
    ASSERT_TRUE(x11test::ShowActive(&main));
    ASSERT_TRUE(x11test::XdoTool({"key", "ctrl+shift+c"}));
    QWidget* calls = &windows->Calls();
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls->isVisible(); }, x11test::kStateMs));
    ASSERT_TRUE(Settled(calls));
    EXPECT_TRUE(free.contains(FrameNow(calls))) << Text(FrameNow(calls)) << " in " << Text(free);
}

}  // namespace kept_places_test
}  // namespace
