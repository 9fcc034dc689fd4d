// What the progress box shows while a load reads its files on many workers.
//
// The workers count the bytes they read of each file (summed over a file's
// forward reading, its ranges and a capture's parts) and note when a file is
// read; the load's thread notes each file it has merged and how far the work
// after the files has come. The thread that shows the box polls this state
// and draws it. No worker touches the user interface.
//
// The box keeps the meaning it has when one thread reads the files one after
// another:
// - The first line names the first file, in the order asked, that is not
//   done with ("Opening file 3 of 6"), the second line its name. Files are
//   merged in that order, so the number never goes back. A poll that finds
//   the first line several files further on gives one state per file, in
//   order: every file is named, also one read while an earlier one was still
//   first, and the box never lags behind the load for it.
// - The bar counts the load's whole work, not only the bytes read: what is
//   done with a file after its bytes (a capture's parts joined, the file
//   merged) and the work after the last file (the lists joined, the passes,
//   the sorts, the result built) have their shares. It never goes back, from
//   one pass over files to the next either.
// - The time left is said once the pace of the work is known, follows that
//   pace smoothly, and never reads 0 while work remains.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/UiHost.h"
#include "base/ReadMeter.h"
#include "parsers/FileRef.h"

namespace qv::app {

// The platform's tick counter: 60 ticks per second.
int64_t NowTicks();

// The time left as the box says it: `ticks` (60 a second) in whole seconds,
// rounded up; in minutes and seconds once that is more than a minute.
std::string TimeLeftText(int64_t ticks);

// The box's estimate of the time left, from the work done at each poll.
class TimeLeftEstimate {
public:
    explicit TimeLeftEstimate(int64_t startTicks) : start_(startTicks) {}
    // The text at `nowTicks`, when `done` of `total` units of work are done.
    // "Estimating Time Remaining..." until the pace is known: some seconds
    // into the load, a part of its work done, and the time at which it would
    // end at the pace since its first second about the same for a second.
    // Then the time left at that pace, followed smoothly from call to call;
    // 0 seconds only once nothing remains.
    std::string Text(int64_t done, int64_t total, int64_t nowTicks);

private:
    struct Point {
        int64_t at = 0;
        int64_t done = 0;
    };
    std::string Said() const;

    const int64_t start_;
    // The work done at the end of the warm-up: the pace is taken from there.
    std::optional<Point> base_;
    // The time left shown last, and when; none while the pace is not known.
    std::optional<double> left_;
    int64_t leftAt_ = 0;
    // An end of the load foreseen a while ago, to compare with the one now.
    std::optional<double> anchorEnd_;
    int64_t anchorAt_ = 0;
};

class LoadProgress {
    struct File;

public:
    // The files of the load, in the order asked, and the bytes each counts
    // (its size; one for a file that cannot be looked at); the load starts
    // at `startTicks`.
    LoadProgress(const std::vector<FileRef>& files, const std::vector<int64_t>& bytes, int64_t startTicks);
    // The same, each file's size looked up here.
    LoadProgress(const std::vector<FileRef>& files, int64_t startTicks);
    ~LoadProgress();
    LoadProgress(const LoadProgress&) = delete;
    LoadProgress& operator=(const LoadProgress&) = delete;

    // One pass over files: what the workers and the merge write.
    class Pass {
    public:
        // The meter the reading of the pass's file j counts its bytes on.
        ReadMeter* Meter(size_t j);
        // The pass's file j is read, on its worker: its bytes count whole.
        // Not for a file held back for a later pass.
        void Read(size_t j);
        // The pass's file j is merged: the first line moves past it. A file
        // `heldBack` for a later pass is not done with: its work counts there.
        void Merged(size_t j, bool heldBack);

    private:
        friend class LoadProgress;
        File& At(size_t j) const;
        LoadProgress* owner_ = nullptr;
        std::vector<size_t> files_;      // the load's files, in the pass's order
        std::atomic<size_t> merged_{0};  // files of the pass merged so far
        std::string word_;               // starts the first line
        std::string of_;                 // " of N" and the suffix that end it
        size_t named_ = 0;               // files the box has named so far
    };

    // A pass begins over the load's files at `files` (indexes into the list
    // the load was made with): the first line is `word` + the file's number
    // in the pass + " of " + `shownCount` + `suffix`. The pass lives as long
    // as this object (a task that read its files may still hold a meter).
    Pass& BeginPass(std::vector<size_t> files, const std::string& word, int64_t shownCount,
                    const std::string& suffix, int64_t nowTicks);
    // Every file is done with: the work after them begins, and the first
    // line is `line1` until Finish, the second empty.
    void BeginAfterFiles(const std::string& line1, int64_t nowTicks);
    // `permille` of the work after the files is done (never less than before).
    void AfterFilesDone(int permille);
    // The load is done: the first line is `line1`, the bar full.
    void Finish(const std::string& line1, int64_t nowTicks);

    // The state the box is first shown with; polls give what follows it.
    ProgressInfo First(int64_t nowTicks);
    // What the box is to show, in order, each only when it differs from the
    // one before: a state for each file the first line moved to since the
    // last poll (up to the last file of a pass that ended), the state each
    // BeginAfterFiles and Finish set, then what the box shows now.
    std::vector<ProgressInfo> Poll(int64_t nowTicks);

private:
    // The bar's units done now: never all of them before Finish. Costs the
    // files being read now, not every file of the load: a poll comes every
    // few files of a folder of small ones.
    int64_t DoneWork();
    // Under `countMutex_`: file `f` is read to its end, or merged.
    void CountRead(File& f);
    void CountMerged(File& f);
    // The state naming the live pass's file at `position`, or the stage's.
    ProgressInfo Describe(size_t position, int64_t done, int64_t nowTicks);
    // Names the files of the live pass up to the first not merged (to its
    // last one with `all`), a state each, or gives the state that names the
    // file named last, with the bar and time of now.
    void NameFiles(std::vector<ProgressInfo>& out, int64_t nowTicks, bool all);
    void EndLivePass(int64_t nowTicks);

    std::unique_ptr<File[]> files_;
    int64_t total_ = 0;               // the bar's units
    int64_t afterWork_ = 0;           // those of the work after the files
    std::atomic<int> afterDone_{0};   // per mille of it done

    // The files' share of the bar, kept as they change: the whole work of
    // the files read or merged, plus what the meters of the files being read
    // say. A file held back for a later pass keeps what its meter said then.
    std::mutex countMutex_;
    int64_t counted_ = 0;
    std::vector<size_t> reading_;     // files whose meter was handed out, until read

    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<Pass>> passes_;
    Pass* live_ = nullptr;            // the pass read now; null: `stage_` is shown
    std::string stage_;               // the first line after the files
    bool finished_ = false;
    std::vector<ProgressInfo> pending_;  // states to show that were not polled yet
    std::optional<ProgressInfo> last_;   // the state given last
    TimeLeftEstimate estimate_;
};

}  // namespace qv::app
