#include "model/MessageBlocks.h"

namespace qv {
namespace message_blocks {
namespace {

// The first allocation of a block starts here, pointer-aligned.
constexpr size_t kHeaderBytes = (sizeof(Block) + kAlign - 1) & ~(kAlign - 1);

std::atomic<size_t> gLiveBlocks{0};

void GiveUp(Cursor& c) noexcept {
    Block* b = c.block;
    const int64_t made = c.made;
    c = Cursor{};
    if (b) b->GiveUp(made);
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
    Block* b = Block::Start(&gLiveBlocks);
    c.block = b;
    c.next = reinterpret_cast<char*>(b) + kHeaderBytes;
    c.end = reinterpret_cast<char*>(b) + Block::kBytes;
    return Allocate(bytes);
}

}  // namespace message_blocks

size_t LiveMessageBlocks() { return message_blocks::gLiveBlocks.load(std::memory_order_relaxed); }

void ReleaseThreadMessageBlock() noexcept { message_blocks::GiveUp(message_blocks::tCursor); }

}  // namespace qv
