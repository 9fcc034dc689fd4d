/*
 * Builds a block by placement new in malloc'd memory, and takes both steps back by hand once its
 * last reference goes.
 */
#include "base/HeldBlock.h"

#include <cstdlib>
#include <new>

namespace qv {

HeldBlock* HeldBlock::Start(std::atomic<size_t>* live, void (*gone)(const HeldBlock*) noexcept) {
    void* raw = std::malloc(kBytes);
    if (!raw) throw std::bad_alloc();
    auto* b = new (raw) HeldBlock;
    b->live_ = live;
    b->gone_ = gone;
    if (live) live->fetch_add(1, std::memory_order_relaxed);
    return b;
}

void HeldBlock::Free() noexcept {
    // Copied out first, since the count is lowered after the block's memory is gone.
    std::atomic<size_t>* live = live_;
    if (gone_) gone_(this);
    this->~HeldBlock();
    std::free(this);
    if (live) live->fetch_sub(1, std::memory_order_relaxed);
}

}  // namespace qv
