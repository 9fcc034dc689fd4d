#include "model/MessageBlocks.h"

#include <cstdlib>

namespace qv {
namespace message_blocks {
namespace {

// Under the C library's 128 KiB threshold for mapping an allocation on its
// own: a mapped block would come in fresh 4 KB pages, each first touch paid
// for, where the thread's heap grows in large pages. A block still holds a few
// hundred messages, and the tail a thread leaves unfilled is small.
constexpr size_t kBlockBytes = size_t(120) << 10;
// The filling thread's own hold on its block, large enough that the
// messages dropped before the block is given up can never bring it to zero.
constexpr int64_t kFillerHold = int64_t(1) << 48;
// The first allocation of a block starts here, pointer-aligned.
constexpr size_t kHeaderBytes = (sizeof(Block) + kAlign - 1) & ~(kAlign - 1);

std::atomic<size_t> gLiveBlocks{0};

Block* NewBlock() {
    void* raw = std::malloc(kBlockBytes);
    if (!raw) throw std::bad_alloc();
    auto* b = new (raw) Block;
    b->refs.store(kFillerHold, std::memory_order_relaxed);
    gLiveBlocks.fetch_add(1, std::memory_order_relaxed);
    return b;
}

void GiveUp(Cursor& c) noexcept {
    Block* b = c.block;
    const int64_t settle = kFillerHold - c.made;
    c = Cursor{};
    if (b && b->refs.fetch_sub(settle, std::memory_order_acq_rel) == settle) Free(b);
}

// Gives the thread's block up when the thread ends. Its own object, touched
// when a block is started: the cursor must stay free of a destructor to be
// read without the guard code a thread-local with one costs on every use.
struct ThreadEnd {
    bool armed = false;
    ~ThreadEnd() { GiveUp(tCursor); }
};
thread_local ThreadEnd tThreadEnd;

}  // namespace

void* AllocateSlow(size_t bytes) {
    tThreadEnd.armed = true;
    Cursor& c = tCursor;
    GiveUp(c);
    Block* b = NewBlock();
    c.block = b;
    c.next = reinterpret_cast<char*>(b) + kHeaderBytes;
    c.end = reinterpret_cast<char*>(b) + kBlockBytes;
    return Allocate(bytes);
}

void Free(Block* b) noexcept {
    b->~Block();
    std::free(b);
    gLiveBlocks.fetch_sub(1, std::memory_order_relaxed);
}

}  // namespace message_blocks

size_t LiveMessageBlocks() { return message_blocks::gLiveBlocks.load(std::memory_order_relaxed); }

void ReleaseThreadMessageBlock() noexcept { message_blocks::GiveUp(message_blocks::tCursor); }

}  // namespace qv
