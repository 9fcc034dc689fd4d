// What the tests on the X server share: whether they can run, the user's
// keys and pointer given through xdotool (from outside the process, as the
// X server delivers them), and a drag source in a process of its own.
// Every wait polls for the state it needs with a deadline while the event
// loop runs: the windows under test answer the X server (and the drag source)
// meanwhile.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QByteArray>
#include <QDeadlineTimer>
#include <QPoint>
#include <QPointer>
#include <QScreen>
#include <QProcess>
#include <QStringList>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <private/qguiapplication_p.h>
#include <qpa/qplatformintegration.h>
#include <algorithm>
#include <string>

namespace x11test {

// Why the tests cannot run here (no X server, no xdotool); empty when they can.
const std::string& SkipReason();
// Why windows get no window manager's frame here; empty when they do.
const std::string& NoFramesReason();
// True where the run has no window manager, as QV_X11_WINDOW_MANAGER=none
// asks (NoFramesReason() says so too).
bool WithoutWindowManager();
// Stops the window manager's process (`hold`) or lets it go on: a manager
// that answers late, as on a busy desktop, for as long as a test needs;
// false where none runs.
bool HoldWindowManager(bool hold);
// True once the window manager has answered a request of the harness's own
// sent now, within `ms`: whatever was asked of it before (a window's move)
// has been done.
bool SyncWithWindowManager(int ms = 60000);

// The window manager held while this lives (HoldWindowManager).
class HeldWindowManager {
public:
    HeldWindowManager() : held_(HoldWindowManager(true)) {}
    ~HeldWindowManager() { Release(); }
    HeldWindowManager(const HeldWindowManager&) = delete;
    HeldWindowManager& operator=(const HeldWindowManager&) = delete;
    bool Held() const { return held_; }
    void Release() {
        if (held_) HoldWindowManager(false);
        held_ = false;
    }

private:
    bool held_;
};

// What the X server has of `window` (mapped or not, its parent: a frame or
// the root), the window manager's client list and whether openbox runs, for
// the message of a failed wait.
std::string ServerView(const QWidget* window);

// openbox places every window whose role (QWidget::setWindowRole) is this
// one with its top left at kPlacedPastTheFoot, as a manager that places
// windows under the pointer or cascades them may: on the 1600x1000 screen its
// top is a hundred pixels above the foot, the rest of it past it.
inline constexpr const char* kPlacedPastTheFootRole = "placed-past-the-foot";
inline constexpr QPoint kPlacedPastTheFoot(40, 900);

// How long a state a test waits for (a window shown and active, a drop taken,
// a program's answer) may take to come on a loaded machine, where the X
// server, the window manager and this process wait their turns for a core.
// The waits end as soon as the state has come.
inline constexpr int kStateMs = 60000;

// What is left of `deadline`, in milliseconds for a wait (0 once it has expired).
inline int MsLeft(const QDeadlineTimer& deadline) { return int(std::max<qint64>(deadline.remainingTime(), 0)); }

// Everything this process asked of the X server has reached it and been
// answered: an answer to a drag source has gone out before the next input.
inline void SyncWithServer() {
    if (QPlatformIntegration* platform = QGuiApplicationPrivate::platformIntegration()) platform->sync();
}

// Runs xdotool with `args` while the event loop runs; false when it failed
// or did not end within `ms`.
inline bool XdoTool(const QStringList& args, int ms = kStateMs) {
    const QDeadlineTimer deadline(ms);
    SyncWithServer();
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start("xdotool", args);
    if (!p.waitForStarted(ms)) return false;
    const bool done = QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, MsLeft(deadline));
    if (!done) {
        p.kill();
        p.waitForFinished(1000);
        return false;
    }
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

inline QString N(int v) { return QString::number(v); }

// `window` exposed by the server within `ms`; a failure saying what the
// server has of it when not.
inline ::testing::AssertionResult Exposed(QWidget* window, int ms = kStateMs) {
    if (QTest::qWaitForWindowExposed(window, ms)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the window was not exposed within " << ms << " ms; "
                                         << ServerView(window);
}

// Waits until the server's unmapping of a hidden `window` has been read:
// Qt's xcb window counts as exposed after hide() until its UnmapNotify
// comes, so a wait for the next showing's exposure would return at once on
// the last one's (and read that one's frame).
inline ::testing::AssertionResult Unexposed(QWidget* window, int ms = kStateMs) {
    const QWindow* handle = window->windowHandle();
    if (!handle || QTest::qWaitFor([&] { return !handle->isExposed(); }, ms)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the hidden window was still exposed after " << ms << " ms; "
                                         << ServerView(window);
}

// `window` hidden, as the server has it once the call returns.
inline ::testing::AssertionResult Hide(QWidget* window) {
    window->hide();
    return Unexposed(window);
}

// The window shown and made the active one by the window manager, as a
// click on it would; a failure saying how far it got when it did not become
// active within kStateMs. A manager that has not taken the window in yet (a
// busy desktop maps it late) lets the request go by: it is asked again until
// the window is active.
inline ::testing::AssertionResult ShowActive(QWidget* window) {
    const QDeadlineTimer deadline(kStateMs);
    // A window hidden a moment ago is still exposed until the server's word
    // of it comes: its next exposure is not this one.
    if (!window->isVisible())
        if (auto hidden = Unexposed(window, MsLeft(deadline)); !hidden) return hidden;
    window->show();
    if (auto exposed = Exposed(window, MsLeft(deadline)); !exposed) return exposed;
    const QString id = N(int(window->winId()));
    int asked = 0;
    for (int wait = 500; !deadline.hasExpired(); wait = std::min(wait * 2, 4000)) {
        if (!XdoTool({"windowactivate", id}, MsLeft(deadline)))
            return ::testing::AssertionFailure() << "xdotool windowactivate failed; " << ServerView(window);
        ++asked;
        if (QTest::qWaitFor([&] { return window->isActiveWindow(); }, std::min(wait, MsLeft(deadline))))
            return ::testing::AssertionSuccess();
    }
    const QWidget* active = QApplication::activeWindow();
    return ::testing::AssertionFailure() << "not active after " << asked << " requests in " << kStateMs
                                         << " ms; the active window: "
                                         << (active ? active->windowTitle().toStdString() : std::string("none"))
                                         << "; " << ServerView(window);
}

// `logical`, a point on the screen in Qt's logical pixels, in the X
// server's pixels, which xdotool takes: they differ at a scale factor.
inline QPoint DevicePoint(QPoint logical) {
    const QScreen* screen = QGuiApplication::screenAt(logical);
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return logical;
    const QPoint origin = screen->geometry().topLeft();
    const qreal ratio = screen->devicePixelRatio();
    return origin + QPoint(qRound((logical.x() - origin.x()) * ratio), qRound((logical.y() - origin.y()) * ratio));
}

// A click of the left button on `widget` at `local` (its centre by default).
inline bool Click(QWidget* widget, QPoint local = QPoint(-1, -1)) {
    if (local == QPoint(-1, -1)) local = widget->rect().center();
    const QPoint at = DevicePoint(widget->mapToGlobal(local));
    return XdoTool({"mousemove", N(at.x()), N(at.y()), "click", "1"});
}

// Counts the drag moves a widget gets at one point of the screen, and the
// drags that end over its window (let go there or left): a widget that
// refused a drag hears nothing of its end, its window does.
class DragWatch : public QObject {
public:
    DragWatch(QWidget* target, QPoint global)
        : target_(target), native_(target->window()->windowHandle()), global_(global) {
        target->installEventFilter(this);
        if (native_) native_->installEventFilter(this);
    }
    ~DragWatch() override {
        if (target_) target_->removeEventFilter(this);
        if (native_) native_->removeEventFilter(this);
    }
    int movesThere = 0;
    int ended = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (watched == native_) {
            if (e->type() == QEvent::Drop || e->type() == QEvent::DragLeave) ++ended;
        } else if (e->type() == QEvent::DragMove || e->type() == QEvent::DragEnter) {
            const QPoint at = target_->mapToGlobal(static_cast<QDropEvent*>(e)->position().toPoint());
            if ((at - global_).manhattanLength() <= 2) ++movesThere;
        }
        return false;
    }

private:
    QPointer<QWidget> target_;
    QPointer<QWindow> native_;
    QPoint global_;
};

// The drag source program (tests/x11/DragSource.cpp), running while this lives.
class DragSource {
public:
    // Starts it with `args` (what it offers), its window at `at`; false when
    // it did not show within kStateMs.
    bool Start(const QStringList& args, QPoint at = QPoint(1420, 860)) {
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QV_DRAG_SOURCE, args + QStringList{"--at", N(at.x()) + "," + N(at.y())});
        if (!process_.waitForStarted(kStateMs)) return false;
        const QByteArray ready = WaitFor("ready ");
        const QList<QByteArray> xy = ready.split(' ');
        if (xy.size() != 2) return false;
        centre_ = QPoint(xy[0].toInt(), xy[1].toInt());
        return true;
    }
    ~DragSource() {
        process_.kill();
        process_.waitForFinished(5000);
    }

    // The user presses on the source, drags to `to` over `target` (a point
    // on the screen) and lets go there: what the source's QDrag::exec
    // returned, once the target has had the drop or the drag's leave; -1,
    // and a failure saying which step did not come within kStateMs and what
    // the server had of the target's window, when one did not.
    int DragTo(QWidget* target, QPoint to) {
        DragWatch watch(target, to);
        auto failed = [&](const char* step) {
            ADD_FAILURE() << "the drag stopped: " << step << "; " << ServerView(target->window());
            return -1;
        };
        // The drag starts from where the pointer is when the press is taken:
        // the pointer moves on once it has been.
        if (!XdoTool({"mousemove", N(centre_.x()), N(centre_.y()), "mousedown", "1"}) || WaitFor("press").isNull())
            return failed("the source did not take the press");
        if (!XdoTool({"mousemove", N(to.x()), N(to.y())})) return failed("xdotool did not move the pointer");
        // The source sends a position only once the last one is answered:
        // the pointer is nudged until the target has answered one there.
        const QDeadlineTimer deadline(kStateMs);
        for (int nudge = 0; watch.movesThere == 0 && !deadline.hasExpired(); ++nudge) {
            if (QTest::qWaitFor([&] { return watch.movesThere > 0; }, 250)) break;
            XdoTool({"mousemove", N(to.x() + 1 - nudge % 2 * 2), N(to.y()), "mousemove", N(to.x()), N(to.y())},
                    std::max(MsLeft(deadline), 1));
        }
        if (watch.movesThere == 0) {
            XdoTool({"mouseup", "1"});
            return failed("the target heard of no drag move at the point");
        }
        const int endedBefore = watch.ended;
        if (!XdoTool({"mouseup", "1"})) return failed("xdotool did not let go");
        const QByteArray exec = WaitFor("exec ");
        if (exec.isNull()) return failed("the source's drag did not end");
        // The source's exec returns before the target has read the drop: what
        // the target made of it is there once the drop (or the leave of a
        // refused drag) has reached it.
        if (!QTest::qWaitFor([&] { return watch.ended > endedBefore; }, kStateMs))
            return failed("the drop or the drag's leave did not reach the target");
        return exec.toInt();
    }

    // The target's XdndFinished for the last drop: "ACCEPTED ACTION", or a
    // null array when none came within two seconds.
    QByteArray Finished() { return WaitFor("finished ", 2000); }

private:
    // The rest of the next line the source says that starts with `prefix`.
    QByteArray WaitFor(const QByteArray& prefix, int ms = kStateMs) {
        QByteArray found;
        (void)QTest::qWaitFor(
            [&] {
                buffer_ += process_.readAllStandardOutput();
                for (qsizetype end; (end = buffer_.indexOf('\n')) >= 0;) {
                    const QByteArray line = buffer_.left(end);
                    buffer_.remove(0, end + 1);
                    if (line.startsWith(prefix)) {
                        found = line.mid(prefix.size());
                        if (found.isNull()) found = "";
                        return true;
                    }
                }
                return process_.state() == QProcess::NotRunning;
            },
            ms);
        return found;
    }

    QProcess process_;
    QByteArray buffer_;
    QPoint centre_;
};

}  // namespace x11test
