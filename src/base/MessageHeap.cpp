#include "base/MessageHeap.h"

#include <cstdlib>
#include <new>
#include <utility>

namespace qv {
namespace message_blocks {

std::atomic<directory::Leaf*> directory::gTop[size_t(1) << directory::kTopBits]{};

namespace {

// The first allocation of a block starts here, pointer-aligned.
constexpr size_t kHeaderBytes = (sizeof(Block) + kAlign - 1) & ~(kAlign - 1);

std::atomic<size_t> gLiveBlocks{0};

// The directory's place for the block starting at `b`; made when first
// needed unless `find`, else null when it was never made.
Block** Place(const Block* b, bool find) {
    using namespace directory;
    const uintptr_t stretch = reinterpret_cast<uintptr_t>(b) >> kStretchBits;
    const uintptr_t top = stretch >> kLeafBits;
    const bool covered = top < (uintptr_t(1) << kTopBits);
    if (!covered && find) return nullptr;
    if (!covered) throw std::bad_alloc();  // past the addresses the directory covers
    Leaf* leaf = gTop[top].load(std::memory_order_acquire);
    if (!leaf && find) return nullptr;
    if (!leaf) {
        // Zeroed by the system as its pages are first touched: a leaf spans
        // 4 GiB of addresses, of which a load uses a few stretches.
        auto* made = static_cast<Leaf*>(std::calloc(1, sizeof(Leaf)));
        if (!made) throw std::bad_alloc();
        if (gTop[top].compare_exchange_strong(leaf, made, std::memory_order_acq_rel, std::memory_order_acquire))
            leaf = made;
        else
            std::free(made);  // another thread's leaf won
    }
    return &(*leaf)[stretch & ((uintptr_t(1) << kLeafBits) - 1)];
}

void Forget(const HeldBlock* b) noexcept {
    if (Block** place = Place(b, true)) std::atomic_ref<Block*>(*place).store(nullptr, std::memory_order_release);
}

thread_local std::shared_ptr<const void> tKeepAlso;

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
    Block* b = Block::Start(&gLiveBlocks, &Forget);
    try {
        std::atomic_ref<Block*>(*Place(b, false)).store(b, std::memory_order_release);
    } catch (...) {
        b->GiveUp(0);  // never in the directory
        throw;
    }
    const std::shared_ptr<LoadTexts>& texts = LoadTextScope::Current();
    if (texts && tKeepAlso)
        b->Keep(std::make_shared<std::pair<std::shared_ptr<const void>, std::shared_ptr<const void>>>(texts, tKeepAlso));
    else if (texts)
        b->Keep(texts);
    else if (tKeepAlso)
        b->Keep(tKeepAlso);
    c.block = b;
    c.next = reinterpret_cast<char*>(b) + kHeaderBytes;
    c.end = reinterpret_cast<char*>(b) + Block::kBytes;
    return Allocate(bytes);
}

}  // namespace message_blocks

size_t LiveMessageBlocks() { return message_blocks::gLiveBlocks.load(std::memory_order_relaxed); }

void ReleaseThreadMessageBlock() noexcept { message_blocks::GiveUp(message_blocks::tCursor); }

HeapScope::HeapScope(std::shared_ptr<LoadTexts> texts, std::shared_ptr<const void> keep)
    : texts_((ReleaseThreadMessageBlock(), std::move(texts))), previousKeep_(std::move(message_blocks::tKeepAlso)) {
    message_blocks::tKeepAlso = std::move(keep);
}

HeapScope::~HeapScope() {
    ReleaseThreadMessageBlock();
    message_blocks::tKeepAlso = std::move(previousKeep_);
}

const std::shared_ptr<const void>& HeapScope::Keep() { return message_blocks::tKeepAlso; }

}  // namespace qv
