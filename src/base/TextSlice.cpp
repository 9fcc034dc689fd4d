#include "base/TextSlice.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

namespace qv {
namespace {

// Large enough that a block is made once per few thousand messages, small
// enough that the part a thread leaves unfilled when it stops costs little.
constexpr size_t kBlockBytes = size_t(1) << 20;
// A text this long gets a block of its own: it would waste most of a shared
// block's tail, and a single huge text should go when its message goes.
constexpr size_t kOwnBlockFrom = kBlockBytes / 16;

std::atomic<size_t> gLiveBlocks{0};
std::atomic<size_t> gLiveBytes{0};

TextSlice::Block* NewBlock(size_t capacity) {
    void* raw = std::malloc(sizeof(TextSlice::Block) + capacity);
    if (!raw) throw std::bad_alloc();
    auto* b = new (raw) TextSlice::Block;
    b->refs.store(1, std::memory_order_relaxed);
    b->capacity = uint32_t(capacity);
    gLiveBlocks.fetch_add(1, std::memory_order_relaxed);
    gLiveBytes.fetch_add(capacity, std::memory_order_relaxed);
    return b;
}

}  // namespace

// The block this thread is filling; it holds one reference of its own, given
// up when the block is full or the thread ends.
struct TextSliceWriter {
    TextSlice::Block* block = nullptr;
    size_t used = 0;
    ~TextSliceWriter() { Drop(); }
    void Drop() noexcept {
        TextSlice::Release(block);
        block = nullptr;
        used = 0;
    }
};

namespace {
thread_local TextSliceWriter tWriter;
}  // namespace

void TextSlice::Free(Block* b) noexcept {
    gLiveBlocks.fetch_sub(1, std::memory_order_relaxed);
    gLiveBytes.fetch_sub(b->capacity, std::memory_order_relaxed);
    b->~Block();
    std::free(b);
}

void TextSlice::Assign(std::string_view v) {
    if (v.empty()) {
        clear();
        return;
    }
    if (v.size() > std::numeric_limits<uint32_t>::max() - sizeof(Block))
        throw std::length_error("message text longer than 4 GB");
    Block* target;
    uint32_t at;
    if (v.size() >= kOwnBlockFrom) {
        target = NewBlock(v.size());  // its one reference is this slice's
        at = 0;
        std::memcpy(target->Bytes(), v.data(), v.size());
    } else {
        TextSliceWriter& w = tWriter;
        if (!w.block || w.used + v.size() > w.block->capacity) {
            w.Drop();
            w.block = NewBlock(kBlockBytes - sizeof(Block));
        }
        target = w.block;
        at = uint32_t(w.used);
        std::memcpy(target->Bytes() + at, v.data(), v.size());
        w.used += v.size();
        Acquire(target);
    }
    // `v` may lie in the old block: it is let go only after the copy.
    Release(block_);
    block_ = target;
    offset_ = at;
    size_ = uint32_t(v.size());
}

size_t TextSlice::LiveBlocks() { return gLiveBlocks.load(std::memory_order_relaxed); }
size_t TextSlice::LiveBlockBytes() { return gLiveBytes.load(std::memory_order_relaxed); }

}  // namespace qv
