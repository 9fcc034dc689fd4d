// What the progress box shows while a load reads its files on many workers.
//
// The workers note the file each one takes and count the bytes they read
// (summed over a file's forward reading, its ranges and a capture's parts);
// the thread that shows the box polls the state and draws it. No worker
// touches the user interface: it only wakes that thread.
//
// Per pass over files, the first line names the latest file taken ("Opening
// file 3 of 6"), the second its name, the bar the bytes read of the bytes of
// the pass's files, and the time left comes from the bytes read so far.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/UiHost.h"
#include "base/ReadMeter.h"
#include "parsers/FileRef.h"

namespace qv::app {

// The estimate of the time left from the bytes read so far: what is left
// goes at the pace of what was read since `startTicks` (ticks: 60 a second).
std::string TimeRemainingFromBytes(int64_t doneBytes, int64_t totalBytes, int64_t startTicks, int64_t nowTicks);

// The platform's tick counter: 60 ticks per second.
int64_t NowTicks();

class LoadProgress {
public:
    // One pass over files: what its workers write.
    class Pass {
    public:
        // The meter the reading of file i counts its bytes on.
        ReadMeter* Meter(size_t i) { return &files_[i].meter; }
        // A worker takes file i.
        void Taking(size_t i);
        // File i is read (or failed): it counts whole from now on.
        void Ended(size_t i);

    private:
        friend class LoadProgress;
        struct File {
            std::string name;
            int64_t bytes = 0;
            ReadMeter meter;
        };
        std::unique_ptr<File[]> files_;
        size_t count_ = 0;
        int64_t total_ = 0;
        std::atomic<int64_t> latest_{-1};  // the latest file taken
        std::string word_;                 // starts the first line
        std::string of_;                   // " of N" and the suffix that end it
        int64_t startTicks_ = 0;
    };

    // A pass begins over `files`: the first line is `word` + the file's
    // number + " of " + `shownCount` + `suffix`. The pass lives as long as
    // this object (a task that read its files may still hold a meter).
    Pass& BeginPass(const std::vector<FileRef>& files, const std::string& word, int64_t shownCount,
                    const std::string& suffix, int64_t startTicks);
    // From now on the box shows `info` as it is (sorting, finished).
    void Show(const ProgressInfo& info);
    // What the box shows now.
    ProgressInfo Now(int64_t nowTicks) const;
    // What the box is to show, in order: each state it was to show since the
    // last poll (the last state of a pass that ended, so that the file read
    // last is named and the bar seen full however fast the pass went; each
    // state given to Show), then what it shows now; each only when it
    // differs from the one before.
    std::vector<ProgressInfo> Poll(int64_t nowTicks);

private:
    static ProgressInfo Describe(const Pass& pass, int64_t nowTicks);
    // Keeps the last state of the pass read until now for the next poll.
    void EndLivePass();

    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<Pass>> passes_;
    Pass* live_ = nullptr;         // the pass read now; null: `fixed_` is shown
    ProgressInfo fixed_;
    std::vector<ProgressInfo> ended_;  // states to show that were not polled yet
    std::optional<ProgressInfo> last_;
};

// Tests see each file named: called on the worker before it notes that it
// takes file i of a pass (a hook may wait there until the box shows file
// i - 1). Null takes it away; set while nothing is read.
void SetFileTakingHookForTesting(std::function<void(size_t)> hook);

}  // namespace qv::app
