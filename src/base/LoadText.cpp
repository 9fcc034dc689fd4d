#include "base/LoadText.h"

#include "base/LiveObjects.h"
#include "text/TextHash.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <ostream>
#include <stdexcept>

namespace qv {

namespace load_text_detail {
constinit std::atomic<BlockSlot*> gPages[kPages]{};
}  // namespace load_text_detail

namespace {

using load_text_detail::Block;
using load_text_detail::BlockSlot;
using load_text_detail::gPages;
using load_text_detail::kBlockBits;
using load_text_detail::kPageBits;
using load_text_detail::kSlotBits;
constexpr uint32_t kSlots = 1u << kSlotBits;
// A table's first chunk of text bytes, and the size later ones double up
// to: most tables (a small file's, a test's) hold a few texts, a big
// trace's range hundreds of thousands. A folder of small files keeps a
// table a file, each with its first chunk.
constexpr size_t kFirstChunk = 512;
constexpr size_t kLastChunk = size_t(256) << 10;
// A block counts its texts' bytes in 32 bits.
constexpr size_t kLongestText = size_t(1) << 30;

std::atomic<size_t> gLiveTables{0};
// Every reading thread adds to it at each new text: in a shard of its own,
// as one counter would hand its cache line from core to core a few million
// times a load.
constinit live_detail::ShardedCount gLiveTexts;

// The places of the directory, given out and taken back under one lock: a
// table takes a place per 64 texts, so the lock is rare.
struct Places {
    std::mutex mutex;
    std::vector<uint32_t> free;
    uint32_t next = 1;  // place 0 is never given: number 0 is the empty text
};
Places& ThePlaces() {
    static Places* places = new Places;  // never destroyed: tables may outlive statics
    return *places;
}

BlockSlot& SlotOf(uint32_t block) {
    return gPages[block >> kPageBits].load(std::memory_order_acquire)[block & ((1u << kPageBits) - 1)];
}

// A place for `texts` in the directory.
uint32_t TakePlace(const Block* texts) {
    Places& p = ThePlaces();
    std::lock_guard<std::mutex> lock(p.mutex);
    uint32_t block;
    if (!p.free.empty()) {
        block = p.free.back();
        p.free.pop_back();
    } else {
        // Four thousand million texts would take a hundred gigabytes first.
        if (p.next >= (1u << kBlockBits)) throw std::length_error("per-load text directory is full");
        block = p.next++;
        std::atomic<BlockSlot*>& page = gPages[block >> kPageBits];
        if (!page.load(std::memory_order_relaxed)) page.store(new BlockSlot[size_t(1) << kPageBits]{}, std::memory_order_release);
    }
    SlotOf(block).store(texts, std::memory_order_release);
    return block;
}

void GivePlaceBack(uint32_t block) noexcept {
    Places& p = ThePlaces();
    std::lock_guard<std::mutex> lock(p.mutex);
    SlotOf(block).store(nullptr, std::memory_order_release);
    try {
        p.free.push_back(block);
    } catch (...) {
        // Without room to note it the place stays unused: a few bytes lost.
    }
}

uint32_t HashCheck(uint64_t h) { return uint32_t(h >> 32) | 1u; }

// The table of everything assigned outside a LoadTextScope, and its lock:
// any thread may assign there.
struct ProcessTable {
    std::mutex mutex;
    LoadTexts texts;
};
ProcessTable& TheProcessTable() {
    static ProcessTable* table = new ProcessTable;  // never destroyed, as the intern store
    return *table;
}

thread_local std::shared_ptr<LoadTexts> tCurrent;

}  // namespace

LoadTexts::~LoadTexts() {
    for (uint32_t place : blocks_) {
        const Block* block = SlotOf(place).load(std::memory_order_relaxed);
        GivePlaceBack(place);
        delete block;
    }
    for (char* chunk : chunks_) ::operator delete(chunk);
    gLiveTexts.Add(-int64_t(count_));
    gLiveTables.fetch_sub(1, std::memory_order_relaxed);
}

LoadTexts::LoadTexts() { gLiveTables.fetch_add(1, std::memory_order_relaxed); }

void LoadTexts::StartBlock(const char* bytes) {
    // Room first, so that the push below cannot fail after the place was taken.
    if (blocks_.size() == blocks_.capacity()) blocks_.reserve(blocks_.size() * 2 + 8);
    auto block = std::make_unique<Block>();
    block->bytes = bytes;
    fillingBlock_ = TakePlace(block.get());
    blocks_.push_back(fillingBlock_);
    filling_ = block.release();
    used_ = 0;
}

uint32_t LoadTexts::Append(std::string_view v) {
    const size_t n = v.size();
    if (n > kLongestText) throw std::length_error("per-load text too long");
    // A block's texts lie in one chunk: a new chunk starts a new block.
    bool newChunk = false;
    if (n > left_) {
        if (chunks_.size() == chunks_.capacity()) chunks_.reserve(chunks_.size() * 2 + 8);
        chunkBytes_ = chunkBytes_ == 0 ? kFirstChunk : std::min(chunkBytes_ * 2, kLastChunk);
        const size_t size = std::max(chunkBytes_, n);
        free_ = static_cast<char*>(::operator new(size));
        chunks_.push_back(free_);
        left_ = size;
        newChunk = true;
    }
    if (used_ == kSlots || newChunk) {
        try {
            StartBlock(free_);
        } catch (...) {
            // The filling block lies in another chunk: the next text must
            // start a chunk, and with it a block, of its own.
            left_ = 0;
            throw;
        }
    }
    std::memcpy(free_, v.data(), n);
    free_ += n;
    left_ -= n;
    filling_->ends[used_] = uint32_t(free_ - filling_->bytes);
    ++count_;
    gLiveTexts.Add(1);
    return (fillingBlock_ << kSlotBits) | used_++;
}

void LoadTexts::Grow() {
    std::vector<Entry> grown(std::max<size_t>(256, index_.size() * 2));
    const size_t mask = grown.size() - 1;
    for (const Entry& e : index_) {
        if (e.id == 0) continue;
        size_t i = e.check & mask;
        while (grown[i].id != 0) i = (i + 1) & mask;
        grown[i] = e;
    }
    index_.swap(grown);
}

uint32_t LoadTexts::Add(std::string_view v) {
    if (v.empty()) return 0;
    if ((indexed_ + 1) * 2 > index_.size()) Grow();
    const uint32_t check = HashCheck(TextHash(v));
    const size_t mask = index_.size() - 1;
    size_t i = check & mask;
    for (; index_[i].id != 0; i = (i + 1) & mask) {
        const Entry e = index_[i];
        if (e.check == check && std::string_view(load_text_detail::Text(e.id)) == v) return e.id;
    }
    const uint32_t id = Append(v);
    index_[i] = Entry{check, id};
    ++indexed_;
    return id;
}

void LoadTexts::Seal() {
    std::vector<Entry>().swap(index_);
    indexed_ = 0;
}

size_t LoadTexts::LiveTables() { return gLiveTables.load(std::memory_order_relaxed); }
size_t LoadTexts::LiveTexts() { return size_t(gLiveTexts.Load()); }

LoadTextScope::LoadTextScope(std::shared_ptr<LoadTexts> texts) : previous_(std::move(tCurrent)) {
    tCurrent = std::move(texts);
}

LoadTextScope::~LoadTextScope() { tCurrent = std::move(previous_); }

const std::shared_ptr<LoadTexts>& LoadTextScope::Current() { return tCurrent; }

std::ostream& operator<<(std::ostream& out, const LoadText& t) { return out << t.str(); }

uint32_t LoadText::Put(std::string_view v) {
    if (v.empty()) return 0;
    if (LoadTexts* t = tCurrent.get()) return t->Add(v);
    ProcessTable& p = TheProcessTable();
    std::lock_guard<std::mutex> lock(p.mutex);
    return p.texts.Add(v);
}

}  // namespace qv
