#include "app/RangeReads.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>

#include "app/ParserDispatch.h"
#include "base/Clock.h"
#include "base/TaskScope.h"
#include "base/WorkerPool.h"
#include "text/TraceFields.h"

namespace qv::app {
namespace {

std::atomic<uint64_t> rangesRead{0};
std::atomic<uint64_t> rangesReadAgain{0};

RangeStepHook& StepHook() {
    static RangeStepHook hook;
    return hook;
}

// Runs `read`, noting a failure in `ctx` as the reading of a whole file
// notes it. False when it failed.
template <class F>
bool Guarded(LoadContext& ctx, const FileRef& file, F&& read) {
    const std::string name = qv::ShownFileName(file);
    try {
        read();
        return true;
    } catch (const std::bad_alloc&) {
        ctx.Log(qv::DateTimeText() + " Error parsing file " + name + ": out of memory");
        ctx.NoteFileProblem(file.string(),
                            "there was not enough memory to read it; the messages found in it before that were kept",
                            true);
    } catch (const std::length_error&) {
        ctx.Log(qv::DateTimeText() + " Error parsing file " + name + ": too large");
        ctx.NoteFileProblem(file.string(),
                            "it is too large to hold in memory; the messages found in it before that were kept", true);
    } catch (const std::exception& e) {
        ctx.Log(qv::DateTimeText() + " Error parsing file " + name + ": " + e.what());
        ctx.NoteFileProblem(file.string(), std::string("reading stopped at an error (") + e.what() +
                                               "); the messages found in it before that were kept");
    } catch (...) {
        ctx.Log(qv::DateTimeText() + " Error parsing file " + name);
        ctx.NoteFileProblem(file.string(), "reading stopped at an error; the messages found in it before that were kept");
    }
    return false;
}

std::unique_ptr<LoadContext> SettingsOf(const LoadContext& from) {
    auto s = std::make_unique<LoadContext>();
    s->TakeSettingsOf(from);
    return s;
}

struct RangeSlot {
    qv::FileRange range;
    qv::RangeScan scan;
    std::unique_ptr<LoadContext> ctx;  // null: the range gave nothing to merge
    std::unique_ptr<qv::RangeCarry> carry;
    bool failed = false;
    bool ready = false;
};

struct FileSlot {
    FileRead read;
    bool ready = false;
    bool ended = false;  // the merge is done with the file's ranges
    std::unique_ptr<LoadContext> settings;  // what the file's ranges are read with
    int64_t kind = 0;
    std::vector<RangeSlot> ranges;
    size_t scansLeft = 0;
    bool inOrder = true;
    size_t merged = 0;  // ranges merged so far
};

struct Item {
    enum Kind { kFile, kScan, kRange };
    Kind kind = kFile;
    size_t file = 0;
    size_t range = 0;
};

class Reads {
public:
    Reads(WorkerPool& pool, const std::vector<FileRef>& files, const OrderedReadCalls& calls, size_t takers)
        : files_(files), calls_(calls), slots_(files.size()), takers_(std::max<size_t>(takers, 1)),
          ahead_(2 * takers_), filesAhead_(32 * takers_), refill_(8 * takers_), pumpEvery_(2 * takers_),
          pool_(pool), tasks_(pool) {
        for (size_t i = 0; i < files.size(); ++i) queue_.push_back({Item::kFile, i, 0});
    }

    // Has enough of the pool's tasks take what may be read now: at most one
    // a worker, and none while fewer than `least` items may be taken (a task
    // never waits for an item, so a thread of the pool is never held by a
    // reading that has nothing to do, and the lanes' joins and a capture's
    // parts get it).
    void Pump(size_t least = 1) {
        size_t start = 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stop_) return;
            // Only as far as needed: a folder queues an item a file, and
            // this runs after every item read and every file merged.
            size_t takeable = 0;
            for (const Item& i : queue_) {
                if (takeable >= least && taking_ + takeable >= takers_) break;
                if (Takeable(i)) ++takeable;
                else if (i.kind == Item::kFile) break;  // nor is any file after it
            }
            if (takeable < least || taking_ >= takers_) return;
            start = std::min(takeable, takers_ - taking_);
            taking_ += start;
            posted_ += start;
        }
        // Posted outside the lock: where the pool has no thread, a task runs here.
        for (size_t k = 0; k < start; ++k) tasks_.Post({}, [this] { Take(); });
    }

    // Waits for every task, whatever ended the reading.
    void Join() noexcept {
        try {
            tasks_.Wait();
        } catch (...) {
            // Take catches its own failures: nothing comes back here.
        }
    }

    // Ends the reading: the workers take nothing more (each finishes what
    // it holds), and the merge, at its next wait, throws `failure`.
    void Stop(std::exception_ptr failure) noexcept {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!failure_) failure_ = std::move(failure);
            stop_ = true;
        }
        ready_.notify_all();
    }

    void MergeAll() {
        size_t sincePump = 0;
        for (size_t i = 0; i < files_.size(); ++i) {
            calls_.starting(i);
            FileRead read;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                filesMerged_ = i;
                if (!slots_[i].ready) {
                    // The merge would wait: whatever may be read is taken now.
                    lock.unlock();
                    Pump();
                    sincePump = 0;
                    lock.lock();
                }
                Await(lock, [&] { return slots_[i].ready; });
                read = std::move(slots_[i].read);
            }
            if (read.ctx) calls_.merge(*read.ctx);
            // What the file alone needed goes now.
            if (read.ctx && calls_.done) calls_.done(std::move(read.ctx));
            read.ctx.reset();
            if (read.ranges.size() > 1) MergeRanges(i);
            calls_.merged(i, read.kind, read.deferred);
            // Files held back for being far ahead of the merge may be read
            // now: once there are enough of them to keep the workers that
            // start at it for a while. Woken for each file merged, a worker
            // read one small file and waited again, and a folder of such
            // files took longer on eight workers than on one.
            if (++sincePump >= pumpEvery_) {
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    filesMerged_ = i + 1;
                }
                Pump(refill_);
                sincePump = 0;
            }
        }
        std::lock_guard<std::mutex> lock(mutex_);
        filesMerged_ = files_.size();
    }

private:
    void ReadFile(size_t i) {
        FileRead read;
        try {
            read = calls_.read(i);
        } catch (...) {
            // Only a context that could not even be made gets here; the file
            // then yields nothing.
            read = FileRead{};
        }
        FileSlot& slot = slots_[i];
        const size_t n = read.ctx && read.kind ? read.ranges.size() : 0;
        if (n > 1) {
            try {
                slot.kind = *read.kind;
                slot.settings = SettingsOf(*read.ctx);
                slot.ranges.resize(n);
                for (size_t k = 0; k < n; ++k) slot.ranges[k].range = read.ranges[k];
            } catch (...) {
                read.ranges.clear();
                read.kind.reset();
            }
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (read.ranges.size() > 1) {
                slot.scansLeft = n;
                // The file's ranges come before the files after it: each walk
                // first, then each reading, in order.
                for (size_t k = n; k-- > 0;) queue_.push_front({Item::kRange, i, k});
                for (size_t k = n; k-- > 0;) queue_.push_front({Item::kScan, i, k});
            }
            slot.read = std::move(read);
            slot.ready = true;
        }
        ready_.notify_all();
        // The file's walks and ranges are there to take, on more tasks than this one.
        if (n > 1) Pump();
    }

    void Scan(size_t i, size_t k) {
        FileSlot& slot = slots_[i];
        qv::RangeScan scan;
        try {
            const ReaderRow* row = RangeRowFor(slot.kind);
            scan = qv::ScanRange(files_[i], slot.ranges[k].range, row ? row->rangeKey : nullptr);
        } catch (...) {
            scan.error = "the file could not be walked";
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            slot.ranges[k].scan = std::move(scan);
            if (--slot.scansLeft == 0) {
                std::vector<qv::RangeScan> scans;
                int64_t lines = 0;
                for (RangeSlot& r : slot.ranges) {
                    r.range.linesBefore = lines;
                    lines += r.scan.lines;
                    scans.push_back(r.scan);
                }
                slot.inOrder = qv::RangesInOrder(scans);
            }
        }
        ready_.notify_all();
    }

    void ReadRange(size_t i, size_t k) {
        FileSlot& slot = slots_[i];
        bool skip = false;
        {
            // Every walk of the file was taken before this reading: the wait is short.
            std::unique_lock<std::mutex> lock(mutex_);
            ready_.wait(lock, [&] { return stop_ || slot.scansLeft == 0; });
            if (stop_) return;
            // The merge ended the file before this range (it got shorter):
            // the range would be read for nothing.
            skip = slot.ended;
        }
        if (const RangeStepHook& hook = StepHook()) hook(false, i, k);
        RangeSlot& r = slot.ranges[k];
        std::unique_ptr<LoadContext> ctx;
        bool failed = false;
        std::unique_ptr<qv::RangeCarry> carry;
        if (!skip && (slot.inOrder || k == 0)) {
            try {
                ctx = std::make_unique<LoadContext>();
            } catch (...) {
                failed = true;
            }
            if (ctx) ReadRangeInto(*ctx, *slot.settings, files_[i], slot.kind, r.range, !slot.inOrder, nullptr,
                                   carry, failed);
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            r.ctx = std::move(ctx);
            r.carry = std::move(carry);
            r.failed = failed;
            r.ready = true;
        }
        ready_.notify_all();
    }

    // Merges the ranges of file i in order. A range that ended the file (it
    // got shorter, a read failed) is its last one merged.
    void MergeRanges(size_t i) {
        FileSlot& slot = slots_[i];
        const size_t n = slot.ranges.size();
        std::unique_ptr<qv::RangeCarry> before;
        for (size_t k = 0; k < n; ++k) {
            RangeSlot r;
            bool nextCut = false;  // the file ends inside the next range's first line
            {
                // The next range is looked at too: it may end the file in this one.
                std::unique_lock<std::mutex> lock(mutex_);
                Await(lock, [&] {
                    return slot.ranges[k].ready && (k + 1 == n || !slot.inOrder || slot.ranges[k + 1].ready);
                });
                RangeSlot& at = slot.ranges[k];
                r.range = at.range;
                r.ctx = std::move(at.ctx);
                r.carry = std::move(at.carry);
                r.failed = at.failed;
                nextCut = k + 1 < n && slot.inOrder && slot.ranges[k + 1].ctx &&
                          slot.ranges[k + 1].ctx->endedInFirstLine;
            }
            if (const RangeStepHook& hook = StepHook()) hook(true, i, k);
            if (!r.ctx && !r.failed) {
                // Not read: the file was read whole by its first range.
                Merged(slot, k + 1);
                continue;
            }
            bool again = !r.ctx || (r.carry && !r.carry->Holds(before.get()));
            if (nextCut && (!r.ctx || !r.failed)) {
                // The line the next range began with is cut short: it may no
                // longer begin an entry. This range is read on to the file's
                // end instead, as a forward reading reads the file.
                r.range.last = true;
                again = true;
            }
            if (again) {
                // What came before the range changes what it reads, or the
                // worker could not read it: read here, in order.
                if (!nextCut) ++rangesReadAgain;
                r.ctx.reset();
                r.carry.reset();
                r.ctx = std::make_unique<LoadContext>();
                ReadRangeInto(*r.ctx, *slot.settings, files_[i], slot.kind, r.range, false, before.get(), r.carry,
                              r.failed);
            }
            if (r.carry) before = r.carry->After(before.get(), *r.ctx);
            calls_.merge(*r.ctx);
            r.ctx.reset();
            // A range that stopped at an error ends the file there, as one reading does.
            if (r.failed || r.range.last) break;
            Merged(slot, k + 1);
        }
        // Whatever is left of the file is read, if at all, with nothing held back.
        {
            std::lock_guard<std::mutex> lock(mutex_);
            slot.ended = true;
        }
        Merged(slot, SIZE_MAX / 2);
    }

    void Merged(FileSlot& slot, size_t count) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            slot.merged = count;
        }
        ready_.notify_all();
        // Ranges held back for being far ahead of the merge may be read now.
        Pump();
    }

    // A range far ahead of the merge of its file, or a file far ahead of the
    // files merged, is left waiting: read, it would only hold its messages
    // and its own copies of the value sets and maps longer. A file is taken
    // only while it is fewer than filesAhead_ files past the one the merge is
    // at, so no more than that many files' contexts wait for the merge at
    // once. Eight workers read a folder of small files faster than one
    // thread merges it: without the bound nearly every file read ahead held
    // its context until the merge came to it, and a folder of 50,000
    // one-message files peaked at 313-386 MiB instead of 241-257 MiB, and
    // loaded no faster (one worker, which the merge keeps up with, peaks at
    // 234 MiB either way).
    // A walk may be taken at once.
    bool Takeable(const Item& i) const {
        if (i.kind == Item::kFile) return i.file < filesMerged_ + filesAhead_;
        return i.kind != Item::kRange || i.range < slots_[i.file].merged + ahead_;
    }

    // A task of the pool: reads the items that may be read now, one after
    // the other, but hands its place on to a task posted anew as soon as
    // other work waits for the pool. Between two readings the pool's threads
    // so take the parts the merge posts meanwhile (its maps and indexes grow
    // on the pool): a task that read item after item kept them waiting, the
    // merge fell behind, and the ranges read ahead of it held their messages
    // longer (about 10 MiB more at the peak of a 500 MB trace). What fails
    // here (memory, mostly) stops the reading: nothing more is taken, and
    // the merge ends with the failure.
    void Take() {
        bool counted = true;  // this task is still one of taking_
        try {
            // A pool that has no thread runs a posted task at once: there
            // the items are read here, one after the other.
            const bool here = pool_.StartedThreads() == 0;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                --posted_;
            }
            // Work of others waits for the pool: this task's own kind, posted
            // and not yet started, is not such work.
            auto othersWait = [&] {
                const size_t waiting = pool_.Waiting();
                std::lock_guard<std::mutex> lock(mutex_);
                return waiting > posted_;
            };
            for (bool again = true; again; again = here || !othersWait()) {
                Item it;
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    auto take = std::find_if(queue_.begin(), queue_.end(), [&](const Item& i) { return Takeable(i); });
                    if (stop_ || take == queue_.end()) {
                        --taking_;
                        return;
                    }
                    it = *take;
                    queue_.erase(take);
                }
                switch (it.kind) {
                    case Item::kFile: ReadFile(it.file); break;
                    case Item::kScan: Scan(it.file, it.range); break;
                    case Item::kRange: ReadRange(it.file, it.range); break;
                }
            }
            {
                std::lock_guard<std::mutex> lock(mutex_);
                --taking_;
                counted = false;
            }
            Pump();
        } catch (...) {
            if (counted) {
                std::lock_guard<std::mutex> lock(mutex_);
                --taking_;
            }
            Stop(std::current_exception());
        }
    }

    // Waits under `lock` until `done()`; a stopped reading ends the wait
    // with the failure that stopped it.
    template <class P>
    void Await(std::unique_lock<std::mutex>& lock, P done) {
        ready_.wait(lock, [&] { return stop_ || done(); });
        if (stop_) std::rethrow_exception(failure_ ? failure_ : std::make_exception_ptr(std::runtime_error("stopped")));
    }


    const std::vector<FileRef>& files_;
    const OrderedReadCalls& calls_;
    std::vector<FileSlot> slots_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Item> queue_;
    const size_t takers_;  // tasks taking items at once, at most
    size_t taking_ = 0;    // tasks posted and not ended
    size_t posted_ = 0;    // of those, the ones not started yet
    const size_t ahead_;   // ranges of a file read or being read beyond those merged, at most
    // Files read or being read beyond the one the merge is at, at most (see
    // Takeable): enough that the merge seldom waits for a small file.
    const size_t filesAhead_;
    // Files that may be read before the merge has workers take them, and
    // the files merged between two looks at whether there are so many.
    const size_t refill_;
    const size_t pumpEvery_;
    size_t filesMerged_ = 0;  // files the merge is done with
    bool stop_ = false;           // the reading failed: nothing more is taken
    std::exception_ptr failure_;  // what stopped it
    WorkerPool& pool_;
    TaskGroup tasks_;             // last: its end waits for the tasks that use the rest
};

}  // namespace

void ReadRangeInto(LoadContext& ctx, const LoadContext& settings, const FileRef& file, int64_t kind,
                   const qv::FileRange& range, bool whole, const qv::RangeCarry* before,
                   std::unique_ptr<qv::RangeCarry>& carry, bool& failed) {
    ctx.TakeSettingsOf(settings);
    TaskScope task(ctx.Task());
    if (!whole) ++rangesRead;
    failed = !Guarded(ctx, file, [&] {
        if (whole) ReadWholeAfterAll(ctx, file, kind);
        else ReadRange(ctx, file, kind, range, before, carry);
        // A range that noted a problem ended the file: the count is its to write.
        if (whole || range.last || ctx.ReadingEnded()) ctx.LogLinesProcessed();
    });
    // A note that ends the range's reading (the file could not be opened or
    // read on, or it got shorter) ends the file's: the ranges after this one
    // would name the file again, each its own way. A range read to its end
    // may note it all the same (the file changed, a line was too long).
    if (ctx.ReadingEnded()) failed = true;
    ctx.NoteReadOrder();
    SealTexts(ctx);
}

void SealTexts(LoadContext& ctx) {
    if (ctx.texts) ctx.texts->Seal();
    for (const auto& t : ctx.keptTexts)
        if (t) t->Seal();
}

RangeCounts RangeCountsSoFar() { return {rangesRead.load(), rangesReadAgain.load()}; }

void ReadInOrder(WorkerPool& pool, const std::vector<FileRef>& files, const OrderedReadCalls& calls) {
    Reads reads(pool, files, calls, pool.Workers());
    struct Joiner {
        Reads& reads;
        ~Joiner() { reads.Join(); }
    } joiner{reads};
    reads.Pump();
    try {
        reads.MergeAll();
    } catch (...) {
        // The tasks take nothing more; they finish what they hold and are
        // waited for on the way out, before the caller hears of the failure.
        reads.Stop(std::current_exception());
        throw;
    }
}

void SetRangeStepHookForTesting(RangeStepHook hook) { StepHook() = std::move(hook); }

}  // namespace qv::app
