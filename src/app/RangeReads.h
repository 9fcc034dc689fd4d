// The work queue of a load's reading: the files, and the ranges of the big
// files that are read in ranges, read on the load's worker pool, each into
// a context of its own, and merged in file order (the ranges of a file in
// their order) on the thread that asked, so that the result is exactly that
// of reading the files one after another, each from its start to its end.
//
// A file is first recognised (and, when big, its ranges planned) by the
// worker that takes it. Its ranges then go to the front of the queue: first
// a quick walk over each (its lines counted, the order of its lines checked),
// then the reading of each, which starts once every walk of the file is done
// and so knows the number of the range's first line. Ranges whose lines do
// not keep their order are not read: the file is read whole instead, as a
// file read forward is. State a reader carries from entry to entry goes from
// range to range at the merge; a range that would have read differently
// with it is read again there, in order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "base/WorkerPool.h"
#include "parsers/FileRanges.h"
#include "parsers/FileRef.h"
#include "parsers/LoadContext.h"

namespace qv::app {

// One file as the worker that took it left it.
struct FileRead {
    std::unique_ptr<LoadContext> ctx;  // null: not even a context could be made
    std::optional<int64_t> kind;       // nullopt: the file failed
    bool deferred = false;             // held back for a later reading
    // More than one: the file was recognised and its ranges planned; `ctx`
    // holds the rows written up to there, and the ranges are still to read.
    std::vector<qv::FileRange> ranges;
};

struct OrderedReadCalls {
    // Recognises and reads file i (on a worker thread); never throws.
    std::function<FileRead(size_t)> read;
    // On the calling thread: before the merge waits for file i; each context
    // in order (a file's own, then its ranges'); after file i's last context.
    std::function<void(size_t)> starting;
    std::function<void(LoadContext&)> merge;
    // Takes a file's context once it is merged (null: it goes at once, here).
    std::function<void(std::unique_ptr<LoadContext>)> done;
    std::function<void(size_t, std::optional<int64_t>, bool)> merged;
};

// Reads `files` on the pool's workers and merges them in order on this
// thread; returns once every file is merged and every reading task has
// ended. A step that throws (a call of `calls` on this thread, the merge's
// own work, or a task's outside the reading of a file) stops the reading:
// nothing more is taken, and once the tasks have ended the exception goes on
// to the caller, with the files merged before it kept.
void ReadInOrder(WorkerPool& pool, const std::vector<FileRef>& files, const OrderedReadCalls& calls);

// Tests make a step of the ordered reading fail: the hook is called with the
// file's and the range's index before a range is read (on a worker,
// `merging` false) and before it is merged (`merging` true); what it throws
// stops the reading as a failure there would. Null takes it away; set while
// nothing is read.
using RangeStepHook = std::function<void(bool merging, size_t file, size_t range)>;
void SetRangeStepHookForTesting(RangeStepHook hook);

// Reads one range of a file planned in ranges into `ctx`, which takes the
// settings (protocols, preferences, year, calling environment, the file's
// listed size) of `settings`; or, with `whole`, the whole file after all.
// A failure is noted in `ctx` as for a file, and `failed` is set; only a
// note that cannot be made (out of memory) throws. A range that could not be
// opened or read to its end (the file got shorter, a read failed) has failed
// too: the file ends there at the merge, as a forward reading ends there.
void ReadRangeInto(LoadContext& ctx, const LoadContext& settings, const FileRef& file, int64_t kind,
                   const qv::FileRange& range, bool whole, const qv::RangeCarry* before,
                   std::unique_ptr<qv::RangeCarry>& carry, bool& failed);

// Lets go of the indexes that found the texts of `ctx`'s tables again, once
// nothing more is added to them: where the context was read, so that the
// merge need not free them on its one thread.
void SealTexts(LoadContext& ctx);

// Ranges read since the program started, and of those read again at the
// merge with what came before them: tests check that their files took the
// way they mean to test.
struct RangeCounts {
    uint64_t read = 0;
    uint64_t readAgain = 0;
};
RangeCounts RangeCountsSoFar();

}  // namespace qv::app
