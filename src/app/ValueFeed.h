// The value sets behind the filter editor's pick lists, fed after each load.
//
// The application's eight sets are made once, never replaced or emptied, and
// hold every value read since the program started, each text once, in the
// order it was first read. A load does not feed them while it reads (a big
// trace paid for that in time and peak memory, for lists that are wanted only
// when a window shows them): at its hand-off it queues its messages in
// reading order (qv::ReadOrder), and the sets take them later, load after
// load, in a task on the load's worker pool: when the result is handed to the
// windows, or at the latest when someone first asks for the result's lists
// (the filter editor shown, the alias window opened, a test or an export
// reading them), who then takes what is left itself.
//
// Only the thread taking a load writes the sets. A result's lists are
// snapshots (StringList::Share) of the sets taken when they held exactly the
// loads up to that result's, so a later load never shows in an earlier
// result; once made they never change, and the windows read them through
// FilterValues.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "app/LoadResult.h"
#include "base/WorkerPool.h"
#include "model/ReadOrder.h"
#include "model/ValueSets.h"

namespace qv::app {

class ValueSetFeed : public std::enable_shared_from_this<ValueSetFeed> {
public:
    // Feeds `sets` (the application's), in tasks on `pool`, which must
    // outlive the feed's tasks (a task holds no more than a weak reference
    // to the feed). Make it with std::make_shared.
    ValueSetFeed(MessageValueSets sets, WorkerPool& pool) : sets_(std::move(sets)), pool_(pool) {}
    // What is still queued is dropped.
    ~ValueSetFeed() = default;
    ValueSetFeed(const ValueSetFeed&) = delete;
    ValueSetFeed& operator=(const ValueSetFeed&) = delete;

    // Queues a load's messages (nothing when there are none) and returns the
    // lists of a result built now: the sets once they have taken everything
    // queued so far.
    FilterValues Queue(ReadOrder&& order);
    // Has the sets take everything queued, in a task of the pool, and
    // returns at once.
    void TakeAllLater();
    // Returns once the sets have taken everything queued: the application's
    // sets may then be read directly, until the next load is queued.
    void TakeAll();

    // Loads queued and not taken yet.
    size_t Pending() const;

private:
    class Values;
    struct Slot;
    struct Batch {
        ReadOrder order;
        uint64_t number = 0;
    };

    // Has the sets take the loads queued up to `number`: in a task of the
    // pool, or with `wait` here, returning once they have (a load a task is
    // taking meanwhile is waited for).
    void TakeThrough(uint64_t number, bool wait);
    // The pool's task: takes the loads wanted, one after another.
    void Drain();
    // Takes the first queued load into the sets and fills the waiting lists
    // of results built with it; `lock` is held on entry and on return, and
    // let go meanwhile.
    void TakeNext(std::unique_lock<std::mutex>& lock);
    // The sets as they stand (only while nobody takes a load).
    FilterValueLists Snapshot() const;

    MessageValueSets sets_;
    WorkerPool& pool_;
    mutable std::mutex mutex_;
    std::condition_variable taken_;  // `takenCount_` moved on
    std::deque<Batch> queue_;
    uint64_t queuedCount_ = 0;  // loads queued so far
    uint64_t takenCount_ = 0;   // of those, taken (in order)
    uint64_t wanted_ = 0;       // the tasks take up to this load
    bool taking_ = false;       // a load is being taken (the sets are being written)
    bool draining_ = false;     // a task of the pool is posted or running
    // Lists of results waiting for a load to be taken, by its number.
    std::vector<std::pair<uint64_t, std::shared_ptr<Slot>>> waiting_;
};

}  // namespace qv::app
