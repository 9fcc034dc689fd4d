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
// The share the open scope names (see MessageBlockShare), if any.
constinit thread_local MessageBlockShare* tShare = nullptr;

void GiveUp(Cursor& c) noexcept {
    Block* b = c.block;
    const int64_t made = c.made;
    c = Cursor{};
    if (b) b->GiveUp(made);
}

// The thread leaves the block it fills: parked on the open scope's share, or
// given up.
void Leave(Cursor& c) noexcept {
    if (tShare)
        tShare->Park(c);
    else
        GiveUp(c);
}

// The block keeps what the thread's scope names, before the scope's messages
// are made in it.
void KeepScope(Block* b) {
    b->Keep(LoadTextScope::Current());
    b->Keep(tKeepAlso);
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
    const size_t need = (bytes + kAlign - 1) & ~(kAlign - 1);
    GiveUp(c);  // full
    // A scope's first message goes on in a block an earlier task of its
    // share parked, if there is one.
    if (tShare) {
        Cursor parked = tShare->Take();
        if (parked.block && size_t(parked.end - parked.next) >= need) {
            try {
                KeepScope(parked.block);
            } catch (...) {
                GiveUp(parked);  // its messages keep it while they live
                throw;
            }
            c = parked;
            return Allocate(bytes);
        }
        GiveUp(parked);
    }
    Block* b = Block::Start(&gLiveBlocks, &Forget);
    try {
        std::atomic_ref<Block*>(*Place(b, false)).store(b, std::memory_order_release);
    } catch (...) {
        b->GiveUp(0);  // never in the directory
        throw;
    }
    try {
        KeepScope(b);
    } catch (...) {
        b->GiveUp(0);  // nothing made in it yet
        throw;
    }
    c.block = b;
    c.next = reinterpret_cast<char*>(b) + kHeaderBytes;
    c.end = reinterpret_cast<char*>(b) + Block::kBytes;
    return Allocate(bytes);
}

}  // namespace message_blocks

size_t LiveMessageBlocks() { return message_blocks::gLiveBlocks.load(std::memory_order_relaxed); }

void ReleaseThreadMessageBlock() noexcept { message_blocks::GiveUp(message_blocks::tCursor); }

MessageBlockShare::~MessageBlockShare() {
    for (message_blocks::Cursor& c : parked_) message_blocks::GiveUp(c);
}

void MessageBlockShare::Park(message_blocks::Cursor& c) noexcept {
    if (c.block && size_t(c.end - c.next) >= kLeastRoom) {
        try {
            std::lock_guard<std::mutex> lock(mutex_);
            parked_.push_back(c);
            c = message_blocks::Cursor{};
            return;
        } catch (...) {
            // No room to note it: given up below, as a block not shared is.
        }
    }
    message_blocks::GiveUp(c);
}

message_blocks::Cursor MessageBlockShare::Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (parked_.empty()) return {};
    const message_blocks::Cursor c = parked_.back();
    parked_.pop_back();
    return c;
}

HeapScope::HeapScope(std::shared_ptr<LoadTexts> texts, std::shared_ptr<const void> keep,
                     std::shared_ptr<MessageBlockShare> share)
    : texts_((message_blocks::Leave(message_blocks::tCursor), std::move(texts))),
      previousKeep_(std::move(message_blocks::tKeepAlso)),
      share_(std::move(share)),
      previousShare_(message_blocks::tShare) {
    message_blocks::tKeepAlso = std::move(keep);
    message_blocks::tShare = share_.get();
}

HeapScope::~HeapScope() {
    message_blocks::Leave(message_blocks::tCursor);
    message_blocks::tKeepAlso = std::move(previousKeep_);
    message_blocks::tShare = previousShare_;
}

const std::shared_ptr<const void>& HeapScope::Keep() { return message_blocks::tKeepAlso; }

}  // namespace qv
