// What a load needs of the application around it, and nothing more: the
// user-facing services (UiHost) and the windows' sink (LoadSink), the one
// load lock, the queue that carries a load's user-interface work back to the
// thread that started it, and the notes its end-of-load message is made of.
// The application object owns one and hands it to the load runner and to the
// shown result; neither of them reaches the application object itself.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "parsers/FileRef.h"

namespace qv {
class WorkerPool;
}  // namespace qv

namespace qv::app {
class UiHost;
class LoadSink;

// The headings of the end-of-load notes: when some note says a file was not
// read, or not to its end; and when every note only says that a file given
// more than once (or shown already) is read once (or again).
inline constexpr const char* kSomeFilesNotRead = "Some files were not read, or not read to the end:";
inline constexpr const char* kSomeFilesGivenAgain = "Some files were given more than once:";

class LoadServices {
public:
    // A headless user interface and a sink that ignores everything serve
    // until others are installed.
    LoadServices();
    ~LoadServices();
    LoadServices(const LoadServices&) = delete;
    LoadServices& operator=(const LoadServices&) = delete;

    UiHost& UserInterface() { return *ui_; }
    const std::shared_ptr<UiHost>& UserInterfaceHandle() const { return ui_; }
    // Null keeps the one there is.
    void ReplaceUserInterface(std::shared_ptr<UiHost> ui);
    LoadSink& ResultSink() { return *sink_; }
    // Null installs the sink that ignores everything.
    void ReplaceResultSink(std::shared_ptr<LoadSink> sink);

    // Appends one row to the debug log, on the thread that started the
    // running load (at once when none runs). Never fails its caller.
    void DebugRow(const std::string& text);
    // The same for several rows, in order, then `then` (when given) on the
    // same thread.
    void DebugRows(std::vector<std::string> rows, std::function<void()> then = {});

    // ---- the thread that started the running load ----
    // Runs `work` on that thread (in the order posted), or at once when no
    // load runs or this is that thread.
    void PostToCaller(std::function<void()> work);
    // Runs `body` on a thread of its own while this thread runs what the
    // body posts and keeps the event loop turning; returns once the body has
    // ended and all it posted has run. Where no thread can be had, the body
    // runs here and talks to the user directly. `turn` runs on this thread
    // at every turn of its wait and once at the end (the progress box polls
    // what the load's workers count there).
    void RunBesideCaller(const std::function<void()>& body, const std::function<void()>& turn = {});
    // Has the thread that waits for the running load take a turn soon; safe
    // from any thread, and nothing outside a load.
    void WakeCaller();

    // ---- the load's workers ----
    // The threads every parallel step of a load runs on (its files, ranges,
    // captures, joins, passes and sort), and the filter's judging and the
    // value sets after it: `count` of them (0: as many as the machine has
    // cores). Set while no load runs.
    void SetWorkers(int count);
    int Workers() const;
    // One pool for the services' life, its threads started when first needed.
    WorkerPool& Pool();

    // ---- the one load lock ----
    bool LoadRunning() const { return loading_.load(); }
    // False when it is taken already. Tells the listeners.
    bool TakeLoadLock();
    void ReleaseLoadLock();
    // Called with true when a lock is taken and false when it is released,
    // on the thread that does it, for every lock of the run.
    static void ListenToLoadLock(std::function<void(bool loading)> listener);

    // ---- the notes of the running load ----
    // Forgets the notes of an earlier load.
    void ResetNotes();
    // A file that could not be read, or only in part: kept for the end of
    // the load, or shown at once outside one. A note given twice is kept once.
    // A file `passedOver` (named by the user, it gave nothing) is named only
    // when the load found messages: otherwise the no-messages text speaks
    // for it.
    void AddFileNote(const std::string& path, const std::string& text, bool passedOver = false);
    // A word on a file that is no failure of it (it was given twice, the
    // list shows it already): said at the end of the load whatever the load
    // found, and no note of the file's for HasFileNote or for telling that
    // every file failed.
    void AddFileRemark(const std::string& path, const std::string& text);
    // Whether the running load has a note on the file.
    bool HasFileNote(const std::string& path) const;
    // The file's line numbers start again at `count` places, the first at
    // file line `firstLine` (as one reading of it, or one range of it, found
    // them): read all the same, one run after the other. Named at the end of
    // the load, one note per file; a reading noted twice counts once.
    void NoteLineNumbersRestart(const std::string& path, int64_t firstLine, int64_t count);
    // A file of the running load did not fit in memory.
    void NoteOutOfMemory();
    // A step of the running load failed (its debug row is written).
    void NoteFailedStep(const std::string& step);
    // Whether the running load has a note for its end.
    bool HasNotes() const;
    // The end-of-load word to the user: the notes, and the no-messages text
    // when nothing was found (unless every file failed or memory ran out).
    // A note names its file by as much of its path as tells it from the
    // `files` of the load and the files `alsoShown` in the list (those an
    // appending load adds to). Forgets the notes.
    void ReportEndOfLoad(const std::vector<FileRef>& files, bool nothingFound, const std::string& noMessagesText,
                         const std::vector<std::string>& alsoShown = {});

private:
    class Outbox;
    struct FileNote {
        std::string path;
        std::string text;
        bool passedOver = false;
        bool remark = false;
    };
    struct RestartNote {
        std::string path;
        int64_t firstLine = 0;
        int64_t count = 0;
    };
    // The notes as one text (empty without any), and whether every one of
    // the `files` has one that is not of a file passed over; forgets them.
    // A note begins with its file's name, or with as much of its path as
    // tells it from the other files of the load (`shown`).
    std::string TakeFileNotes(const std::vector<FileRef>& files, bool nothingFound, bool& everyFileNoted,
                              const std::unordered_map<std::string, std::string>& shown);
    // Keeps a note for the end of the running load (false: said already,
    // or shown at once since no load runs).
    bool KeepNote(FileNote note);
    void ForgetFileNotes();
    // The files whose line numbers start again, one line each (empty
    // without any); forgets them.
    std::string TakeRestartNotes(const std::unordered_map<std::string, std::string>& shown = {});

    std::shared_ptr<UiHost> ui_;
    std::shared_ptr<LoadSink> sink_;
    std::atomic<bool> loading_{false};
    std::shared_ptr<Outbox> outbox_;  // set while a load's own thread runs
    std::thread::id caller_;
    int workers_ = 0;
    std::unique_ptr<WorkerPool> pool_;
    std::vector<FileNote> fileNotes_;
    // Each note's path and text, and each path noted: a load of thousands of
    // files that each get a note looks each one up once, not along the list.
    std::unordered_set<std::string> noteKeys_;
    std::unordered_set<std::string> notedPaths_;
    std::vector<RestartNote> restartNotes_;
    std::vector<std::string> failedSteps_;  // of the running load, in order
    bool outOfMemory_ = false;
};

}  // namespace qv::app
