#include "app/ValueFeed.h"

#include <atomic>
#include <functional>
#include <system_error>

#include "base/CompactString.h"
#include "base/HeapTuning.h"

namespace qv::app {

namespace {

// Loads of fewer messages than this take their values without handing the
// heap's freed pages back first.
constexpr size_t kMessagesWorthReturningPages = 16384;

}  // namespace

// What a result's lists are filled into once the sets have taken its load.
// It knows nothing of the feed, so whoever lets go of it last frees only the
// lists.
struct ValueSetFeed::Slot {
    FilterValueLists lists;
    std::atomic<bool> ready{false};  // `lists` is final
};

class ValueSetFeed::Values : public FilterValues::Source {
public:
    Values(std::shared_ptr<ValueSetFeed> feed, uint64_t number, std::shared_ptr<Slot> slot)
        : feed_(std::move(feed)), number_(number), slot_(std::move(slot)) {}
    const FilterValueLists& Lists() const override {
        if (!Ready()) feed_->TakeThrough(number_, true);
        return slot_->lists;
    }
    void Prepare() const override {
        if (!Ready()) feed_->TakeThrough(number_, false);
    }
    bool Ready() const override { return slot_->ready.load(std::memory_order_acquire); }

private:
    std::shared_ptr<ValueSetFeed> feed_;
    uint64_t number_;
    std::shared_ptr<Slot> slot_;
};

FilterValueLists ValueSetFeed::Snapshot() const {
    auto share = [](const std::shared_ptr<StringList>& s) { return s ? s->Share() : SharedTexts(); };
    FilterValueLists v;
    v.deviceIp = share(sets_.deviceIp);
    v.callRef = share(sets_.callRef);
    v.callId = share(sets_.callId);
    v.sessionId = share(sets_.sessionId);
    v.fromTag = share(sets_.fromTag);
    v.tcpHandle = share(sets_.tcpHandle);
    v.messageName = share(sets_.messageName);
    v.nodeId = share(sets_.nodeId);
    return v;
}

FilterValues ValueSetFeed::Queue(ReadOrder&& order) {
    auto slot = std::make_shared<Slot>();
    std::unique_lock<std::mutex> lock(mutex_);
    if (!order.Empty()) queue_.push_back(Batch{.order = std::move(order), .number = ++queuedCount_});
    const uint64_t number = queuedCount_;
    if (number == takenCount_) {
        // Nothing is queued, so nothing is being taken: the sets stand still.
        slot->lists = Snapshot();
        slot->ready.store(true, std::memory_order_release);
    } else {
        waiting_.emplace_back(number, slot);
    }
    lock.unlock();
    return FilterValues(std::make_shared<Values>(shared_from_this(), number, std::move(slot)));
}

void ValueSetFeed::TakeAllLater() {
    uint64_t number;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        number = queuedCount_;
    }
    TakeThrough(number, false);
}

void ValueSetFeed::TakeAll() {
    uint64_t number;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        number = queuedCount_;
    }
    TakeThrough(number, true);
}

size_t ValueSetFeed::Pending() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return size_t(queuedCount_ - takenCount_);
}

void ValueSetFeed::TakeThrough(uint64_t number, bool wait) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (takenCount_ >= number) return;
    if (number > wanted_) wanted_ = number;
    if (wait) {
        // Here, not behind whatever the pool's threads are busy with: a
        // window waits for these lists.
        while (takenCount_ < number) {
            if (taking_) {
                taken_.wait(lock);
                continue;
            }
            TakeNext(lock);
        }
        return;
    }
    if (draining_) return;
    draining_ = true;
    lock.unlock();
    pool_.Post([weak = weak_from_this()] {
        if (auto feed = weak.lock()) feed->Drain();
    });
}

void ValueSetFeed::Drain() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (takenCount_ < wanted_ && !queue_.empty()) {
        if (taking_) {
            taken_.wait(lock);
            continue;
        }
        TakeNext(lock);
    }
    draining_ = false;
}

void ValueSetFeed::TakeNext(std::unique_lock<std::mutex>& lock) {
    Batch batch = std::move(queue_.front());
    queue_.pop_front();
    taking_ = true;
    lock.unlock();
    // A load frees much of what its reading threads made (each file's and
    // part's containers, once merged) in those threads' heap arenas, which
    // nothing allocates from until the next load; the sets grow in this
    // thread's arena, in fresh pages. Handed back first, that memory keeps
    // the sets out of the process's peak. A small load frees too little to
    // be worth the walk over the heap; a heap in large pages would have them
    // split (see base/HeapTuning.h).
    const bool handBack = batch.order.Size() >= kMessagesWorthReturningPages && !qv::HeapInLargePages();
    if (handBack) qv::ReturnFreedHeapPagesNow();
    try {
        // The order's blocks go as they are taken, in the reading threads'
        // heaps too: handed back as they go, while the sets grow.
        batch.order.HandOver(sets_, handBack ? std::function<void()>(qv::ReturnFreedHeapPagesNow) : nullptr);
    } catch (...) {
        // Memory ran out: the sets keep what they took of this load, and
        // the next loads are taken all the same.
    }
    const uint64_t number = batch.number;
    // What kept the load's messages alive may be the last holder of a
    // replaced trace: let go here, off the lock, before anyone is told.
    batch = Batch();
    // The pool's thread lives on: the boxes it remembered for sharing would
    // otherwise outlive the trace whose texts they hold.
    qv::BoxedString::ForgetRecent();
    lock.lock();
    for (auto it = waiting_.begin(); it != waiting_.end();) {
        if (it->first != number) {
            ++it;
            continue;
        }
        // A result nobody holds any more needs no lists.
        if (it->second.use_count() > 1) {
            try {
                it->second->lists = Snapshot();
            } catch (...) {
                // Its lists stay empty rather than never come.
            }
            it->second->ready.store(true, std::memory_order_release);
        }
        it = waiting_.erase(it);
    }
    takenCount_ = number;
    taking_ = false;
    taken_.notify_all();
}

}  // namespace qv::app
