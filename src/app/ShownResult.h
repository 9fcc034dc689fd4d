// What the windows show, and how a load keeps off it.
//
// The result last handed to the windows, the hand-over itself, the value
// sets' feed, and the bookkeeping of an appending load: which messages and
// call records the shown result holds, and the copies that take their places
// where a pass must change one. Also the changes the user makes to the shown
// result between loads (an alias, the times, imported call records). The
// application object owns one.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "app/LoadResult.h"
#include "cdr/CdrImport.h"
#include "parsers/FileRef.h"

namespace qv {
class Message;
class BackgroundReleaser;
}  // namespace qv

namespace qv::cdr {
class CdrDataStruct;
}  // namespace qv::cdr

namespace qv::app {

struct LoadState;
class LoadServices;
class ValueSetFeed;

class ShownResult {
public:
    // Lists every file below a folder (the CDR import takes folders).
    using FolderFiles = std::function<std::vector<FileRef>(const FileRef& folder)>;

    ShownResult(LoadState& state, LoadServices& services, qv::BackgroundReleaser& releaser);
    ~ShownResult();
    ShownResult(const ShownResult&) = delete;
    ShownResult& operator=(const ShownResult&) = delete;

    // The result last handed to the windows (an empty one before the first
    // load). Nobody writes what it holds; the next load builds a new one.
    const std::shared_ptr<const LoadResult>& Current() const { return shown_; }
    // Hands `result` to the windows (the sink's TakeResult) and keeps it as
    // the shown one; the previous one is let go off this thread.
    void HandOver(std::shared_ptr<const LoadResult> result);
    // The working state as a result (pointers, no copy of a list). The
    // messages merged since the last one are queued for the value sets.
    std::shared_ptr<LoadResult> BuildFromWorking();
    // Has the value sets take every message merged so far, and returns once
    // they have.
    void FillValueSets();

    // The start of a load that replaces the shown trace: new working objects
    // (the old ones are freed off this thread), and the windows emptied.
    void BeginReplacing(bool clearFilters);
    // The start of an appending load, on the load's own thread: the working
    // objects the shown result holds are replaced by copies, and the
    // messages and call records it shows are noted, so that a pass that must
    // change one changes a copy in its place instead.
    void CopyForAppend();
    // True between CopyForAppend and EndAppend.
    bool Appending() const { return shownObjects_ != nullptr; }
    // Nothing of the shown result is changed any more.
    void EndAppend() { shownObjects_.reset(); }
    bool IsShownMessage(const Message* m) const;
    // Before a record held in `slot` is changed: a shown record is replaced
    // there by its copy (the same copy for every slot that holds it).
    void MakeCallWritable(std::shared_ptr<cdr::CdrDataStruct>& slot);
    // The copies of shown call records take their originals' places in every
    // working holder (the gateway records, the call list): once, after the
    // passes that copy.
    void PlaceCopiedCalls();

    // ---- changes between loads; each hands a new result over ----
    // Refused (false, with a debug row) while a load runs.
    bool ChangeAlias(const std::string& address, const std::string& description);
    // The messages that follow the GMT-offset preference re-timed and
    // re-sorted, in place: the caller holds the load lock (no load runs) and
    // is the thread the windows read them on.
    bool Retime(int64_t offsetSeconds);
    // Refused (an empty result, with a debug row) while a load runs.
    qv::cdr::CdrImportResult ImportCdr(const std::vector<std::filesystem::path>& items, const FolderFiles& folderFiles);

private:
    struct ShownObjects {
        std::unordered_set<const Message*> messages;
        std::unordered_set<const cdr::CdrDataStruct*> calls;
    };
    // New working objects for a load that replaces the trace.
    void StartFresh();
    bool IsShownCall(const cdr::CdrDataStruct* c) const;
    // True (with a debug row naming `what`) when a load runs.
    bool RefusedWhileLoading(const char* what);
    // Queues the messages merged since the last hand-off to the value sets.
    FilterValues QueueReadValues();

    LoadState& state_;
    LoadServices& services_;
    qv::BackgroundReleaser& releaser_;
    std::shared_ptr<const LoadResult> shown_;
    // The objects of the shown result that a pass of an appending load may
    // have to change; empty outside such a load.
    std::unique_ptr<ShownObjects> shownObjects_;
    std::unordered_map<const cdr::CdrDataStruct*, std::shared_ptr<cdr::CdrDataStruct>> replacedCalls_;
    // Last, so that it stops before what it reads goes.
    std::shared_ptr<ValueSetFeed> valueFeed_;
};

}  // namespace qv::app
