#include "ui/common/WindowHelpers.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QMargins>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <map>
#include <optional>
#include <utility>

#include "ui/common/NativeFrame.h"

namespace qv::ui {

namespace {

bool g_quitting = false;

// A window that was never shown has no frame yet, and where the window
// manager cannot be asked (or does not answer) and no window has been
// framed yet, its title bar and borders are taken as a usual manager draws
// them.
constexpr QMargins kUnknownFrame(4, 32, 4, 4);

// The frame the window manager last put around a window of ours: the best
// guess for the next one, where the manager cannot be asked.
std::optional<QMargins> g_seenFrame;

// Where the frames of the windows the user closed or hid stood (their top
// left corners), by the window's name: a window opened again comes back
// there.
std::map<QString, QPoint>& Places() {
    static std::map<QString, QPoint> places;
    return places;
}

constexpr Qt::WindowStates kStatesOfTheirOwn = Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized;

QScreen* ScreenOf(const QWidget* window) {
    if (window->isVisible() || window->testAttribute(Qt::WA_Moved)) {
        if (QScreen* s = QGuiApplication::screenAt(window->geometry().center())) return s;
    }
    if (QScreen* s = window->screen()) return s;
    return QGuiApplication::primaryScreen();
}

QMargins Seen(QMargins frame) {
    if (!frame.isNull()) g_seenFrame = frame;
    return frame;
}

// The frame around a window on the screen, as the manager tells it now (a
// fixed-size box may never hear of its frame from Qt); as Qt has it where
// the manager does not tell; else as it was last seen on any window. A
// maximized window's frame (often without borders) is no guess for others.
QMargins FrameOf(const QWidget* window) {
    QWindow* handle = window->windowHandle();
    if (window->isVisible() && handle && handle->isExposed()) {
        const bool plain = !(window->windowState() & kStatesOfTheirOwn);
        const auto seen = [plain](QMargins frame) { return plain ? Seen(frame) : frame; };
        if (std::optional<QMargins> told = ToldFrameExtents(handle)) return seen(*told);
        const QRect frame = window->frameGeometry();
        const QRect client = window->geometry();
        if (frame != client) {
            return seen(QMargins(client.left() - frame.left(), client.top() - frame.top(),
                                 frame.right() - client.right(), frame.bottom() - client.bottom()));
        }
        if (!handle->frameMargins().isNull()) return seen(handle->frameMargins());
    }
    return g_seenFrame.value_or(kUnknownFrame);
}

// The frame a window about to be mapped will get: asked of the manager
// where it can be, else as Qt knows it from an earlier showing, else as seen
// on other windows.
QMargins FrameBeforeMapping(QWidget* window) {
    // Long enough for a manager on a busy desktop to answer, short enough
    // that a manager that never does holds the window back unnoticed.
    constexpr int kAnswerMs = 250;
    QWindow* handle = window->windowHandle();
    if (!handle) return g_seenFrame.value_or(kUnknownFrame);
    if (std::optional<QMargins> asked = AskFrameExtents(handle, kAnswerMs)) return Seen(*asked);
    if (!handle->frameMargins().isNull()) return handle->frameMargins();
    return g_seenFrame.value_or(kUnknownFrame);
}

QSize ClientRoom(QRect area, QMargins frame) {
    return QSize(std::max(1, area.width() - frame.left() - frame.right()),
                 std::max(1, area.height() - frame.top() - frame.bottom()));
}

// `frame` moved by the least that brings it within `area` (to its top left
// where it is larger).
QPoint WithinArea(QRect frame, QRect area) {
    return QPoint(std::clamp(frame.x(), area.left(), std::max(area.left(), area.right() + 1 - frame.width())),
                  std::clamp(frame.y(), area.top(), std::max(area.top(), area.bottom() + 1 - frame.height())));
}

// The least size of a scrolling content's area (ScrollingContent) in a
// window whose client area has `room`.
QSize ScrollingMinimum(QSize design, QSize chrome, QSize room) {
    return design.boundedTo(room - chrome).expandedTo(QSize(64, 64));
}

// The scrolling contents of `window` take the least size the room it has
// now allows: it may have moved to another screen since it was made, and the
// frame is known now.
void FitScrollingContents(QWidget* window, QSize room) {
    bool changed = false;
    for (QScrollArea* area : window->findChildren<QScrollArea*>("ScrollingContent")) {
        const QSize least =
            ScrollingMinimum(area->property("design").toSize(), area->property("chrome").toSize(), room);
        if (area->minimumSize() != least) {
            area->setMinimumSize(least);
            changed = true;
        }
    }
    if (changed && window->layout()) window->layout()->activate();
}

// True where another window of the same name is on the screen: a second one
// opened beside it is placed by the manager, not on top of it.
bool NamesakeShown(const QWidget* window) {
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top != window && top->isVisible() && top->objectName() == window->objectName()) return true;
    return false;
}

// Where a window manager puts a window it maps is its own choice (under the
// pointer, cascaded from the last window, centred on another) and not every
// one keeps it on the screen; the frame it adds is known only then too, or
// when the manager is asked for it before. Each time the window is shown it
// is fitted and placed before it is mapped, with the frame the manager
// tells, where it has a place of its own: where it stood when the user
// closed it, or where Qt puts a box over its parent. For a while after each
// showing, every place and size the window is given is checked, frame
// included; later moves are the user's own and stay. The while ends a
// settle time after the window is first exposed, not after show(): on a
// busy desktop the manager maps and places the window late, and the user
// cannot have moved a window that was never on the screen. A state the user
// or the manager gives the window (maximized, full screen) is theirs: it
// ends the while, and nothing moves the window out of it.
class FirstPlacement : public QObject {
public:
    static constexpr const char* kName = "FirstPlacement";
    explicit FirstPlacement(QWidget* window) : QObject(window), window_(window) {
        setObjectName(kName);
        correction_.setSingleShot(true);
        correction_.setInterval(kCorrectionMs);
        connect(&correction_, &QTimer::timeout, this, [this] { Correct(); });
        window->installEventFilter(this);
    }

    // The size the window asks for, and the one it was given for it before
    // the frame was known.
    void Want(QSize wanted, bool fixed, QSize given) {
        wanted_ = wanted;
        fixed_ = fixed;
        given_ = given;
    }
    bool Settling() const { return settling_ && (!exposed_.isValid() || exposed_.elapsed() < kSettleMs); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == window_) {
            switch (event->type()) {
                case QEvent::Show:
                    // Sent after the native window is made, before it is mapped.
                    ++showing_;
                    settling_ = true;
                    exposed_.invalidate();
                    // The native window's exposure starts the clock.
                    if (QWindow* handle = window_->windowHandle()) handle->installEventFilter(this);
                    // A desktop's panels may take their room only now (a
                    // session that starts its panel and this program at once).
                    disconnect(areaChanged_);
                    if (QScreen* screen = window_->screen())
                        areaChanged_ = connect(screen, &QScreen::availableGeometryChanged, this, [this] {
                            if (!Settling()) return;
                            refit_ = true;
                            correction_.start();
                        });
                    PlaceBeforeMapping();
                    break;
                case QEvent::Hide:
                    Remember();
                    settling_ = false;
                    correction_.stop();
                    break;
                case QEvent::WindowStateChange:
                    if (window_->windowState() & kStatesOfTheirOwn) {
                        settling_ = false;
                        correction_.stop();
                    }
                    break;
                case QEvent::Move:
                case QEvent::Resize:
                    // A manager that maximizes the window moves and sizes it
                    // before it says so: the check waits for the state.
                    if (Settling()) correction_.start();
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
                Correct();
                settling_ = false;
            });
        }
        return false;
    }

private:
    void Remember() {
        if (!window_->objectName().isEmpty() && showing_ > 0 && !(window_->windowState() & kStatesOfTheirOwn))
            Places()[window_->objectName()] = window_->frameGeometry().topLeft();
    }

    // The window, placed and framed, moved within the free area (and made no
    // larger than it, where the area shrank meanwhile), unless it is in a
    // state of the user's or the manager's. A size the window system gives
    // it is the user's or the manager's too.
    void Correct() {
        const bool refit = std::exchange(refit_, false);
        if (!window_->isVisible() || (window_->windowState() & kStatesOfTheirOwn)) return;
        const QSize room = ClientRoom(FreeArea(window_), FrameOf(window_));
        if (refit && (window_->width() > room.width() || window_->height() > room.height())) {
            FitScrollingContents(window_, room);
            window_->resize(window_->size().boundedTo(room));
        }
        KeepOnScreen(window_);
    }

    void PlaceBeforeMapping() {
        if (window_->windowState() & kStatesOfTheirOwn) return;
        const QMargins frame = FrameBeforeMapping(window_);
        const QRect area = FreeArea(window_);
        const QSize room = ClientRoom(area, frame);
        FitScrollingContents(window_, room);
        const QSize size = wanted_.boundedTo(room);
        if (wanted_.isValid() && window_->size() == given_ && size != given_) {
            // The size asked for, now that the frame is known; a size the
            // window was given since (the user's own) stays.
            if (fixed_) window_->setFixedSize(size);
            else window_->resize(size);
            given_ = window_->size();
        } else if (window_->width() > room.width() || window_->height() > room.height()) {
            window_->resize(window_->size().boundedTo(room));
        }
        std::optional<QPoint> frameAt;
        const auto place = Places().find(window_->objectName());
        if (place != Places().end() && (showing_ > 1 || !NamesakeShown(window_))) frameAt = place->second;
        else if (qobject_cast<QDialog*>(window_) || window_->testAttribute(Qt::WA_Moved))
            frameAt = window_->geometry().topLeft() - QPoint(frame.left(), frame.top());
        if (!frameAt) return;
        const QSize whole = window_->size().grownBy(frame);
        const QPoint client = WithinArea(QRect(*frameAt, whole), area) + QPoint(frame.left(), frame.top());
        // Asked of the native window too: a window shown again at the place
        // Qt still has for it would otherwise be left to the manager.
        window_->setGeometry(QRect(client, window_->size()));
        if (QWindow* handle = window_->windowHandle()) handle->setGeometry(QRect(client, window_->size()));
    }

    // Long enough for a window manager to place and frame a window it has
    // mapped on a busy machine, short enough that a user's first drag is not
    // undone.
    static constexpr int kSettleMs = 1500;
    // How long a place the window was given waits to be checked: the state
    // a manager gives a window (maximized) follows the place it gives it.
    static constexpr int kCorrectionMs = 100;
    QWidget* window_;
    QSize wanted_;
    bool fixed_ = false;
    QSize given_;
    unsigned showing_ = 0;
    bool settling_ = false;
    QElapsedTimer exposed_;
    QTimer correction_;
    QMetaObject::Connection areaChanged_;
    bool refit_ = false;
};

FirstPlacement* PlacementOf(const QWidget* window) {
    return window ? window->findChild<FirstPlacement*>(FirstPlacement::kName, Qt::FindDirectChildrenOnly) : nullptr;
}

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
    return ClientRoom(screen->availableGeometry(), window ? FrameOf(window) : g_seenFrame.value_or(kUnknownFrame));
}

QWidget* ScrollingContent(QWidget* window, QWidget* content, QSize design, QSize floor, QSize chrome) {
    auto* area = new QScrollArea(window);
    area->setObjectName("ScrollingContent");
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setFocusPolicy(Qt::NoFocus);
    area->setProperty("design", design);
    area->setProperty("chrome", chrome);
    area->setMinimumSize(ScrollingMinimum(design, chrome, AvailableClientSize(window)));
    content->setMinimumSize(floor);
    area->setWidget(content);
    // The content stays as it was drawn without the area: its own background.
    area->viewport()->setAutoFillBackground(false);
    return area;
}

void SizeWindowToScreen(QWidget* window, QSize wanted, bool fixed) {
    if (!window) return;
    const QSize room = AvailableClientSize(window);
    const QSize size = wanted.boundedTo(room);
    if (fixed) window->setFixedSize(size);
    else window->resize(size);
    KeepOnScreen(window);
    FirstPlacement* placement = PlacementOf(window);
    if (!placement) placement = new FirstPlacement(window);
    placement->Want(wanted, fixed, window->size());
}

void PlaceWithinFreeArea(QWidget* window) {
    if (window && !PlacementOf(window)) new FirstPlacement(window);
}

bool PlacementSettling(const QWidget* window) {
    const FirstPlacement* placement = PlacementOf(window);
    return placement && placement->Settling();
}

void ForgetPlacesForTesting() { Places().clear(); }

QRect FreeArea(const QWidget* window) {
    const QScreen* screen = window ? ScreenOf(window) : QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

int FrameHeight(const QWidget* window) {
    const QMargins frame = window ? FrameOf(window) : g_seenFrame.value_or(kUnknownFrame);
    return std::max(frame.top() + frame.bottom(), kUnknownFrame.top() + kUnknownFrame.bottom());
}

void KeepOnScreen(QWidget* window) {
    if (!window || !window->isVisible() || (window->windowState() & kStatesOfTheirOwn)) return;
    const QScreen* screen = ScreenOf(window);
    if (!screen) return;
    const QMargins frame = FrameOf(window);
    const QRect whole = window->geometry().marginsAdded(frame);
    const QPoint at = WithinArea(whole, screen->availableGeometry());
    if (at != whole.topLeft()) window->move(window->pos() + (at - whole.topLeft()));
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
