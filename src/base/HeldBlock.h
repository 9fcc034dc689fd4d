// A block of small objects that one thread fills and that lives while any
// object in it does.
//
// A load makes close to a million small objects (messages, the boxes of
// their texts). Made one by one, each is a trip through the C library's
// allocator on the way in and again on the way out; made in a block, it is
// the next place in the block the thread fills. An object goes on whatever
// thread lets go of it last (lists, windows, the background releaser), so
// the block counts its objects atomically. The filling thread holds the block
// too, counting what it makes there without atomics, and settles both at
// once when it gives the block up (full, or the thread ends); a block is
// never filled again once given up, so it goes back to the heap with the last
// of its objects.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace qv {

struct HeldBlock {
    // Under the C library's 128 KiB threshold for mapping an allocation on
    // its own: a mapped block would cost two system calls and come in fresh
    // pages every time, where the thread's heap reuses what it has (in large
    // pages when asked, see base/HeapTuning.h). A block still holds hundreds
    // of objects, and the tail a thread leaves unfilled is small.
    static constexpr size_t kBytes = size_t(120) << 10;

    // A new block of kBytes, held by the calling thread; `live`, when given,
    // counts the blocks alive; `gone`, when given, is told just before the
    // block's memory goes back to the heap.
    static HeldBlock* Start(std::atomic<size_t>* live, void (*gone)(const HeldBlock*) noexcept = nullptr);
    // The filling thread lets go of its hold, having made `made` objects here.
    void GiveUp(int64_t made) noexcept {
        const int64_t settle = kFillerHold - made;
        if (refs.fetch_sub(settle, std::memory_order_acq_rel) == settle) Free();
    }
    // Something the block's objects need (their load's texts) lives as long
    // as the block. Set by the thread filling it before it makes the objects
    // that need it; a block handed on from one task to the next (see
    // base/MessageHeap.h) keeps what each of them named. Null adds nothing.
    void Keep(std::shared_ptr<const void> keep) {
        if (!keep) return;
        // The tasks sharing a block mostly name what the one before did.
        for (size_t i = keep_.size(), seen = 0; i > 0 && seen < 2; --i, ++seen)
            if (keep_[i - 1] == keep) return;
        keep_.push_back(std::move(keep));
    }
    // One object made here is gone.
    void Release() noexcept {
        if (refs.fetch_sub(1, std::memory_order_acq_rel) == 1) Free();
    }

private:
    // Large enough that the objects let go before the block is given up can
    // never bring the count to zero.
    static constexpr int64_t kFillerHold = int64_t(1) << 48;

    HeldBlock() = default;
    void Free() noexcept;

    std::atomic<int64_t> refs{kFillerHold};
    std::atomic<size_t>* live_ = nullptr;
    void (*gone_)(const HeldBlock*) noexcept = nullptr;
    std::vector<std::shared_ptr<const void>> keep_;
};

}  // namespace qv
