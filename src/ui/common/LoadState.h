// One load at a time. The lock is the core's (App::IsLoading); while it is
// taken, the commands that would start another load or change the lists are
// disabled or refused, and list changes the user asks for meanwhile are
// queued until the load has ended.
#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "parsers/FileRef.h"

class QDropEvent;
class QMimeData;
class QObject;
class QWidget;

namespace qv::app {
class App;
}  // namespace qv::app

namespace qv::ui {

class LoadState {
public:
    static bool Busy();
    // Called (in order of registration) when a load ends.
    static void OnLoadEnded(std::function<void()> listener);
    // Called when a load starts or ends, to refresh enabled states.
    static void OnBusyChanged(std::function<void()> listener);
    // True for menu items that start a load or change the lists.
    static bool IsLoadCommand(std::string_view itemName);
};

// Holds the load lock for its lifetime, as a running load does.
class LoadScope {
public:
    LoadScope();
    ~LoadScope();
    LoadScope(const LoadScope&) = delete;
    LoadScope& operator=(const LoadScope&) = delete;
    // False when another load was already running: the caller must not load.
    bool Acquired() const { return acquired_; }

private:
    bool acquired_ = false;
    app::App* app_ = nullptr;
};

// Runs `load` (which takes the lock itself); refused (with a debug row) while
// another load runs. False when refused or when the load failed.
bool RunExclusiveLoad(const char* where, const std::function<void()>& load);

// What the user is told when a drop or an import arrives while a load runs.
// The box saying so closes when the load ends.
inline constexpr const char* kLoadRunningText = "Files are being loaded. Try again when the load has finished.";
// What the user is told of files whose drag was refused during a load when
// the load has ended by the time the drag is over.
inline constexpr const char* kLoadEndedText =
    "The dropped files were not read: files were being loaded. The load has finished: drop them again.";

// True while a load runs, after a debug row naming `where` and a message box
// with kLoadRunningText: the user gave files, and they are not read.
bool RefusedDuringLoad(const char* where);

// The lists files are dropped on. While a load runs, a drag of files still
// reaches them (any other drop target gets nothing then), and their drop
// handlers answer it with AnswerDropDuringLoad.
void TakeDroppedFiles(QWidget* widget);
// True for such a list, or a widget of one (its viewport).
bool TakesDroppedFiles(const QWidget* widget);
// Answers a drag or drop of files as a copy, or as a link where the source
// allows no copy: opening or importing a file never takes it away, and a
// source told "moved" may delete the user's trace. A source that allows only
// a move is refused (false): taking its files would tell it they moved.
bool TakeAsCopy(QDropEvent* event);
// The local files and folders a drag carries (what a list opens when they
// are dropped on it), each path the bytes its address names: none for a drag
// of text or of other addresses.
std::vector<FileRef> DroppedLocalPaths(const QMimeData* mime);
// Answers a drag of files moving over `target`, a widget that opens them:
// taken as a copy (TakeAsCopy) while no load runs. While one runs the drag is
// refused as it moves, so that the source learns nothing will be taken: a
// drop refused once the drag was taken reaches a source under X11 too late
// (a Qt drag source returns what the last move's answer said, a copy, without
// waiting for the drop's), and the drag ends without a drop. If it ends over
// `target` (AnswerFileDragLeave) the user is told why nothing opened.
bool AnswerFileDrag(QWidget* target, QDropEvent* event);
// A drag left `target`. One refused there during a load whose pointer is
// still over it ended there: the user let go of the files (or gave up on
// them) where they would have opened. They are told why nothing opened, with
// a debug row naming `where`: at once while the load runs, else once the drag
// is over, in words that say the load has finished (kLoadEndedText).
void AnswerFileDragLeave(QWidget* target, const char* where);
// True while a load runs: the drop is refused (the drag source learns that
// nothing was taken), with a debug row naming `where`, and the user is told
// why at once: during a load the box is shown without waiting for its close,
// so the drop returns to the drag source meanwhile, and it goes with the
// load. Told later, the user would have been told of a load already over.
// Reached by a drag taken before the load began.
bool AnswerDropDuringLoad(QDropEvent* event, const char* where);
// Runs `take` (the load or import of the dropped files) from `owner`'s event
// loop once the drop has returned: the drag source waits for its answer until
// then, and a source under X11 may freeze or give up while a load, or its
// append-or-clear question, runs inside the drop. Nothing runs if `owner` is
// gone by then.
void TakeAfterDrop(QObject* owner, std::function<void()> take);

}  // namespace qv::ui
