#include "model/MessageBlocks.h"
#include "model/MessageKeep.h"

#include <utility>

namespace qv {
namespace message_blocks {
namespace {

// The first allocation of a block starts here, pointer-aligned.
constexpr size_t kHeaderBytes = (sizeof(Block) + kAlign - 1) & ~(kAlign - 1);

std::atomic<size_t> gLiveBlocks{0};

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
    Block* b = Block::Start(&gLiveBlocks);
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

MessageKeepScope::MessageKeepScope(std::shared_ptr<const void> keep) : previous_(std::move(message_blocks::tKeepAlso)) {
    ReleaseThreadMessageBlock();
    message_blocks::tKeepAlso = std::move(keep);
}

MessageKeepScope::~MessageKeepScope() {
    ReleaseThreadMessageBlock();
    message_blocks::tKeepAlso = std::move(previous_);
}

const std::shared_ptr<const void>& MessageKeepScope::Current() { return message_blocks::tKeepAlso; }

}  // namespace qv
