#include "ui/common/LoadState.h"

#include "base/Clock.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>
#include <QVariant>
#include <QWidget>

#include "app/App.h"
#include "app/UiHost.h"
#include "text/TraceFields.h"
#include "app/menus/MenuModel.h"
#include "ui/common/Guard.h"

using qv::app::App;
using qv::app::TheApp;

namespace qv::ui {

namespace {
// The one load lock is the installed application object's. The menu bars,
// the drop targets and the handlers that refuse work during a load ask it from
// Qt's event handlers, which carry no application object of their own; and the
// lock must be the one the running load took, whichever object that is.
App& LockHolder() { return TheApp(); }

constexpr const char* kTakesDroppedFiles = "quorvaneTakesDroppedFiles";
// Set on a widget while a drag of files over it is refused for a running load.
constexpr const char* kRefusedDuringLoad = "quorvaneFilesRefusedDuringLoad";
}  // namespace

bool LoadState::Busy() { return LockHolder().IsLoading(); }

void LoadState::OnLoadEnded(std::function<void()> listener) {
    App::OnLoadingChanged([listener = std::move(listener)](bool loading) {
        if (!loading && listener) listener();
    });
}

void LoadState::OnBusyChanged(std::function<void()> listener) {
    App::OnLoadingChanged([listener = std::move(listener)](bool) {
        if (listener) listener();
    });
}

bool LoadState::IsLoadCommand(std::string_view itemName) {
    static const char* const kNames[] = {"FileOpen", "FileOpenFolder", "FileAppendOpen", "EditPaste2",
                                         "PreferencesMenu"};
    for (const char* n : kNames) {
        if (qv::menus::SameItemName(itemName, n)) return true;
    }
    return false;
}

LoadScope::LoadScope() : app_(&LockHolder()) { acquired_ = app_->TryBeginLoad(); }

LoadScope::~LoadScope() {
    if (acquired_) app_->EndLoad();
}

bool RunExclusiveLoad(const char* where, const std::function<void()>& load) {
    App& app = LockHolder();
    if (app.IsLoading()) {
        app.LogDebug(qv::DateTimeText() + " " + where + " refused: another load is running");
        return false;
    }
    return Guarded(where, load);
}

bool RefusedDuringLoad(const char* where) {
    App& app = LockHolder();
    if (!app.IsLoading()) return false;
    app.LogDebug(qv::DateTimeText() + " " + where + " refused: a load is running");
    app.Ui().ShowMessage(kLoadRunningText);
    return true;
}

void TakeDroppedFiles(QWidget* widget) {
    if (widget) widget->setProperty(kTakesDroppedFiles, true);
}

bool TakesDroppedFiles(const QWidget* widget) {
    for (; widget; widget = widget->isWindow() ? nullptr : widget->parentWidget())
        if (widget->property(kTakesDroppedFiles).toBool()) return true;
    return false;
}

bool TakeAsCopy(QDropEvent* event) {
    const Qt::DropActions allowed = event->possibleActions();
    Qt::DropAction action = Qt::IgnoreAction;
    if (allowed & Qt::CopyAction) action = Qt::CopyAction;
    else if (allowed & Qt::LinkAction) action = Qt::LinkAction;
    event->setDropAction(action);
    event->setAccepted(action != Qt::IgnoreAction);
    return event->isAccepted();
}

namespace {
// A debug row naming `where`, and the user told why the files were not read.
// While the load runs, at once: the box does not wait for its close then,
// and it goes with the load; a word queued for later would come after a
// short load's end and say that files are being loaded over the idle window.
// Once the load is over (a drag refused during it and let go of after it),
// when the drag is over, in words true then.
void TellRefusedDuringLoad(const char* where) {
    LockHolder().LogDebug(qv::DateTimeText() + " " + where + " refused: a load is running");
    if (LockHolder().IsLoading()) {
        TheApp().Ui().ShowMessage(kLoadRunningText);
        return;
    }
    if (QCoreApplication* qt = QCoreApplication::instance())
        QMetaObject::invokeMethod(qt, [] { TheApp().Ui().ShowMessage(kLoadEndedText); }, Qt::QueuedConnection);
}
}  // namespace

QStringList DroppedLocalPaths(const QMimeData* mime) {
    QStringList out;
    if (!mime || !mime->hasUrls()) return out;
    for (const QUrl& url : mime->urls()) {
        if (url.isLocalFile()) out << QFileInfo(url.toLocalFile()).filePath();
    }
    return out;
}

bool AnswerFileDrag(QWidget* target, QDropEvent* event) {
    const bool copyable = event->possibleActions() & (Qt::CopyAction | Qt::LinkAction);
    if (copyable && LockHolder().IsLoading()) {
        // The moves are refused: the source is told at each that nothing
        // would be taken. The enter is taken, with no action: a widget that
        // refuses it gets none of the drag's moves, nor its end.
        event->setDropAction(Qt::IgnoreAction);
        event->setAccepted(event->type() == QEvent::DragEnter);
        if (target) target->setProperty(kRefusedDuringLoad, true);
        return event->isAccepted();
    }
    if (target) target->setProperty(kRefusedDuringLoad, QVariant());
    return TakeAsCopy(event);
}

void AnswerFileDragLeave(QWidget* target, const char* where) {
    if (!target || !target->property(kRefusedDuringLoad).toBool()) return;
    target->setProperty(kRefusedDuringLoad, QVariant());
    if (!target->rect().contains(target->mapFromGlobal(QCursor::pos()))) return;  // it went on elsewhere
    TellRefusedDuringLoad(where);
}

bool AnswerDropDuringLoad(QDropEvent* event, const char* where) {
    if (!LockHolder().IsLoading()) return false;
    event->setDropAction(Qt::IgnoreAction);
    event->ignore();
    TellRefusedDuringLoad(where);
    return true;
}

void TakeAfterDrop(QObject* owner, std::function<void()> take) {
    if (!owner || !take) return;
    QMetaObject::invokeMethod(owner, std::move(take), Qt::QueuedConnection);
}

}  // namespace qv::ui
