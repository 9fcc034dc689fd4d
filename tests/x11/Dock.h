// A dock of the tests' own on the X server, for the window manager to keep
// the other windows beside.
#pragma once

#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QSize>
#include <QTest>
#include <algorithm>
#include <cstdlib>
#include <cstring>

#if QV_X11_XCB
#include <xcb/xcb.h>
#endif

#include "X11Session.h"

namespace x11test {

// A dock of the test's own along the left edge and the foot of the screen,
// as a desktop's panel is: a window the window manager keeps the others
// beside, through what it reserves (_NET_WM_STRUT_PARTIAL). While it lives
// the free area is `free` wide and high (or the screen's height, where it
// has less).
class Dock {
public:
    explicit Dock(QSize free) {
#if QV_X11_XCB
        if (const QScreen* primary = QGuiApplication::primaryScreen()) before_ = primary->availableGeometry();
        c_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(c_)) return;
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        const uint32_t left = std::max(0, screen->width_in_pixels - free.width());
        const uint32_t foot = std::max(0, screen->height_in_pixels - free.height());
        window_ = xcb_generate_id(c_);
        const uint32_t black = screen->black_pixel;
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, uint16_t(std::max(1u, left)),
                          screen->height_in_pixels, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_BACK_PIXEL, &black);
        const uint32_t strut[12] = {left, 0, 0, foot, 0, uint32_t(screen->height_in_pixels - 1), 0, 0, 0, 0, 0,
                                    uint32_t(screen->width_in_pixels - 1)};
        const xcb_atom_t dock = Atom("_NET_WM_WINDOW_TYPE_DOCK");
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window_, Atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1,
                            &dock);
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window_, Atom("_NET_WM_STRUT_PARTIAL"), XCB_ATOM_CARDINAL,
                            32, 12, strut);
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window_, Atom("_NET_WM_STRUT"), XCB_ATOM_CARDINAL, 32, 4,
                            strut);
        xcb_map_window(c_, window_);
        xcb_flush(c_);
        expected_ = QRect(int(left), 0, screen->width_in_pixels - int(left), screen->height_in_pixels - int(foot));
#else
        (void)free;
#endif
    }
    // Gone once the free area is back as it was before the dock (as Qt has
    // it, within kStateMs): the next test starts on the whole free area.
    ~Dock() {
#if QV_X11_XCB
        if (c_) xcb_disconnect(c_);
        if (before_.isValid())
            (void)QTest::qWaitFor([&] { return QGuiApplication::primaryScreen()->availableGeometry() == before_; },
                                  kStateMs);
#endif
    }
    // True once the window manager has taken the dock in (it lists it among
    // its clients), within kStateMs. A manager that was still starting when
    // the dock was mapped may have let it go by: it is mapped again until
    // taken.
    bool Taken() {
#if QV_X11_XCB
        if (!c_ || xcb_connection_has_error(c_)) return false;
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        const xcb_atom_t clients = Atom("_NET_CLIENT_LIST");
        return QTest::qWaitFor(
            [&] {
                xcb_get_property_reply_t* r = xcb_get_property_reply(
                    c_, xcb_get_property(c_, 0, root, clients, XCB_ATOM_WINDOW, 0, 4096), nullptr);
                bool listed = false;
                if (r && r->format == 32) {
                    const auto* ids = static_cast<const xcb_window_t*>(xcb_get_property_value(r));
                    for (int i = 0; i < xcb_get_property_value_length(r) / 4; ++i) listed = listed || ids[i] == window_;
                }
                std::free(r);
                if (!listed && ++looks_ % 50 == 0) {
                    xcb_unmap_window(c_, window_);
                    xcb_map_window(c_, window_);
                    xcb_flush(c_);
                }
                return listed;
            },
            kStateMs);
#else
        return false;
#endif
    }

    // The free area the screen has beside the dock (where nothing else takes
    // room); an empty one without libxcb.
    QRect Expected() const { return expected_; }

private:
#if QV_X11_XCB
    xcb_atom_t Atom(const char* name) {
        xcb_intern_atom_reply_t* r =
            xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t atom = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(r);
        return atom;
    }
    xcb_connection_t* c_ = nullptr;
    xcb_window_t window_ = 0;
    int looks_ = 0;
#endif
    QRect expected_;
    QRect before_;
};

}  // namespace x11test
