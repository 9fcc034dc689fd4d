// Messages made in large blocks.
//
// A load makes an object for every signalling message of a trace: close to a
// million on a large one. Made one by one with make_shared, each is a trip
// through the C library's allocator (with its header and rounding on top),
// placed wherever the heap has room among the strings and records made beside
// it, which the passes after the load then walk in scattered order. Made
// here, a message is a bump of a pointer in a block that the making thread
// fills message after message, so the messages of a file lie side by side.
//
// A block lives while any message in it does. Each message keeps a pointer to
// its block just in front of its shared-pointer header, and the block counts
// its messages atomically: lists, windows and the background releaser drop
// messages on other threads than the one that made them. The thread filling a
// block holds it too, until the block is full or the thread ends; a block is
// never filled again once given up, so the memory of a load's messages goes
// back when the last of them goes.
//
// Blocks are plain malloc allocations below the size the C library would map
// on its own, so they come from the thread's heap and follow its tuning (see
// base/HeapTuning.h) like every other allocation of a load.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>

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

struct Block {
    std::atomic<int64_t> refs;
};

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
void Free(Block* b) noexcept;

inline void* Allocate(size_t bytes) {
    const size_t need = sizeof(Block*) + ((bytes + kAlign - 1) & ~(kAlign - 1));
    Cursor& c = tCursor;
    if (size_t(c.end - c.next) < need) return AllocateSlow(bytes);
    char* at = c.next;
    c.next = at + need;
    ++c.made;
    *reinterpret_cast<Block**>(at) = c.block;
    return at + sizeof(Block*);
}

inline void Release(void* p) noexcept {
    Block* b = reinterpret_cast<Block**>(p)[-1];
    if (b->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) Free(b);
}

// Stateless, so that it costs a shared pointer's header nothing.
template <class T>
struct Allocator {
    using value_type = T;
    Allocator() noexcept = default;
    template <class U>
    Allocator(const Allocator<U>&) noexcept {}
    T* allocate(size_t n) {
        static_assert(alignof(T) <= kAlign, "a block hands out pointer-aligned memory only");
        static_assert(sizeof(T) <= kMaxObjectBytes, "made in a block, a large object would waste much of it");
        // A shared pointer asks for exactly one of its header-and-object.
        if (n != 1) throw std::bad_alloc();
        return static_cast<T*>(Allocate(sizeof(T)));
    }
    void deallocate(T* p, size_t n) noexcept {
#ifdef QV_MESSAGE_BLOCKS_POISON
        // The block outlives the message: without this a sanitizer build
        // would see nothing wrong in a read of a message already gone.
        ASAN_POISON_MEMORY_REGION(p, n * sizeof(T));
#endif
        Release(p);
    }
    template <class U>
    bool operator==(const Allocator<U>&) const noexcept {
        return true;
    }
};

}  // namespace message_blocks

// Blocks alive now, for reports and tests.
size_t LiveMessageBlocks();

// Gives up the block this thread fills: its memory then goes as soon as its
// last message does. A thread does so on its own when it ends.
void ReleaseThreadMessageBlock() noexcept;

// How every decoded message is made (see above).
template <class T, class... Args>
std::shared_ptr<T> MakeMessage(Args&&... args) {
    return std::allocate_shared<T>(message_blocks::Allocator<T>(), std::forward<Args>(args)...);
}

}  // namespace qv
