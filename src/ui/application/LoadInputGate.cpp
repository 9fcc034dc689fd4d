#include "ui/application/LoadInputGate.h"

#include <QAction>
#include <QApplication>
#include <QDropEvent>
#include <QEvent>
#include <QThread>
#include <QWidget>
#include <QWindow>

#include "app/App.h"
#include "ui/common/LoadState.h"

using qv::app::App;

namespace qv::ui {

namespace {

bool IsUserInput(QEvent::Type type) {
    switch (type) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::NonClientAreaMouseButtonPress:
        case QEvent::NonClientAreaMouseButtonRelease:
        case QEvent::NonClientAreaMouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::InputMethod:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TouchCancel:
        case QEvent::TabletPress:
        case QEvent::TabletMove:
        case QEvent::TabletRelease:
        case QEvent::NativeGesture:
            return true;
        default:
            return false;
    }
}

// The top-level widget an event for `object` is meant for; null when none.
QWidget* WindowOf(QObject* object) {
    if (auto* widget = qobject_cast<QWidget*>(object)) return widget->window();
    if (auto* window = qobject_cast<QWindow*>(object)) {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->windowHandle() == window) return top;
        return nullptr;
    }
    for (QObject* o = object ? object->parent() : nullptr; o; o = o->parent())
        if (auto* widget = qobject_cast<QWidget*>(o)) return widget->window();
    return nullptr;
}

bool IsDrag(QEvent::Type type) {
    return type == QEvent::DragEnter || type == QEvent::DragMove || type == QEvent::Drop;
}

// The widget a drag at `pos` over `watched` is headed for, as Qt picks it:
// the deepest one under the pointer that takes drops. Null when none does.
const QWidget* DropTarget(QObject* watched, const QPointF& pos) {
    QWidget* widget = qobject_cast<QWidget*>(watched);
    if (!widget) {
        QWidget* top = WindowOf(watched);
        if (!top) return nullptr;
        widget = top->childAt(pos.toPoint());
        if (!widget) widget = top;
    }
    for (; widget; widget = widget->isWindow() ? nullptr : widget->parentWidget())
        if (widget->acceptDrops()) return widget;
    return nullptr;
}

// The progress box, and whatever modal box or popup the load has opened above it.
bool TakesInputDuringALoad(const QWidget* window, const QWidget* box) {
    if (!window) return false;
    if (box && window == box) return true;
    if (QWidget* modal = QApplication::activeModalWidget(); modal && (window == modal || modal->isAncestorOf(window)))
        return true;
    return window == QApplication::activePopupWidget();
}

}  // namespace

LoadInputGate& LoadInputGate::Instance() {
    // One filter on the one application object of Qt: what it holds back is
    // the input of every window of the process.
    static LoadInputGate gate;
    static const bool listening = [] {
        // Every way a load ends releases the lock: the gate opens then.
        App::OnLoadingChanged([](bool loading) {
            if (!loading) Open();
        });
        return true;
    }();
    (void)listening;
    return gate;
}

void LoadInputGate::Shut(const QWidget* box) {
    LoadInputGate& g = Instance();
    g.box_ = box;
    if (g.shut_ || !QCoreApplication::instance()) return;
    g.shut_ = true;
    QCoreApplication::instance()->installEventFilter(&g);
}

bool LoadInputGate::IsShut() { return Instance().shut_; }

void LoadInputGate::Open() {
    LoadInputGate& g = Instance();
    if (!g.shut_ || LoadState::Busy()) return;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    if (QThread::currentThread() != app->thread()) {
        QMetaObject::invokeMethod(&g, [] { Open(); }, Qt::QueuedConnection);
        return;
    }
    g.OpenNow();
}

void LoadInputGate::OpenNow() {
    if (opening_ > 0) return;  // the drain under way opens the gate when it ends
    ++opening_;
    // What the user gave while the gate was shut may still wait in the
    // window system's queue or among the posted events: it meets the gate
    // now rather than the windows later.
    QCoreApplication::processEvents();
    --opening_;
    // A load that began during the drain keeps the gate shut until it ends.
    if (LoadState::Busy()) return;
    shut_ = false;
    if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

bool LoadInputGate::eventFilter(QObject* watched, QEvent* event) {
    if (!shut_) return false;
    if (IsDrag(event->type())) return HoldsBackDrag(watched, static_cast<QDropEvent*>(event));
    if (!IsUserInput(event->type())) return false;
    // A shortcut is sent to its action or shortcut object: it belongs to
    // the window the keys were typed in.
    QWidget* window = event->type() == QEvent::Shortcut ? QApplication::activeWindow() : WindowOf(watched);
    if (TakesInputDuringALoad(window, box_.data())) return false;
    event->accept();
    return true;
}

bool LoadInputGate::HoldsBackDrag(QObject* watched, QDropEvent* event) {
    if (TakesInputDuringALoad(WindowOf(watched), box_.data())) return false;
    // Dropped files are the user's request for a load: the lists (and the
    // field) that take them get the drag and say why nothing opens, rather
    // than leave the user to wonder where the files went. Any other drop
    // (text on a field) would change what the load's windows show: it gets
    // nothing.
    if (TakesDroppedFiles(DropTarget(watched, event->position())) && !DroppedLocalPaths(event->mimeData()).empty())
        return false;
    event->setDropAction(Qt::IgnoreAction);
    event->ignore();
    return true;
}

}  // namespace qv::ui
