#include "ui/common/NativeFrame.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QThread>
#include <QWindow>

#if QV_UI_XCB
#include <xcb/xcb.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#endif

namespace qv::ui {

#if QV_UI_XCB
namespace {

struct FreeReply {
    void operator()(void* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeReply>;

xcb_connection_t* Connection() {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
    const Reply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

xcb_window_t RootOf(xcb_connection_t* c, xcb_window_t window) {
    const Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr));
    return tree ? tree->root : xcb_window_t(XCB_WINDOW_NONE);
}

// `device` in the logical pixels of `window`, each side rounded up: Qt
// rounds a side of 3.33 logical pixels (5 device pixels at 1.5) to 3, and a
// window sized and placed within the free area by such a frame reaches a
// device pixel past it.
QMargins Logical(QMargins device, const QWindow* window) {
    const qreal ratio = window->devicePixelRatio();
    if (ratio <= 0 || ratio == 1) return device;
    // A side that divides evenly stays what it is, whatever the last bit.
    const auto up = [ratio](int side) { return int(std::ceil(side / ratio - 1e-6)); };
    return QMargins(up(device.left()), up(device.top()), up(device.right()), up(device.bottom()));
}

// In device pixels, as the manager set it.
std::optional<QMargins> ReadExtents(xcb_connection_t* c, xcb_window_t window, xcb_atom_t extents) {
    const Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, extents, XCB_ATOM_CARDINAL, 0, 4), nullptr));
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) != 16) return std::nullopt;
    const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
    // left, right, top, bottom; a manager's answer past any screen is no frame.
    for (int i = 0; i < 4; ++i)
        if (v[i] > 1000) return std::nullopt;
    return QMargins(int(v[0]), int(v[2]), int(v[1]), int(v[3]));
}

// Whether the manager running on `root` lists `atom` among what it supports.
bool Supported(xcb_connection_t* c, xcb_window_t root, xcb_atom_t atom) {
    const xcb_atom_t supported = Atom(c, "_NET_SUPPORTED");
    const Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, root, supported, XCB_ATOM_ATOM, 0, 4096), nullptr));
    if (!reply || reply->format != 32) return false;
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
    const int n = xcb_get_property_value_length(reply.get()) / 4;
    for (int i = 0; i < n; ++i)
        if (atoms[i] == atom) return true;
    return false;
}

// The window a running manager names on the root as its own
// (_NET_SUPPORTING_WM_CHECK, naming itself too): a manager that has ended
// leaves the root's property behind, naming a window that is gone.
bool ManagerNamed(xcb_connection_t* c, xcb_window_t root) {
    const xcb_atom_t check = Atom(c, "_NET_SUPPORTING_WM_CHECK");
    auto named = [&](xcb_window_t on) -> xcb_window_t {
        // A window that is gone is an error taken here, not one for Qt's queue.
        xcb_generic_error_t* gone = nullptr;
        const Reply<xcb_get_property_reply_t> reply(
            xcb_get_property_reply(c, xcb_get_property(c, 0, on, check, XCB_ATOM_WINDOW, 0, 1), &gone));
        std::free(gone);
        if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) != 4) return XCB_WINDOW_NONE;
        return *static_cast<const xcb_window_t*>(xcb_get_property_value(reply.get()));
    };
    const xcb_window_t manager = check ? named(root) : xcb_window_t(XCB_WINDOW_NONE);
    return manager != XCB_WINDOW_NONE && named(manager) == manager;
}

xcb_window_t DefaultRoot(xcb_connection_t* c) {
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    return screen ? screen->root : xcb_window_t(XCB_WINDOW_NONE);
}

int g_waits = 0;

}  // namespace

bool WindowManagerRuns() {
    xcb_connection_t* c = Connection();
    if (!c) return true;
    const xcb_window_t root = DefaultRoot(c);
    return !root || ManagerNamed(c, root);
}

int FrameAnswerWaitsForTesting() { return g_waits; }

bool MoveClientTo(QWindow* window, QPoint topLeft, Qt::Orientations along) {
    xcb_connection_t* c = Connection();
    const QScreen* screen = window ? window->screen() : nullptr;
    if (!c || !window->handle() || !screen) return false;
    // Qt keeps a screen's top left corner in both units and scales the
    // rest of the screen from there.
    const QPoint origin = screen->geometry().topLeft();
    const qreal ratio = window->devicePixelRatio();
    // Only the coordinates asked for: one read back from Qt's logical
    // pixels and sent again may land a device pixel from where it was.
    uint16_t mask = 0;
    int32_t at[2];
    int n = 0;
    if (along & Qt::Horizontal) {
        mask |= XCB_CONFIG_WINDOW_X;
        at[n++] = int32_t(origin.x() + qRound((topLeft.x() - origin.x()) * ratio));
    }
    if (along & Qt::Vertical) {
        mask |= XCB_CONFIG_WINDOW_Y;
        at[n++] = int32_t(origin.y() + qRound((topLeft.y() - origin.y()) * ratio));
    }
    if (mask) xcb_configure_window(c, xcb_window_t(window->winId()), mask, at);
    xcb_flush(c);
    return true;
}

std::optional<QMargins> AskFrameExtents(QWindow* window, int waitMs) {
    xcb_connection_t* c = Connection();
    if (!c || !window || !window->handle()) return std::nullopt;
    const auto id = xcb_window_t(window->winId());
    const xcb_atom_t request = Atom(c, "_NET_REQUEST_FRAME_EXTENTS");
    const xcb_atom_t extents = Atom(c, "_NET_FRAME_EXTENTS");
    const xcb_window_t root = RootOf(c, id);
    if (!request || !extents || !root || !ManagerNamed(c, root) || !Supported(c, root, request)) return std::nullopt;
    // What a manager left on the window when it last let go of it (none, on
    // a window it no longer frames) is no answer: only a new one counts.
    xcb_delete_property(c, id, extents);
    xcb_client_message_event_t ask{};
    ask.response_type = XCB_CLIENT_MESSAGE;
    ask.format = 32;
    ask.window = id;
    ask.type = request;
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&ask));
    xcb_flush(c);
    // The answer is a property the manager sets on the window; its change
    // reaches Qt's own event queue, so the property itself is looked at.
    QElapsedTimer waited;
    waited.start();
    if (waitMs > 0) ++g_waits;
    for (;;) {
        if (std::optional<QMargins> told = ReadExtents(c, id, extents)) return Logical(*told, window);
        if (waited.elapsed() >= waitMs) return std::nullopt;
        QThread::msleep(2);
    }
}

std::optional<QMargins> ToldFrameExtents(QWindow* window) {
    xcb_connection_t* c = Connection();
    if (!c || !window || !window->handle()) return std::nullopt;
    const xcb_atom_t extents = Atom(c, "_NET_FRAME_EXTENTS");
    if (!extents) return std::nullopt;
    const std::optional<QMargins> told = ReadExtents(c, xcb_window_t(window->winId()), extents);
    return told ? std::optional<QMargins>(Logical(*told, window)) : std::nullopt;
}

#else

std::optional<QMargins> AskFrameExtents(QWindow*, int) { return std::nullopt; }
std::optional<QMargins> ToldFrameExtents(QWindow*) { return std::nullopt; }
bool WindowManagerRuns() { return true; }
int FrameAnswerWaitsForTesting() { return 0; }
bool MoveClientTo(QWindow*, QPoint, Qt::Orientations) { return false; }

#endif

}  // namespace qv::ui
