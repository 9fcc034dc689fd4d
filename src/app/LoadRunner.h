// Runs the loads: the parse driver (open, append, paste, drop) and the
// open-folder run. Each load reads its files on worker threads, merges them
// in file order into the working state, runs the passes and sorts on a
// thread of its own, and hands the result over through the shown result.
//
// Its inputs are narrow: the working state it writes, the services it talks
// to the user and the windows through, and the shown result it builds on and
// hands over to. It never reaches the application object.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/FolderListing.h"
#include "app/LoadInput.h"
#include "app/LoadProgress.h"
#include "app/LoadResult.h"
#include "base/OrderedMap.h"
#include "base/WorkerPool.h"
#include "parsers/FileRanges.h"
#include "parsers/FileRef.h"
#include "parsers/LoadContext.h"

namespace qv {
class LoadTexts;
class MessageList;
}  // namespace qv

namespace qv::sip {
class SIPMessage;
}  // namespace qv::sip

namespace qv::app {
struct ProgressInfo;

struct LoadState;
class LoadServices;
class ShownResult;

// What every file context of a load starts from.
struct ContextSettings {
    messagesToRead toRead;
    qv::ReadPreferences preferences;
    int year = 0;
    std::shared_ptr<const qv::OrderedMap<std::string>> callingEnvironment;
    bool haveList = false;  // a message list to read into exists
    WorkerPool* pool = &WorkerPool::Here();  // the load's workers
    // Where each file's reading parks its message block for the next file's
    // (see qv::MessageBlockShare): a folder of small files then fills blocks
    // instead of starting one a file. Null: each file gives its block up.
    std::shared_ptr<qv::MessageBlockShare> messageBlocks;
};

// Recognises and reads one file into its own context; never throws.
// Returns the code read, or nullopt when the file failed.
// With `ranges`, a big file that is read in ranges is only planned (see
// qv::app::ReadFile) and its "Lines Processed" row left to its last range.
std::optional<int64_t> ReadIntoContext(qv::LoadContext& ctx, const ContextSettings& settings, const FileRef& file,
                                       bool deferKinds, bool& deferred, std::vector<qv::FileRange>* ranges = nullptr);

class LoadRunner {
public:
    // Lists the files of a folder that fit a file set.
    using FolderFiles = std::function<std::vector<FileRef>(const FileRef& folder, const std::string& fileSet,
                                                          bool recursive)>;

    LoadRunner(LoadState& state, LoadServices& services, ShownResult& shown, FolderFiles folderFiles);

    // The workers of the next load: see LoadServices::SetWorkers.
    void SetWorkers(int count);
    int Workers() const;

    // A context for reading one file of a load: the protocols to decode, the
    // preference values and the year, the calling-environment tokens so far.
    std::unique_ptr<qv::LoadContext> MakeFileContext(const messagesToRead& toRead) const;
    // Takes one file's context into the working state and writes its debug
    // rows (with the running line count) and its user texts. Contexts merged
    // in the order of their files give what reading the files one after
    // another gave.
    void MergeContext(qv::LoadContext& ctx);
    // Lets go of a file's context once it is merged: beside the merge where
    // the load has workers, not on its one thread.
    void LetGoOfMerged(std::unique_ptr<qv::LoadContext> ctx);

    // The parse driver. False when refused because another load is running.
    bool ParseInput(const LoadInput& input, bool clearFirst);
    // The same for files the user named, every one.
    bool Parse(const std::vector<FileRef>& files, bool clearFirst) {
        LoadInput input;
        input.files = files;
        return ParseInput(input, clearFirst);
    }
    // The same for the files and folders the user gave, as given; the
    // folders among them are walked on the load's own thread.
    bool ParseGiven(const std::vector<FileRef>& paths, bool clearFirst);
    // The open-folder run (reset included). False when refused because
    // another load is running.
    bool ReadFolder(const FolderReadOptions& options, const FileRef& folder);

private:
    // One load run, whatever started it: progress, the files in order (the
    // deferred kinds last), passes and sorts, then the hand-off (or the
    // no-messages text).
    struct Run {
        LoadInput input;
        messagesToRead toRead;
        std::string suffix;                  // ends the progress window's first line
        std::string noMessagesText;
        bool replacedCalls = false;          // an empty load still hands over its (empty) call list
        bool append = false;                 // builds on the shown result
        bool buttonsOffFirst = false;        // the load buttons were turned off before any file was read
        // The walk that gives `input` its files, on the load's own thread
        // while the progress box shows `listing`; null: `input` is whole.
        std::function<void(LoadInput&)> list;
        std::string listing;
    };
    // Starts a load run on `input` (as ParseInput does), its files given by
    // `run.list` when set.
    bool StartLoad(Run run, bool clearFirst);
    // Keeps each file of the run's input once (see KeepEachFileOnce), in
    // place: a folder's list of thousands of paths is not copied.
    void RunLoad(Run& run);
    // The run's files listed (its walk, where it has one) and each kept
    // once, and the progress counts made for them; `first` is their pass.
    std::unique_ptr<LoadProgress> ListFiles(Run& run, FilesLookedAt& looked, LoadProgress::Pass*& first);
    void RunFolderLoad(const FolderReadOptions& options, const FileRef& folder);
    ContextSettings SettingsFor(const messagesToRead& toRead) const;
    // Reads the files on the workers and merges them in order, noting on
    // `progress` the bytes read, the files read and the files merged;
    // `merged(i, kind, deferred)` runs after file i is merged.
    void ReadFilesInOrder(const LoadInput& input, const ContextSettings& settings, bool deferKinds,
                          LoadProgress::Pass& progress,
                          const std::function<void(size_t, std::optional<int64_t>, bool)>& merged);
    // Reads the files in order (on `first`, a pass of `progress`), then the
    // ones held back for the calling environment on a pass of their own;
    // `suffix` ends the progress window's first line.
    void ReadFileSet(const LoadInput& input, const messagesToRead& toRead, const std::string& suffix,
                     LoadProgress& progress, LoadProgress::Pass& first, bool& callingEnvironmentRead);
    // Passes and sorts after the last file; each step guarded on its own.
    void RunPassesAndSorts();
    // After the passes, on the load's thread: the addresses completed and the
    // result built.
    std::shared_ptr<const LoadResult> FinishResult();
    // SCCP messages get the address and device name of their connection,
    // H.245 messages the call reference and address of their H.225 call.
    void CompleteLoadAddresses();
    // Starts or updates the call record of a message's Raviv-Guid, from its
    // From and To users when they were read ahead (else from the message).
    void AddGuidCallRecord(const sip::SIPMessage& message, bool usersRead, std::string_view fromUser = {},
                           std::string_view toUser = {});
    // Joins a file's maps, calls, MGCP transactions and read order into the
    // working state's (on the merge lanes while a load run reads); before
    // the file's lists move on, as those jobs read them.
    void MergeContextMaps(qv::LoadContext& c, std::vector<std::shared_ptr<qv::LoadTexts>> texts);
    // Around the reading of a load run's files: from the first, the merges
    // hold the files' lists back and hand the maps' joins to lanes; after
    // the last, the lanes end and the lists held are appended to the working
    // state's in the order merged, at once, on the load's worker threads.
    void BeginFileMerges();
    void EndFileMerges();
    // Hands the heap's freed pages back to the system in a task of the
    // load's pool, beside what this thread does next; returns at once. A
    // call made while one such task waits to start is folded into it.
    void HandBackFreedPagesBeside();

    LoadState& state_;
    LoadServices& services_;
    ShownResult& shown_;
    FolderFiles folderFiles_;
    // While a load run reads its files, the merges hold each file's message
    // and dump lists here instead of appending them one by one: the working
    // lists are then made once, at their full size, and filled on many
    // threads (JoinHeldLists) instead of growing on the one that merges.
    bool holdLists_ = false;
    std::vector<std::shared_ptr<qv::MessageList>> heldMessages_;
    std::vector<std::shared_ptr<qv::MessageList>> heldDumps_;
    // Where the merges of a load run with many workers hand on the joins of
    // the files' maps, a lane a map (see qv::SerialLanes); null otherwise.
    std::unique_ptr<SerialLanes> lanes_;
    // Whether the file last merged was a light one, taken before its joins
    // were handed on: they empty its lists while its context is let go of.
    bool lastMergedLight_ = false;
    // Set while a hand-back of freed pages waits in the pool to start.
    std::shared_ptr<std::atomic<bool>> handBackWaiting_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace qv::app
