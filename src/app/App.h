// The application object: the shared state of one run.
//
// Everything that outlives a single load lives here: the message lists, the
// call list, the correlation maps each load merges from its files and the
// windows consult, the value sets behind the filter pick lists, and the
// facdec child process.
// Code reaches it through TheApp(); tests install a fresh one with
// App::ResetForTesting().
//
// Ingestion (recognition, dispatch, the parse driver, the passes and the
// folder listing) runs without a window: the core talks to the user only
// through UiHost and hands its results to the windows through LoadSink.
// The application object is the facade the windows call: the loads run in
// qv::app::LoadRunner, what the windows show is kept by qv::app::ShownResult,
// both over the working state (qv::app::LoadState) and the services of
// qv::app::LoadServices, which it composes.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "parsers/ArrayIterator.h"
#include "parsers/FileRanges.h"
#include "parsers/FileRef.h"
#include "app/FolderListing.h"
#include "app/LoadResult.h"
#include "app/LoadRunner.h"
#include "app/LoadServices.h"
#include "app/LoadState.h"
#include "app/ShownResult.h"
#include "app/Version.h"
#include "base/BackgroundReleaser.h"
#include "base/OrderedMap.h"
#include "cdr/CdrImport.h"
#include "parsers/LoadContext.h"
#include "parsers/gateway/IosGuidCallRecords.h"
#include "model/ReadOrder.h"
#include "model/ValueSets.h"

// The working state's names (the maps, lists and value sets) are declared
// by app/LoadState.h, the services' by app/LoadServices.h and app/LoadRunner.h.
namespace qv {
class Message;
}  // namespace qv

namespace qv::cdr {
class CdrDataStruct;
}  // namespace qv::cdr

namespace qv::sip {
class SIPMessage;
}  // namespace qv::sip

namespace qv::app {

class FacdecBridge;

class App {
public:
    App();
    virtual ~App();

    // Installs a new application object (and returns it); the old one is freed.
    static App& ResetForTesting();
    // Installs the given object (a test's subclass, e.g. one that overrides
    // RunFacdecDecode); null installs a fresh App.
    static App& InstallForTesting(std::unique_ptr<App> app);

    // Appends one row to the debug log.
    virtual void LogDebug(const std::string& text);
    // Decodes the hex of one Facility element through facdec: the tree, or
    // empty on failure, or what facdec wrote in time when its answer did not
    // come whole (FacdecAnswerCut() then says so).
    virtual std::string RunFacdecDecode(const std::string& hex);
    // True when the last RunFacdecDecode returned before facdec's answer was complete.
    virtual bool FacdecAnswerCut() const;

    // The user-facing services (progress, message boxes, dialogs, debug log).
    // Never null: a headless implementation serves until a window layer installs its own.
    UiHost& Ui();
    void SetUi(std::shared_ptr<UiHost> ui);
    // Where a load hands its results (main window, filter editor, call list).
    // Never null: a sink that ignores everything serves until one is installed.
    LoadSink& Sink();
    void SetLoadSink(std::shared_ptr<LoadSink> sink);
    // Where the lists, messages and call records a new load replaces are let
    // go, off the thread that draws the windows. Drained and stopped when the
    // application object goes.
    qv::BackgroundReleaser& Releaser() { return releaser_; }

    // ---- application events ----
    // Preferences (defaults for what is missing or unreadable), facdec, process
    // arguments. A failing step is logged and the later steps still run.
    // Not virtual, and defined in a file of its own: the table of App's
    // virtual functions would otherwise bring the update checker, and the
    // network stack, into every program that makes an App (see AppOpen.cpp).
    void Event_Open(const std::vector<std::string>& args);
    // Tells facdec to quit when it answered at start-up.
    virtual void Event_Close();
    // Starts facdec at `path` (absolute), waits for its prompt (30 polls of
    // 0.1 s at most) and sets facdecAvailable.
    bool StartFacdec(const std::string& path);

    // ---- ingestion ----
    // What runs the loads: a file context made and merged as a load's
    // workers do (see LoadRunner).
    qv::app::LoadRunner& Loads() { return loads_; }
    // Has the value sets take every message merged so far, and returns once
    // they have: the working state's sets may then be read directly, until
    // the next load. For start-up, tests and the benchmark (it may wait for
    // a whole trace); the windows ask a result's FilterValues.
    void CompleteValueSets();

    // The parse driver. False when refused because another load is running.
    // The files are read on worker threads, merged in file order, and the
    // passes and sorts run on a thread of the load's own; the calling thread
    // keeps showing progress and handling events, and hands the result over.
    bool ParseFiles(const std::vector<FileRef>& files, bool clearFirst);
    // The same, for files of which only those marked were named by the user
    // (see LoadInput).
    bool ParseInput(const LoadInput& input, bool clearFirst);
    // The same for the files and folders the user gave (the command line, a
    // drop), as given: the folders are walked within the load, beside the
    // calling thread, which keeps answering the user meanwhile.
    bool ParseGiven(const std::vector<FileRef>& paths, bool clearFirst);
    // Worker threads a load reads its files with: `count` (at least 1), or 0
    // for as many as the machine has cores.
    void SetLoadWorkers(int count) { loads_.SetWorkers(count); }
    // The number the next load uses.
    int LoadWorkers() const;
    // The pool of those workers, for the steps the windows start after a
    // load (the filter's judging).
    qv::WorkerPool& LoadPool();
    // ---- the commands that load (menus, drops) ----
    // Each is refused (false, and a debug row) while a load runs, and resets
    // nothing before the file, folder or text to read is known. Paste and
    // drop ask whether to append or to clear first while anything is shown.
    // File > Open: one file chosen through Ui(), read into a new list.
    bool DoFileOpen();
    // File > Append Open: one file chosen through Ui(), appended to the shown
    // load; nothing when none is shown.
    bool DoFileAppendOpen();
    // Edit > Paste: the text, in a private temporary file, read as a file.
    bool DoPaste(const std::string& text);
    // Files and folders dropped on the list (folders give all their files).
    bool DoOpenDropped(const std::vector<FileRef>& paths);
    // True while anything loaded is on show: the "Lines Processed" label
    // counts lines, or the windows show messages or calls. Paste and drop
    // then ask before they replace it.
    bool AnythingShown();
    // File > Open Folder: the read options, then the folder, through Ui().
    bool DoFileOpenFolder();
    // Folders give every file below them; files stay as they are, named.
    LoadInput ExpandToFiles(const std::vector<FileRef>& paths);
    // The temporary files of pastes (the messages name them as their source).
    const std::vector<FileRef>& PasteFiles() const { return pasteFiles_; }
    // Removes them (at quit).
    void RemovePasteFiles();
    // The open-folder run once its dialogs have answered (reset included).
    // False when refused because another load is running.
    bool OpenFolder(const FolderReadOptions& options, const FileRef& folder);
    // ---- the one load lock ----
    // True while a load runs (or a test holds the lock). Loads take it
    // themselves; a second load meanwhile is refused.
    bool IsLoading() const { return services_.LoadRunning(); }
    // Takes the lock; false when it is taken already. Tells the listeners.
    bool TryBeginLoad();
    void EndLoad();
    // Called with true when the lock is taken and false when it is released,
    // on the thread that does it, for every application object of the run.
    static void OnLoadingChanged(std::function<void(bool loading)> listener);

    // ---- version of the running application, fixed at build time ----
    int64_t MajorVersion() const { return qv::version::kMajor; }
    int64_t MinorVersion() const { return qv::version::kMinor; }
    int64_t BugVersion() const { return qv::version::kBug; }
    int64_t NonReleaseVersion() const { return qv::version::kBuild; }
    // "15.0.3": what the update feed's versions are compared with.
    std::string ShortVersion() const { return qv::version::kShort; }

    // ---- what the windows show ----
    // The result last handed to the windows (an empty one before the first
    // load). Nobody writes what it holds; the next load builds a new one.
    const std::shared_ptr<const qv::app::LoadResult>& Shown() const { return shownResult_.Current(); }
    // What keeps and hands over the shown result (see ShownResult): a result
    // made outside a load is handed to the windows through it.
    qv::app::ShownResult& Showing() { return shownResult_; }
    // Changes the user makes to the shown result between loads; each hands
    // a new result over (refused, with a debug row, while a load runs).
    // The alias of an address or node id:
    bool SetDeviceAlias(const std::string& address, const std::string& description);
    // The messages that follow the GMT-offset preference re-timed, and
    // re-sorted. The messages are changed in place: the caller holds the load
    // lock (no load runs) and is the thread the windows read them on.
    bool RetimeShown(int64_t offsetSeconds);
    // The call records of CDR files and folders added to the shown call list.
    qv::cdr::CdrImportResult ImportCdrFiles(const std::vector<std::filesystem::path>& items);

    // The working state of the loads: the lists, maps and value sets a load
    // merges its files into and the passes complete. The windows read what
    // was handed over (Shown()), never this; the benchmark and the tests
    // read what a load merged here.
    qv::app::LoadState& Working() { return state_; }
    const qv::app::LoadState& Working() const { return state_; }

    std::vector<std::string> cliArgs;
    bool facdecAvailable = false;

protected:
    // Files of a folder that fit the file set, depth first, sorted by name
    // within each folder. A symbolic link to a file is read as that file (one
    // that leads nowhere is named by the load); links to folders are not
    // followed, so a link back up cannot send the walk round in circles.
    // Called by a load on its own thread; tests hold a walk open here.
    virtual std::vector<FileRef> FolderFiles(const FileRef& folder, const std::string& fileSet, bool recursive);

private:
    // True (with a debug row naming `where`) when a load runs.
    bool RefusedWhileLoading(const char* where);

    // What the loads write; first, as the parts below hold on to it.
    qv::app::LoadState state_;
    // The user interface, the sink, the load lock and the load's notes.
    qv::app::LoadServices services_;
    std::unique_ptr<FacdecBridge> facdec_;
    std::vector<FileRef> pasteFiles_;
    // What the windows show, the value sets' feed, and the appending load's
    // copies of shown objects.
    qv::app::ShownResult shownResult_;
    // Runs the loads over the state above.
    qv::app::LoadRunner loads_;
    // Last, so that it is the first member to go: what it still holds is
    // freed before the members above are.
    qv::BackgroundReleaser releaser_;
};

// The one application object of the run.
App& TheApp();

}  // namespace qv::app
