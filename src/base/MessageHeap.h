// The blocks messages are made in, and what each block keeps.
//
// A load makes an object for every signalling message of a trace: close to a
// million on a large one. Made one by one with make_shared, each is a trip
// through the C library's allocator (with its header and rounding on top),
// placed wherever the heap has room among the strings and records made beside
// it, which the passes after the load then walk in scattered order. Made in a
// block, a message is a bump of a pointer in a block that the making thread
// fills message after message, so the messages of a file lie side by side.
//
// A block lives while any message in it does (see base/HeldBlock.h). A
// message going finds its block from its own address in a directory of the
// blocks alive (a pointer in front of every message would cost 8 bytes on
// each of them). A block keeps what the thread's heap scope named when the
// block was started: the table of per-call texts (base/LoadText.h) the thread
// fills, and for copies of another load's messages that load's tables, so
// the texts of a message last as long as the message. The model makes the
// messages themselves (model/MessageBlocks.h); the blocks know nothing of them.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "base/HeldBlock.h"
#include "base/LoadText.h"

#if defined(__SANITIZE_ADDRESS__)
#define QV_MESSAGE_BLOCKS_POISON 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QV_MESSAGE_BLOCKS_POISON 1
#endif
#endif
#ifdef QV_MESSAGE_BLOCKS_POISON
#include <sanitizer/asan_interface.h>
#endif

namespace qv {
namespace message_blocks {

using Block = HeldBlock;

// The block this thread fills: the free room left in it and how many
// allocations it has handed out (the filling thread counts them without
// atomics and settles with the block when it gives the block up).
struct Cursor {
    char* next = nullptr;
    char* end = nullptr;
    Block* block = nullptr;
    int64_t made = 0;
};

inline constinit thread_local Cursor tCursor{};

constexpr size_t kAlign = alignof(Block*);
// The largest object made in a block: more would leave much of a block's
// tail unused.
constexpr size_t kMaxObjectBytes = size_t(4) << 10;

// Starts a new block, giving up the full one, and allocates `bytes` there.
void* AllocateSlow(size_t bytes);

inline void* Allocate(size_t bytes) {
    const size_t need = (bytes + kAlign - 1) & ~(kAlign - 1);
    Cursor& c = tCursor;
    if (size_t(c.end - c.next) < need) return AllocateSlow(bytes);
    char* at = c.next;
    c.next = at + need;
    ++c.made;
    return at;
}

// The directory of live blocks: for each 64 KiB of the address space, the
// block that starts there, if any. A block is larger than that, so no two
// start in the same stretch, and the block holding an address starts in its
// stretch or in one of the two before it.
namespace directory {
inline constexpr unsigned kStretchBits = 16;
inline constexpr unsigned kLeafBits = 16;  // stretches per leaf: 4 GiB of addresses
inline constexpr unsigned kTopBits = 48 - kStretchBits - kLeafBits;
static_assert(Block::kBytes > (size_t(1) << kStretchBits) && Block::kBytes <= (size_t(2) << kStretchBits));
// A leaf's places are plain pointers read and written as atomics: a leaf
// comes from calloc, zeroed, and only the pages a load uses are touched.
using Leaf = Block*[size_t(1) << kLeafBits];
extern std::atomic<Leaf*> gTop[size_t(1) << kTopBits];

inline Block* At(uintptr_t stretch) {
    Leaf* leaf = gTop[stretch >> kLeafBits].load(std::memory_order_acquire);
    if (!leaf) return nullptr;
    return std::atomic_ref<Block*>((*leaf)[stretch & ((uintptr_t(1) << kLeafBits) - 1)]).load(std::memory_order_acquire);
}

inline Block* Find(const void* p) {
    const auto at = reinterpret_cast<uintptr_t>(p);
    const uintptr_t stretch = at >> kStretchBits;
    for (uintptr_t back = 0; back < 3 && back <= stretch; ++back) {
        Block* b = At(stretch - back);
        const auto start = reinterpret_cast<uintptr_t>(b);
        if (b && start <= at && at - start < Block::kBytes) return b;
    }
    return nullptr;
}
}  // namespace directory

inline void Release(void* p) noexcept {
    directory::Find(p)->Release();
}

// In a sanitizer build a message keeps its size in front of it, so that its
// bytes can be poisoned when it goes: the block outlives the message, and
// without this a read of a message already gone would pass unseen.
#ifdef QV_MESSAGE_BLOCKS_POISON
constexpr size_t kSizePrefix = kAlign;
#else
constexpr size_t kSizePrefix = 0;
#endif

}  // namespace message_blocks

// Blocks alive now, for reports and tests.
size_t LiveMessageBlocks();

// Blocks the tasks of one step hand on to each other. A task gives up its
// block when it ends, so that nothing it made is held by its thread after it;
// a load of a folder of small files would then hold a nearly empty block
// for every file (120 KiB for a file of one message). The tasks that read
// the files of one load name one share instead: a task ending parks its
// block here, and the next task of the share to make a message, on any
// thread, goes on filling it; the block then keeps the texts of every task
// that filled it. The blocks still parked are given up when the share goes,
// so the share lives no longer than the step (the load's readers) does.
class MessageBlockShare {
public:
    MessageBlockShare() = default;
    ~MessageBlockShare();
    MessageBlockShare(const MessageBlockShare&) = delete;
    MessageBlockShare& operator=(const MessageBlockShare&) = delete;

    // A block left with less room than this is not worth parking.
    static constexpr size_t kLeastRoom = message_blocks::kMaxObjectBytes;

    // Parks `c`'s block (or gives it up when nearly full) and empties `c`.
    void Park(message_blocks::Cursor& c) noexcept;
    // A parked block, taken off the share (an empty cursor when none is).
    message_blocks::Cursor Take();

private:
    std::mutex mutex_;
    std::vector<message_blocks::Cursor> parked_;
};

// Gives up the block this thread fills: its memory then goes as soon as its
// last message does. A thread does so on its own when it ends.
void ReleaseThreadMessageBlock() noexcept;

// What the blocks of messages this thread starts keep, for the scope's life:
// the texts its messages name go into `texts` (null: the process-wide
// table), and its blocks keep `texts` and `keep` (the tables that copies of
// another load's messages name). The thread's block is given up as the scope
// opens and as it closes, so no block holds messages of two scopes, unless
// the scopes name the same `share`: then the block is parked there and the
// next scope of the share goes on filling it. Scopes nest. A task of the
// worker pool runs inside one (see base/TaskScope.h).
class HeapScope {
public:
    HeapScope(std::shared_ptr<LoadTexts> texts, std::shared_ptr<const void> keep,
              std::shared_ptr<MessageBlockShare> share = nullptr);
    ~HeapScope();
    HeapScope(const HeapScope&) = delete;
    HeapScope& operator=(const HeapScope&) = delete;

    // What this thread's new blocks keep besides their table (null: nothing).
    static const std::shared_ptr<const void>& Keep();

private:
    LoadTextScope texts_;
    std::shared_ptr<const void> previousKeep_;
    std::shared_ptr<MessageBlockShare> share_;
    MessageBlockShare* previousShare_;
};

}  // namespace qv
