#include "ui/common/WindowHelpers.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QMargins>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "ui/common/NativeFrame.h"

namespace qv::ui {

namespace {

bool g_quitting = false;

// A window that was never shown has no frame yet, and where the window
// manager cannot be asked (or does not answer) and no window has been
// framed yet, its title bar and borders are taken as a usual manager draws
// them.
constexpr QMargins kUnknownFrame(4, 32, 4, 4);

// The frame the window manager last put around a window of ours: the guess
// for a window of a kind not framed yet, where the manager cannot be asked.
std::optional<QMargins> g_seenFrame;

// What a manager's frame depends on: the kind of window (its type and the
// decorations it asks for), whether the user may resize it (a fixed-size
// box has no handles), and the device pixels of a logical one.
using FrameKind = std::tuple<int, bool, int>;

FrameKind KindOf(const QWidget* window) {
    const QWindow* handle = window->windowHandle();
    const qreal ratio = handle ? handle->devicePixelRatio() : window->devicePixelRatioF();
    return {int(window->windowFlags().toInt()), window->minimumSize() == window->maximumSize(),
            qRound(ratio * 100)};
}

// The frame the manager last put around a window of each kind.
std::map<FrameKind, QMargins>& SeenFrames() {
    static std::map<FrameKind, QMargins> frames;
    return frames;
}

// Where the windows the user closed or hid stood (their client areas' top
// left corners, which the manager keeps whatever frame it draws), and on
// which screen, by the window's name: a window opened again comes back
// there.
struct Place {
    QPoint client;
    QString screen;
};
std::map<QString, Place>& Places() {
    static std::map<QString, Place> places;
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

// The screen a kept place was on, while it is there.
QScreen* ScreenOf(const Place& place) {
    for (QScreen* s : QGuiApplication::screens())
        if (s->name() == place.screen) return s;
    return QGuiApplication::screenAt(place.client);
}

QMargins Seen(const QWidget* window, QMargins frame) {
    if (!frame.isNull()) {
        g_seenFrame = frame;
        SeenFrames()[KindOf(window)] = frame;
    }
    return frame;
}

// The frame a window of this kind is most likely to get: as seen on one of
// its kind, else on any, else as a usual manager draws it. None where no
// manager runs.
QMargins Guess(const QWidget* window) {
    if (!WindowManagerRuns()) return QMargins();
    const auto seen = SeenFrames().find(KindOf(window));
    if (seen != SeenFrames().end()) return seen->second;
    return g_seenFrame.value_or(kUnknownFrame);
}

// The frame around a window on the screen, as the manager tells it now (a
// fixed-size box may never hear of its frame from Qt); as Qt has it where
// the manager does not tell; else as guessed. A maximized window's frame
// (often without borders) is no guess for others.
QMargins FrameOf(const QWidget* window) {
    QWindow* handle = window->windowHandle();
    if (window->isVisible() && handle && handle->isExposed()) {
        if (!WindowManagerRuns()) return QMargins();
        const bool plain = !(window->windowState() & kStatesOfTheirOwn);
        const auto seen = [plain, window](QMargins frame) { return plain ? Seen(window, frame) : frame; };
        if (std::optional<QMargins> told = ToldFrameExtents(handle)) return seen(*told);
        const QRect frame = window->frameGeometry();
        const QRect client = window->geometry();
        if (frame != client) {
            return seen(QMargins(client.left() - frame.left(), client.top() - frame.top(),
                                 frame.right() - client.right(), frame.bottom() - client.bottom()));
        }
        if (!handle->frameMargins().isNull()) return seen(handle->frameMargins());
    }
    return Guess(window);
}

// The frame a window about to be mapped will get: as seen on a window of its
// kind, else asked of the manager where it can be (the window held back
// for a short while), else as Qt knows it from an earlier showing, else as
// guessed. A frame that turns out another once the window is on the screen
// refits it then (FirstPlacement).
QMargins FrameBeforeMapping(QWidget* window) {
    // Long enough for a manager on a busy desktop to answer, short enough
    // that a manager that never does holds the window back unnoticed.
    constexpr int kAnswerMs = 250;
    if (!WindowManagerRuns()) return QMargins();
    const auto seen = SeenFrames().find(KindOf(window));
    if (seen != SeenFrames().end()) return seen->second;
    QWindow* handle = window->windowHandle();
    if (!handle) return Guess(window);
    if (std::optional<QMargins> asked = AskFrameExtents(handle, kAnswerMs)) return Seen(window, *asked);
    if (!handle->frameMargins().isNull()) return handle->frameMargins();
    return Guess(window);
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

// Tests only: while held, no window's settle time ends; the ends that came
// meanwhile come on release.
bool g_settlingHeld = false;
std::vector<std::function<void()>>& HeldSettleEnds() {
    static std::vector<std::function<void()>> ends;
    return ends;
}

// Where a window manager puts a window it maps is its own choice (under the
// pointer, cascaded from the last window, centred on another) and not every
// one keeps it on the screen; the frame it adds is known only then too, or
// when the manager is asked for it before. Each time the window is shown it
// is fitted to the free area of its screen before it is mapped, with the
// frame the manager tells, and placed where it has a place of its own:
// where it stood when the user closed it (on that screen), or where Qt
// puts a box over its window, moved only as far as the free area needs.
// A frame that turns out another than the one it was fitted with, once the
// window is on the screen, fits it again, once. For a while after each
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
    bool Settling() const {
        return settling_ && (!exposed_.isValid() || endHeld_ || exposed_.elapsed() < kSettleMs);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == window_) {
            WindowEvent(event);
        } else if (watched == window_->windowHandle()) {
            if (event->type() == QEvent::Show) {
                // Sent after Qt has placed the window (centred a box over
                // its window), before it is mapped.
                PlaceBeforeMapping();
            } else if (event->type() == QEvent::Expose && settling_ && !exposed_.isValid() &&
                       window_->windowHandle()->isExposed()) {
                Exposed();
            }
        }
        return false;
    }

private:
    void WindowEvent(QEvent* event) {
        switch (event->type()) {
            case QEvent::Show:
                // Sent after the native window is made, before Qt places
                // it (a box's centring comes after this) and maps it.
                ++showing_;
                settling_ = true;
                endHeld_ = false;
                refitted_ = false;
                exposed_.invalidate();
                // The native window's showing and exposure come to this filter too.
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
                FitBeforeMapping();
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
    }

    void Exposed() {
        exposed_.start();
        Refit();
        // The last word comes from the timer: a manager that places the
        // window without a move the window hears of is met too.
        QTimer::singleShot(kSettleMs, this, [this, showing = showing_] { EndSettling(showing); });
    }

    void EndSettling(unsigned showing) {
        if (showing != showing_ || !settling_) return;
        if (g_settlingHeld) {
            endHeld_ = true;
            HeldSettleEnds().push_back([self = QPointer<FirstPlacement>(this), showing] {
                if (self) self->EndSettling(showing);
            });
            return;
        }
        Correct();
        settling_ = false;
        endHeld_ = false;
    }

    void Remember() {
        if (!window_->objectName().isEmpty() && showing_ > 0 && !(window_->windowState() & kStatesOfTheirOwn)) {
            const QScreen* screen = ScreenOf(window_);
            Places()[window_->objectName()] = {window_->geometry().topLeft(), screen ? screen->name() : QString()};
        }
    }

    // Where this showing has a place of its own kept from an earlier one;
    // none where the program has put the window elsewhere since.
    std::optional<Place> Kept() const {
        const auto place = Places().find(window_->objectName());
        if (place == Places().end() || (showing_ <= 1 && NamesakeShown(window_))) return std::nullopt;
        if (window_->testAttribute(Qt::WA_Moved) && window_->geometry().topLeft() != place->second.client)
            return std::nullopt;
        return place->second;
    }

    // The free area the window opens in: that of the screen of its kept
    // place, else of the one it is on.
    QRect AreaToOpenIn() const {
        if (const std::optional<Place> kept = Kept())
            if (const QScreen* screen = ScreenOf(*kept)) return screen->availableGeometry();
        return FreeArea(window_);
    }

    // The size asked for, within `room`; a size the window was given since
    // it asked (the user's own) stays, made no larger than the room.
    void FitSize(QSize room) {
        FitScrollingContents(window_, room);
        const QSize size = wanted_.boundedTo(room);
        if (wanted_.isValid() && window_->size() == given_ && size != given_) {
            if (fixed_) window_->setFixedSize(size);
            else window_->resize(size);
            given_ = window_->size();
        } else {
            ShrinkInto(room);
        }
    }

    // The window, placed and framed, moved within the free area (and made no
    // larger than it, where the area shrank meanwhile), unless it is in a
    // state of the user's or the manager's. A size the window system gives
    // it is the user's or the manager's too.
    void Correct() {
        // Before the manager has put the window on the screen, its frame is
        // a guess and its place is the one given before mapping: a move
        // then would only queue behind the manager's work.
        if (!exposed_.isValid()) return;
        const bool refit = std::exchange(refit_, false);
        if (!window_->isVisible() || (window_->windowState() & kStatesOfTheirOwn)) return;
        if (refit) ShrinkInto(ClientRoom(FreeArea(window_), FrameOf(window_)));
        KeepOnScreen(window_);
    }

    // The window made no larger than `room`.
    void ShrinkInto(QSize room) {
        if (window_->width() <= room.width() && window_->height() <= room.height()) return;
        FitScrollingContents(window_, room);
        window_->resize(std::min(window_->width(), room.width()), std::min(window_->height(), room.height()));
    }

    // Once the window is on the screen, its real frame known: where that is
    // another than the one it was fitted with, it is fitted again.
    void Refit() {
        if (refitted_ || !window_->isVisible() || (window_->windowState() & kStatesOfTheirOwn)) return;
        const QMargins frame = FrameOf(window_);
        if (frame == frameUsed_) return;
        refitted_ = true;
        frameUsed_ = frame;
        FitSize(ClientRoom(FreeArea(window_), frame));
        KeepOnScreen(window_);
    }

    // Sized for the free area it opens in, before Qt places it.
    void FitBeforeMapping() {
        if (window_->windowState() & kStatesOfTheirOwn) return;
        frameUsed_ = FrameBeforeMapping(window_);
        FitSize(ClientRoom(AreaToOpenIn(), frameUsed_));
    }

    // Where it has a place of its own (kept, or Qt's for a box or a window
    // the program placed), that place within the free area, before it is
    // mapped.
    void PlaceBeforeMapping() {
        if (window_->windowState() & kStatesOfTheirOwn) return;
        const std::optional<Place> kept = Kept();
        std::optional<QPoint> clientAt;
        if (kept) clientAt = kept->client;
        else if (qobject_cast<QDialog*>(window_) || window_->testAttribute(Qt::WA_Moved))
            clientAt = window_->geometry().topLeft();
        if (!clientAt) return;
        const QMargins frame = frameUsed_;
        const QPoint corner(frame.left(), frame.top());
        const QRect whole(*clientAt - corner, window_->size().grownBy(frame));
        const QPoint client = WithinArea(whole, AreaToOpenIn()) + corner;
        if (!kept && client == window_->geometry().topLeft()) return;
        // Qt centres a box it has not been told a place for at each
        // showing: a move made only to fit the free area does not stop it.
        const bool placedByQt = !window_->testAttribute(Qt::WA_Moved);
        // Asked of the native window too: a window shown again at the place
        // Qt still has for it would otherwise be left to the manager.
        window_->setGeometry(QRect(client, window_->size()));
        if (QWindow* handle = window_->windowHandle()) handle->setGeometry(QRect(client, window_->size()));
        if (placedByQt && !kept) window_->setAttribute(Qt::WA_Moved, false);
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
    bool endHeld_ = false;
    QElapsedTimer exposed_;
    QTimer correction_;
    QMetaObject::Connection areaChanged_;
    bool refit_ = false;
    // The frame the window was fitted with for this showing, and whether
    // it was fitted again for the real one.
    QMargins frameUsed_;
    bool refitted_ = false;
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

void ForgetFramesForTesting() {
    SeenFrames().clear();
    g_seenFrame.reset();
}

void HoldSettlingForTesting(bool hold) {
    g_settlingHeld = hold;
    if (hold) return;
    std::vector<std::function<void()>> ends;
    ends.swap(HeldSettleEnds());
    for (const auto& end : ends) end();
}

QRect FreeArea(const QWidget* window) {
    const QScreen* screen = window ? ScreenOf(window) : QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

int FrameHeight(const QWidget* window) {
    const QMargins frame = window ? FrameOf(window) : g_seenFrame.value_or(kUnknownFrame);
    return std::max(frame.top() + frame.bottom(), kUnknownFrame.top() + kUnknownFrame.bottom());
}

namespace {

// True where `place` lies between screens, on none of them: at a scale
// factor Qt's logical screens leave gaps, and a place there is Qt's passing
// reading of a move in the other screen's pixels, not where the window is.
bool BetweenScreens(QPoint place) {
    if (QGuiApplication::screenAt(place)) return false;
    bool left = false, right = false, above = false, below = false;
    for (const QScreen* s : QGuiApplication::screens()) {
        const QRect r = s->geometry();
        if (place.y() >= r.top() && place.y() <= r.bottom()) {
            left = left || r.right() < place.x();
            right = right || r.left() > place.x();
        }
        if (place.x() >= r.left() && place.x() <= r.right()) {
            above = above || r.bottom() < place.y();
            below = below || r.top() > place.y();
        }
    }
    return (left && right) || (above && below);
}

}  // namespace

void KeepOnScreen(QWidget* window) {
    if (!window || !window->isVisible() || (window->windowState() & kStatesOfTheirOwn)) return;
    if (BetweenScreens(window->geometry().center())) return;
    const QScreen* screen = ScreenOf(window);
    if (!screen) return;
    const QMargins frame = FrameOf(window);
    const QRect whole = window->geometry().marginsAdded(frame);
    const QPoint at = WithinArea(whole, screen->availableGeometry());
    if (at == whole.topLeft()) return;
    const QPoint by = at - whole.topLeft();
    const Qt::Orientations along = (by.x() ? Qt::Horizontal : Qt::Orientations()) |
                                   (by.y() ? Qt::Vertical : Qt::Orientations());
    if (!MoveClientTo(window->windowHandle(), window->geometry().topLeft() + by, along))
        window->move(window->pos() + by);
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
