#include "ui/common/WindowHelpers.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QMargins>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>

namespace qv::ui {

namespace {

bool g_quitting = false;

// A window that was never shown has no frame yet: its title bar and borders
// are taken as a usual window manager draws them.
constexpr QMargins kUnknownFrame(4, 32, 4, 4);

QScreen* ScreenOf(const QWidget* window) {
    if (window->isVisible() || window->testAttribute(Qt::WA_Moved)) {
        if (QScreen* s = QGuiApplication::screenAt(window->geometry().center())) return s;
    }
    if (QScreen* s = window->screen()) return s;
    return QGuiApplication::primaryScreen();
}

QMargins FrameOf(const QWidget* window) {
    if (window->isVisible()) {
        const QRect frame = window->frameGeometry();
        const QRect client = window->geometry();
        if (frame != client) {
            return QMargins(client.left() - frame.left(), client.top() - frame.top(),
                            frame.right() - client.right(), frame.bottom() - client.bottom());
        }
        if (const QWindow* handle = window->windowHandle()) return handle->frameMargins();
    }
    return kUnknownFrame;
}

// Where a window manager puts a window it maps is its own choice (under the
// pointer, cascaded from the last window, centred on another) and not every
// one keeps it on the screen; the frame it adds is known only then too. For
// a while after each showing, every place and size the window is given is
// checked, frame included; later moves are the user's own and stay. The
// while ends a settle time after the window is first exposed, not after
// show(): on a busy desktop the manager maps and places the window late, and
// the user cannot have moved a window that was never on the screen.
class FirstPlacement : public QObject {
public:
    static constexpr const char* kName = "FirstPlacement";
    explicit FirstPlacement(QWidget* window) : QObject(window), window_(window) {
        setObjectName(kName);
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == window_) {
            switch (event->type()) {
                case QEvent::Show:
                    ++showing_;
                    settling_ = true;
                    exposed_.invalidate();
                    // The native window's exposure starts the clock; it is
                    // there by the time the widget hears of its showing.
                    if (QWindow* handle = window_->windowHandle()) handle->installEventFilter(this);
                    break;
                case QEvent::Hide:
                    settling_ = false;
                    break;
                case QEvent::Move:
                case QEvent::Resize:
                    if (Settling()) QTimer::singleShot(0, this, [this] { KeepOnScreen(window_); });
                    break;
                default:
                    break;
            }
        } else if (event->type() == QEvent::Expose && settling_ && !exposed_.isValid() &&
                   watched == window_->windowHandle() && window_->windowHandle()->isExposed()) {
            exposed_.start();
            // The last word comes from the timer: a manager that places
            // the window without a move the window hears of is met too.
            QTimer::singleShot(kSettleMs, this, [this, showing = showing_] {
                if (showing != showing_ || !settling_) return;
                settling_ = false;
                KeepOnScreen(window_);
            });
        }
        return false;
    }

private:
    bool Settling() const { return settling_ && (!exposed_.isValid() || exposed_.elapsed() < kSettleMs); }

    // Long enough for a window manager to place and frame a window it has
    // mapped on a busy machine, short enough that a user's first drag is not
    // undone.
    static constexpr int kSettleMs = 1500;
    QWidget* window_;
    unsigned showing_ = 0;
    bool settling_ = false;
    QElapsedTimer exposed_;
};

}  // namespace

void BringToFront(QWidget* window) {
    if (!window) return;
    // show() leaves a minimised window minimised; a maximised one stays maximised.
    if (window->isMinimized()) window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
}

QSize AvailableClientSize(const QWidget* window) {
    const QScreen* screen = window ? ScreenOf(window) : QGuiApplication::primaryScreen();
    if (!screen) return QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    const QMargins frame = window ? FrameOf(window) : kUnknownFrame;
    const QSize area = screen->availableGeometry().size();
    return QSize(std::max(1, area.width() - frame.left() - frame.right()),
                 std::max(1, area.height() - frame.top() - frame.bottom()));
}

QSize ContentMinimum(const QWidget* window, QSize design, QSize floor, QSize chrome) {
    return design.boundedTo(AvailableClientSize(window) - chrome).expandedTo(floor);
}

void SizeWindowToScreen(QWidget* window, QSize wanted, bool fixed) {
    if (!window) return;
    const QSize room = AvailableClientSize(window);
    const QSize size = wanted.boundedTo(room);
    if (fixed) window->setFixedSize(size);
    else window->resize(size);
    KeepOnScreen(window);
    if (!window->findChild<QObject*>(FirstPlacement::kName, Qt::FindDirectChildrenOnly)) new FirstPlacement(window);
}

QRect FreeArea(const QWidget* window) {
    const QScreen* screen = window ? ScreenOf(window) : QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

int FrameHeight(const QWidget* window) {
    const QMargins frame = window ? FrameOf(window) : kUnknownFrame;
    return std::max(frame.top() + frame.bottom(), kUnknownFrame.top() + kUnknownFrame.bottom());
}

void KeepOnScreen(QWidget* window) {
    if (!window || !window->isVisible()) return;
    const QScreen* screen = ScreenOf(window);
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    const QRect frame = window->frameGeometry();
    QPoint at = frame.topLeft();
    at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() + 1 - frame.width())));
    at.setY(std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() + 1 - frame.height())));
    if (at != frame.topLeft()) window->move(at);
}

void QuitApplication() {
    g_quitting = true;
    // The windows that only hide on their close box accept this close
    // (QuitInProgress); whatever a window answers, the run ends.
    QApplication::closeAllWindows();
    QCoreApplication::exit(0);
}

bool QuitInProgress() { return g_quitting || QCoreApplication::closingDown(); }

void ResetQuitForTesting() { g_quitting = false; }

}  // namespace qv::ui
