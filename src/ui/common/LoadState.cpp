#include "ui/common/LoadState.h"

#include "base/Clock.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDropEvent>
#include <QMimeData>
#include <QSysInfo>
#include <QUrl>
#include <QVariant>
#include <QWidget>
#include <optional>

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

namespace {
// The path a file: address names, as the bytes it percent-encodes; nothing
// for another scheme, or a file of another machine.
std::optional<FileRef> LocalPathOf(QByteArray address) {
    address = address.trimmed();
    if (address.isEmpty() || address.startsWith('#') || address.size() < 5 || address.left(5).toLower() != "file:")
        return std::nullopt;
    QByteArray rest = address.mid(5);
    if (rest.startsWith("//")) {
        const qsizetype slash = rest.indexOf('/', 2);
        if (slash < 0) return std::nullopt;
        const QString host = QString::fromUtf8(QByteArray::fromPercentEncoding(rest.mid(2, slash - 2)));
        if (!host.isEmpty() && host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0 &&
            host != QSysInfo::machineHostName())
            return std::nullopt;
        rest = rest.mid(slash);
    }
    // A query or a fragment names no part of a file; a name's own '?' and '#' come encoded.
    if (const qsizetype end = rest.indexOf('?'); end >= 0) rest.truncate(end);
    if (const qsizetype end = rest.indexOf('#'); end >= 0) rest.truncate(end);
    const QByteArray path = QByteArray::fromPercentEncoding(rest);
    if (path.isEmpty()) return std::nullopt;
    return FileRef(std::string(path.constData(), size_t(path.size())));
}
}  // namespace

std::vector<FileRef> DroppedLocalPaths(const QMimeData* mime) {
    std::vector<FileRef> out;
    if (!mime || !mime->hasUrls()) return out;
    // The addresses as the drag source wrote them: each carries a name's
    // bytes percent-encoded, decoded here to those bytes. QUrl decodes them
    // into a QString, which has no room for a name that is not UTF-8
    // (caf\xe9-trace.txt): it would name another file. And the path stays as
    // given, its "x/.." parts too, which only the file system may resolve.
    for (const QByteArray& line : mime->data(QStringLiteral("text/uri-list")).split('\n'))
        if (std::optional<FileRef> path = LocalPathOf(line)) out.push_back(std::move(*path));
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
