// The window tests on a real X server: an Xvfb of its own (a 1600x1000 screen,
// on a display number the server picks free, so that several runs go on side
// by side), an openbox window manager on it, and the xcb platform, so that
// the keys and drags come from outside the process, as a desktop delivers
// them: X11's key bindings, the XDND protocol with a drag source in another
// process, a window manager's frames. Without Xvfb or xdotool every test
// skips with the reason; without openbox only the tests of frames do. An
// Xvfb that does not come up, or an openbox that takes no window in, within
// kStateMs fails every test with what the harness saw.
// openbox runs with the user's configuration and one rule of the tests' own
// (kPlacedPastTheFootRole).
// The environment gives the desktop other shapes, each a ctest run of its
// own: QV_X11_SCREEN another size ("1024x600"), QV_X11_MONITORS=2 two
// monitors side by side on one X screen (two screens for Qt),
// QV_X11_XFT_DPI the desktop's font resolution ("192": a 2x laptop's, which
// Qt turns into its device pixel ratio), QV_X11_WINDOW_MANAGER=none no
// window manager at all.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QWidget>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <string>
#include <vector>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "X11Session.h"

#if QV_X11_XCB
#include <xcb/xcb.h>
#endif
#if QV_X11_RANDR
#include <sys/uio.h>
#include <xcb/randr.h>
#include <xcb/xcbext.h>
#endif

namespace x11test {
namespace {

std::string g_skip = "the X server was not started";
std::string g_noFrames = "the X server was not started";
// Why the X server or the window manager, though started, does not work:
// the run then fails without a test. A program missing is a skip, but a
// skip here would pass a run whose windows never showed (an Xvfb or openbox
// too slow to come up on a loaded machine), and ctest counts a run that
// prints a skipped test as skipped whatever its status.
std::string g_fault;

// The program's path when `name` is found on PATH; empty otherwise.
std::string FindOnPath(const char* name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        const std::string candidate = dirs.substr(start, end - start) + "/" + name;
        if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return {};
}

// openbox's configuration as it reads it without one named (the user's, else
// the system's) with the rule for windows of kPlacedPastTheFootRole put among
// its applications, written to a file that has no name (nothing is left
// behind, whatever ends the run): its descriptor, which openbox inherits and
// reads as /dev/fd/N, or -1 when it could not be written.
int WriteWindowManagerConfig() {
    const std::string rule = "<application role=\"" + std::string(kPlacedPastTheFootRole) +
                             "\"><position force=\"yes\"><x>" + std::to_string(kPlacedPastTheFoot.x()) + "</x><y>" +
                             std::to_string(kPlacedPastTheFoot.y()) + "</y></position></application>";
    std::vector<std::string> candidates;
    const char* home = std::getenv("HOME");
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    if (configHome && *configHome) candidates.push_back(configHome);
    else if (home && *home) candidates.push_back(std::string(home) + "/.config");
    const char* dirs = std::getenv("XDG_CONFIG_DIRS");
    std::stringstream dirList(dirs && *dirs ? dirs : "/etc/xdg");
    for (std::string dir; std::getline(dirList, dir, ':');)
        if (!dir.empty()) candidates.push_back(dir);
    std::string config;
    for (const std::string& dir : candidates) {
        std::ifstream in(dir + "/openbox/rc.xml", std::ios::binary);
        if (!in) continue;
        std::ostringstream text;
        text << in.rdbuf();
        config = text.str();
        break;
    }
    if (const size_t at = config.find("<applications>"); at != std::string::npos) {
        config.insert(at + 14, rule);
    } else if (const size_t end = config.rfind("</openbox_config>"); end != std::string::npos) {
        config.insert(end, "<applications>" + rule + "</applications>");
    } else {
        config = "<?xml version=\"1.0\"?><openbox_config xmlns=\"http://openbox.org/3.4/rc\"><applications>" + rule +
                 "</applications></openbox_config>";
    }
    const char* tmp = std::getenv("TMPDIR");
    std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/qv-x11-openbox-XXXXXX";
    const int fd = mkstemp(path.data());  // private to this user
    if (fd < 0) return -1;
    unlink(path.c_str());
    if (write(fd, config.data(), config.size()) != ssize_t(config.size())) {
        close(fd);
        return -1;
    }
    return fd;
}

// Starts `argv` with its standard output and error on /dev/null, the
// descriptor `keep` left open in it; its process id, or -1.
pid_t Spawn(const std::vector<std::string>& argv, int keep = -1) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    // A test ended by a signal or a time-out leaves no server behind: the
    // X server and the window manager end with it (and the drag source with
    // its X server).
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    const int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
    }
    for (int fd = 3; fd < 256; ++fd)
        if (fd != keep) close(fd);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
}

void End(pid_t& pid) {
    if (pid <= 0) return;
    kill(pid, SIGCONT);  // a manager a test held hears the end only once going again
    kill(pid, SIGTERM);
    int status = 0;
    for (int i = 0; i < 100 && waitpid(pid, &status, WNOHANG) == 0; ++i) usleep(20000);
    if (waitpid(pid, &status, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    pid = -1;
}

// Xvfb on a free display: its number (as it writes it to the pipe once it
// takes connections), or -1 when it did not within kStateMs.
int StartXvfb(const std::string& xvfb, pid_t& pid) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    // QV_X11_SCREEN ("1024x600") gives the screen another size: the placement tests' small-screen run.
    // No auto-repeat: a key xdotool holds while it waits for a core on a
    // loaded machine is typed once, as it was meant.
    // QV_X11_MONITORS side by side, each 1600x1000 unless QV_X11_SCREEN says the whole.
    const char* size = std::getenv("QV_X11_SCREEN");
    const char* monitors = std::getenv("QV_X11_MONITORS");
    const int across = monitors ? std::max(1, std::atoi(monitors)) : 1;
    const std::string screen = std::string(size && *size ? size : std::to_string(1600 * across) + "x1000") + "x24";
    // No reset when the last client goes: what the harness sets on the
    // server before the application connects (monitors, resources) stays.
    pid = Spawn({xvfb, "-displayfd", std::to_string(fds[1]), "-screen", "0", screen, "-nolisten", "tcp", "-r",
                 "-noreset"},
                fds[1]);
    close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    const QDeadlineTimer deadline(kStateMs);
    while (pid > 0 && poll(&p, 1, int(deadline.remainingTime())) > 0) {
        char c;
        if (read(fds[0], &c, 1) != 1 || c == '\n') break;
        number += c;
    }
    close(fds[0]);
    if (number.empty()) return -1;
    return std::atoi(number.c_str());
}

// The window manager's process: its id while it runs (-1 when none was
// started), and how it ended once it has.
pid_t g_wm = -1;
std::string g_wmEnded;

// Whether the window manager still runs; once it has ended, g_wmEnded says how.
bool WindowManagerRuns() {
    if (g_wm <= 0) return false;
    int status = 0;
    if (waitpid(g_wm, &status, WNOHANG) != g_wm) return true;
    g_wm = -1;
    g_wmEnded = WIFSIGNALED(status) ? "ended by signal " + std::to_string(WTERMSIG(status))
                                    : "ended with status " + std::to_string(WEXITSTATUS(status));
    return false;
}

// "openbox runs (pid N, state S)", or how it ended, for a failure's message:
// a manager idle in poll while a window waits is another fault than one
// that is busy or gone.
std::string WindowManagerState() {
    if (!WindowManagerRuns()) return "openbox " + (g_wmEnded.empty() ? std::string("was not started") : g_wmEnded);
    std::ifstream stat("/proc/" + std::to_string(g_wm) + "/stat");
    std::string line;
    std::getline(stat, line);
    const size_t name = line.rfind(')');
    const std::string state = name != std::string::npos && name + 2 < line.size() ? line.substr(name + 2, 1) : "?";
    return "openbox runs (pid " + std::to_string(g_wm) + ", state " + state + ")";
}

#if QV_X11_XCB
std::string Hex(uint32_t id) {
    std::ostringstream out;
    out << "0x" << std::hex << id;
    return out.str();
}

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return atom;
}

// The windows a property of `window` lists (_NET_CLIENT_LIST, _NET_SUPPORTING_WM_CHECK).
std::vector<xcb_window_t> WindowsOf(xcb_connection_t* c, xcb_window_t window, const char* property) {
    std::vector<xcb_window_t> out;
    const xcb_atom_t atom = Atom(c, property);
    if (atom == XCB_ATOM_NONE) return out;
    xcb_get_property_reply_t* reply =
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, atom, XCB_ATOM_WINDOW, 0, 4096), nullptr);
    if (reply && reply->format == 32) {
        const auto* ids = static_cast<const xcb_window_t*>(xcb_get_property_value(reply));
        out.assign(ids, ids + xcb_get_property_value_length(reply) / 4);
    }
    free(reply);
    return out;
}

xcb_window_t ParentOf(xcb_connection_t* c, xcb_window_t window) {
    xcb_query_tree_reply_t* reply = xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr);
    const xcb_window_t parent = reply ? reply->parent : xcb_window_t(XCB_WINDOW_NONE);
    free(reply);
    return parent;
}

// Whether the window manager has taken `window` in: framed (its parent no
// longer the root) and listed among its clients.
bool TakenIn(xcb_connection_t* c, xcb_window_t root, xcb_window_t window) {
    const xcb_window_t parent = ParentOf(c, window);
    if (parent == XCB_WINDOW_NONE || parent == root) return false;
    const std::vector<xcb_window_t> clients = WindowsOf(c, root, "_NET_CLIENT_LIST");
    return std::find(clients.begin(), clients.end(), window) != clients.end();
}

// What the server has of `window` and the manager of its clients.
std::string ServerViewOn(xcb_connection_t* c, xcb_window_t root, xcb_window_t window) {
    std::string out = "the server has window " + Hex(window);
    xcb_get_window_attributes_reply_t* attributes =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
    if (!attributes) return out + " no more; " + WindowManagerState();
    static const char* const kStates[] = {"unmapped", "mapped, not viewable", "viewable"};
    out += std::string(" ") + (attributes->map_state < 3 ? kStates[attributes->map_state] : "in an unknown state");
    free(attributes);
    const xcb_window_t parent = ParentOf(c, window);
    out += parent == root ? ", its parent the root" : ", its parent " + Hex(parent) + " (a frame)";
    const std::vector<xcb_window_t> clients = WindowsOf(c, root, "_NET_CLIENT_LIST");
    out += "; _NET_CLIENT_LIST:";
    for (const xcb_window_t client : clients) out += " " + Hex(client);
    if (clients.empty()) out += " empty";
    else if (std::find(clients.begin(), clients.end(), window) == clients.end()) out += " (without it)";
    return out + "; " + WindowManagerState();
}
#endif

// The screen of `display` split into `count` monitors side by side (RandR
// 1.5's, which Qt takes for screens), the first keeping the screen's output;
// empty, or why it could not be.
std::string SplitIntoMonitors(const std::string& display, int count) {
#if QV_X11_RANDR
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    std::string why;
    if (xcb_connection_has_error(c)) why = "the X server took no connection to set its monitors";
    const xcb_screen_t* screen = why.empty() ? xcb_setup_roots_iterator(xcb_get_setup(c)).data : nullptr;
    xcb_randr_query_version_reply_t* version =
        screen ? xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 5), nullptr) : nullptr;
    if (why.empty() && (!version || version->major_version < 1 ||
                        (version->major_version == 1 && version->minor_version < 5)))
        why = "the X server has no RandR 1.5 monitors";
    free(version);
    xcb_randr_get_monitors_reply_t* monitors =
        why.empty() ? xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, screen->root, 1), nullptr) : nullptr;
    if (why.empty() && (!monitors || monitors->nMonitors < 1)) why = "the X server lists no monitor";
    if (why.empty()) {
        const xcb_randr_monitor_info_t* first = xcb_randr_get_monitors_monitors_iterator(monitors).data;
        std::vector<xcb_randr_output_t> outputs(xcb_randr_monitor_info_outputs(first),
                                                xcb_randr_monitor_info_outputs(first) +
                                                    xcb_randr_monitor_info_outputs_length(first));
        const int width = screen->width_in_pixels / count;
        for (int i = 0; i < count; ++i) {
            // The monitor and its outputs in one piece, sent as it is:
            // libxcb's own xcb_randr_set_monitor miscounts the request's length.
            const size_t n = i == 0 ? outputs.size() : 0;
            std::vector<uint32_t> body((sizeof(xcb_randr_monitor_info_t) + 4 * n) / 4);
            auto* info = reinterpret_cast<xcb_randr_monitor_info_t*>(body.data());
            const std::string name = "QV" + std::to_string(i + 1);
            xcb_intern_atom_reply_t* atom =
                xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(name.size()), name.c_str()), nullptr);
            info->name = atom ? atom->atom : xcb_atom_t(XCB_ATOM_NONE);
            free(atom);
            info->primary = i == 0;
            info->nOutput = uint16_t(n);
            info->x = int16_t(i * width);
            info->width = uint16_t(width);
            info->height = screen->height_in_pixels;
            info->width_in_millimeters = screen->width_in_millimeters / uint32_t(count);
            info->height_in_millimeters = screen->height_in_millimeters;
            std::memcpy(info + 1, outputs.data(), 4 * n);
            struct {
                uint8_t major, minor;
                uint16_t length;
                uint32_t window;
            } head{0, XCB_RANDR_SET_MONITOR, 0, screen->root};
            iovec parts[4];  // the first two are libxcb's to use
            parts[2].iov_base = &head;
            parts[2].iov_len = sizeof head;
            parts[3].iov_base = body.data();
            parts[3].iov_len = body.size() * 4;
            xcb_protocol_request_t request{2, &xcb_randr_id, XCB_RANDR_SET_MONITOR, 1};
            const xcb_void_cookie_t set{xcb_send_request(c, XCB_REQUEST_CHECKED, parts + 2, &request)};
            if (xcb_generic_error_t* error = xcb_request_check(c, set)) {
                why = "the X server refused monitor " + name + " (error " + std::to_string(error->error_code) + ")";
                free(error);
                break;
            }
        }
    }
    if (why.empty()) {
        xcb_randr_get_monitors_reply_t* now =
            xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, screen->root, 1), nullptr);
        if (!now || now->nMonitors != uint32_t(count))
            why = "the X server lists " + std::to_string(now ? now->nMonitors : 0) + " monitors, not " +
                  std::to_string(count);
        free(now);
    }
    free(monitors);
    xcb_disconnect(c);
    return why;
#else
    (void)display;
    (void)count;
    return "built without libxcb-randr, which sets the monitors";
#endif
}

// The desktop's font resolution, as a session's resources give it to every
// program on `display` (Xft.dpi); empty, or why it could not be set.
std::string SetFontResolution(const std::string& display, const std::string& dpi) {
#if QV_X11_XCB
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    std::string why;
    if (xcb_connection_has_error(c)) {
        why = "the X server took no connection to set its resources";
    } else {
        const std::string resources = "Xft.dpi:\t" + dpi + "\n";
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, xcb_setup_roots_iterator(xcb_get_setup(c)).data->root,
                            XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 8, uint32_t(resources.size()),
                            resources.data());
        free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }
    xcb_disconnect(c);
    return why;
#else
    (void)display;
    (void)dpi;
    return "built without libxcb, which sets the resources";
#endif
}

// Empty once the window manager on `display` takes windows in, before the
// application connects (Qt reads then what the manager supports: the frame
// extents); otherwise why not, within kStateMs. openbox names itself on the
// root (_NET_SUPPORTING_WM_CHECK) before it answers map requests, and a
// window mapped in that span is never taken in: so a probe window of the
// harness's own is mapped until the manager has framed and listed it (asked
// again, unmapped and mapped, only while the manager has not begun to frame
// it: a probe it has reparented is being taken in, and withdrawing it then
// would start the manager over), then withdrawn, before any test window is
// shown.
std::string WaitForWindowManager(const std::string& display) {
#if QV_X11_XCB
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    if (!c || xcb_connection_has_error(c)) {
        if (c) xcb_disconnect(c);
        return "the X server took no connection to look for the window manager";
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t root = screen->root;
    const QDeadlineTimer deadline(kStateMs);
    // " within 60 s" while the manager runs: one that ended says how instead.
    auto within = [] {
        return WindowManagerRuns() ? " within " + std::to_string(kStateMs / 1000) + " s" : std::string();
    };
    // Polls `done` every 20 ms until it holds, the manager ends or `until` expires.
    auto waitFor = [&](auto done, const QDeadlineTimer& until) {
        for (;;) {
            if (done()) return true;
            if (until.hasExpired() || !WindowManagerRuns()) return false;
            usleep(20000);
        }
    };
    std::string why;
    if (!waitFor([&] { return !WindowsOf(c, root, "_NET_SUPPORTING_WM_CHECK").empty(); }, deadline)) {
        why = "openbox did not name itself on the root" + within() + "; " + WindowManagerState();
    } else {
        const xcb_window_t probe = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, probe, root, 0, 0, 64, 64, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual, 0, nullptr);
        bool takenIn = false;
        for (int wait = 100; !takenIn && !deadline.hasExpired() && WindowManagerRuns();
             wait = std::min(wait * 2, 3200)) {
            if (ParentOf(c, probe) == root) {
                xcb_unmap_window(c, probe);
                xcb_map_window(c, probe);
                xcb_flush(c);
            }
            const QDeadlineTimer asked(std::min<qint64>(wait, deadline.remainingTime()));
            takenIn = waitFor([&] { return TakenIn(c, root, probe); }, asked);
        }
        if (!takenIn) why = "openbox took no window in" + within() + "; " + ServerViewOn(c, root, probe);
        xcb_destroy_window(c, probe);
        xcb_flush(c);
        // The first test window is not shown while the manager still holds the probe.
        auto gone = [&] {
            const std::vector<xcb_window_t> clients = WindowsOf(c, root, "_NET_CLIENT_LIST");
            return std::find(clients.begin(), clients.end(), probe) == clients.end();
        };
        if (why.empty() && !waitFor(gone, deadline))
            why = "openbox did not let its probe window go" + within() + "; " + WindowManagerState();
    }
    xcb_disconnect(c);
    return why;
#else
    (void)display;
    return "built without libxcb, which tells when the window manager runs";
#endif
}

}  // namespace

const std::string& SkipReason() { return g_skip; }
const std::string& NoFramesReason() { return g_noFrames; }

bool WithoutWindowManager() {
    const char* wm = std::getenv("QV_X11_WINDOW_MANAGER");
    return wm && std::strcmp(wm, "none") == 0;
}

namespace {

// The state letter of process `pid` (R, S, T...), '?' where it cannot be read.
char ProcessState(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const size_t name = line.rfind(')');
    return name != std::string::npos && name + 2 < line.size() ? line[name + 2] : '?';
}

#if QV_X11_XCB
// Whether the X server answers `c` within `ms`: a manager stopped within a
// grab of the server holds every other client with it.
bool ServerAnswers(xcb_connection_t* c, int ms) {
    const xcb_get_input_focus_cookie_t asked = xcb_get_input_focus(c);
    xcb_flush(c);
    const QDeadlineTimer deadline(ms);
    for (;;) {
        void* reply = nullptr;
        if (xcb_poll_for_reply(c, asked.sequence, &reply, nullptr)) {
            free(reply);
            return true;
        }
        if (deadline.hasExpired() || xcb_connection_has_error(c)) return false;
        usleep(1000);
    }
}
#endif

}  // namespace

bool HoldWindowManager(bool hold) {
    if (!WindowManagerRuns()) return false;
    if (!hold) return kill(g_wm, SIGCONT) == 0;
#if QV_X11_XCB
    // Stopped between two events, never within a grab of the server: after
    // it has answered the harness, and asked again should the server, once
    // it is stopped, not answer (however slow a loaded machine makes the
    // answer, a wrong guess costs only another try).
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    bool held = false;
    const QDeadlineTimer deadline(kStateMs);
    while (!held && !deadline.hasExpired() && !xcb_connection_has_error(c) && WindowManagerRuns()) {
        if (!SyncWithWindowManager(MsLeft(deadline)) || kill(g_wm, SIGSTOP) != 0) break;
        while (ProcessState(g_wm) != 'T' && !deadline.hasExpired()) usleep(1000);
        held = ServerAnswers(c, 1000);
        if (!held) kill(g_wm, SIGCONT);
    }
    xcb_disconnect(c);
    return held;
#else
    return kill(g_wm, SIGSTOP) == 0;
#endif
}

bool SyncWithWindowManager(int ms) {
#if QV_X11_XCB
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    bool answered = false;
    if (!xcb_connection_has_error(c)) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        const xcb_window_t asking = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, asking, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        const xcb_atom_t extents = Atom(c, "_NET_FRAME_EXTENTS");
        xcb_client_message_event_t ask{};
        ask.response_type = XCB_CLIENT_MESSAGE;
        ask.format = 32;
        ask.window = asking;
        ask.type = Atom(c, "_NET_REQUEST_FRAME_EXTENTS");
        xcb_send_event(c, 0, screen->root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                       reinterpret_cast<const char*>(&ask));
        xcb_flush(c);
        answered = QTest::qWaitFor(
            [&] {
                xcb_get_property_reply_t* reply = xcb_get_property_reply(
                    c, xcb_get_property(c, 0, asking, extents, XCB_ATOM_CARDINAL, 0, 4), nullptr);
                const bool set = reply && reply->format == 32;
                free(reply);
                return set;
            },
            ms);
        xcb_destroy_window(c, asking);
    }
    xcb_disconnect(c);
    return answered;
#else
    (void)ms;
    return false;
#endif
}

std::string ServerView(const QWidget* window) {
    const WId id = window ? window->internalWinId() : 0;
    if (!id) return "the window has no X window; " + WindowManagerState();
#if QV_X11_XCB
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    std::string out = "the X server took no connection to look";
    if (!xcb_connection_has_error(c))
        out = ServerViewOn(c, xcb_setup_roots_iterator(xcb_get_setup(c)).data->root, xcb_window_t(id));
    xcb_disconnect(c);
    return out;
#else
    return "built without libxcb; " + WindowManagerState();
#endif
}

}  // namespace x11test

int main(int argc, char** argv) {
    using namespace x11test;
    bool listing = false;
    for (int i = 1; i < argc; ++i) listing = listing || std::strncmp(argv[i], "--gtest_list_tests", 18) == 0;
    pid_t xvfbPid = -1;
    const std::string xvfb = FindOnPath("Xvfb"), wm = FindOnPath("openbox");
    if (listing) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    } else if (xvfb.empty()) {
        g_skip = g_noFrames = "Xvfb is missing (scripts/deps.sh installs it)";
    } else if (FindOnPath("xdotool").empty()) {
        g_skip = g_noFrames = "xdotool is missing (scripts/deps.sh installs it)";
    } else if (const int display = StartXvfb(xvfb, xvfbPid); display < 0) {
        g_skip = g_noFrames = g_fault =
            "no X server could be started (Xvfb did not come up within " + std::to_string(kStateMs / 1000) + " s)";
    } else {
        const std::string name = ":" + std::to_string(display);
        setenv("DISPLAY", name.c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
        // Qt's own key bindings and theme for a plain X11 desktop.
        unsetenv("XDG_CURRENT_DESKTOP");
        unsetenv("QT_QPA_PLATFORMTHEME");
        qputenv("QT_QPA_PLATFORM", "xcb");
        g_skip.clear();
        if (const char* monitors = std::getenv("QV_X11_MONITORS"); monitors && std::atoi(monitors) > 1)
            g_fault = SplitIntoMonitors(name, std::atoi(monitors));
        if (const char* dpi = std::getenv("QV_X11_XFT_DPI"); dpi && *dpi && g_fault.empty())
            g_fault = SetFontResolution(name, dpi);
        const int config = wm.empty() || WithoutWindowManager() ? -1 : WriteWindowManagerConfig();
        if (WithoutWindowManager()) g_noFrames = "no window manager runs, as QV_X11_WINDOW_MANAGER=none asks";
        else if (wm.empty()) g_noFrames = "openbox is missing (scripts/deps.sh installs it)";
        else if (config < 0) g_noFrames = "no configuration for openbox could be written";
        else g_wm = Spawn({wm, "--sm-disable", "--config-file", "/dev/fd/" + std::to_string(config)}, config);
        if (config >= 0) close(config);
        if (g_wm > 0) {
            g_noFrames = WaitForWindowManager(name);
#if QV_X11_XCB
            // Started, and told by libxcb: a manager that takes no window in is a fault, not a lack.
            if (g_fault.empty()) g_fault = g_noFrames;
#endif
        }
    }
    if (!g_skip.empty()) qputenv("QT_QPA_PLATFORM", "offscreen");
    int status = 0;
    {
        QApplication app(argc, argv);
        QApplication::setQuitOnLastWindowClosed(false);
        ::testing::InitGoogleTest(&argc, argv);
        if (g_fault.empty()) {
            status = RUN_ALL_TESTS();
        } else {
            std::fprintf(stderr, "the X11 desktop of the tests does not work: %s\n", g_fault.c_str());
            status = 1;
        }
    }
    if (WindowManagerRuns()) End(g_wm);
    End(xvfbPid);
    return status;
}
