#include "base/LoadText.h"

#include "base/TextHash.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <stdexcept>

namespace qv {

namespace load_text_detail {
constinit std::atomic<BlockSlot*> gPages[kPages]{};
}  // namespace load_text_detail

namespace {

using load_text_detail::BlockSlot;
using load_text_detail::gPages;
using load_text_detail::kBlockBits;
using load_text_detail::kPageBits;
using load_text_detail::kSlotBits;
constexpr uint32_t kSlots = 1u << kSlotBits;

std::atomic<size_t> gLiveTables{0};
std::atomic<size_t> gLiveTexts{0};

// The places of the directory, given out and taken back under one lock: a
// table takes a place per 256 texts, so the lock is rare.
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
uint32_t TakePlace(const std::string* texts) {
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
    for (size_t b = 0; b < blocks_.size(); ++b) {
        auto* texts = const_cast<std::string*>(SlotOf(blocks_[b]).load(std::memory_order_relaxed));
        // Every block but the last is full; the last holds `used_` texts.
        const uint32_t made = b + 1 == blocks_.size() ? used_ : kSlots;
        for (uint32_t i = 0; i < made; ++i) texts[i].~basic_string();
        GivePlaceBack(blocks_[b]);
        ::operator delete(texts);
    }
    gLiveTexts.fetch_sub(count_, std::memory_order_relaxed);
    gLiveTables.fetch_sub(1, std::memory_order_relaxed);
}

LoadTexts::LoadTexts() { gLiveTables.fetch_add(1, std::memory_order_relaxed); }

uint32_t LoadTexts::Append(std::string_view v) {
    if (used_ == kSlots) {
        blocks_.reserve(blocks_.size() + 1);
        auto* texts = static_cast<std::string*>(::operator new(sizeof(std::string) * kSlots));
        try {
            fillingBlock_ = TakePlace(texts);
        } catch (...) {
            ::operator delete(texts);
            throw;
        }
        blocks_.push_back(fillingBlock_);
        filling_ = texts;
        used_ = 0;
    }
    new (filling_ + used_) std::string(v);
    ++count_;
    gLiveTexts.fetch_add(1, std::memory_order_relaxed);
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
size_t LoadTexts::LiveTexts() { return gLiveTexts.load(std::memory_order_relaxed); }

LoadTextScope::LoadTextScope(std::shared_ptr<LoadTexts> texts) : previous_(std::move(tCurrent)) {
    tCurrent = std::move(texts);
}

LoadTextScope::~LoadTextScope() { tCurrent = std::move(previous_); }

const std::shared_ptr<LoadTexts>& LoadTextScope::Current() { return tCurrent; }

uint32_t LoadText::Put(std::string_view v) {
    if (v.empty()) return 0;
    if (LoadTexts* t = tCurrent.get()) return t->Add(v);
    ProcessTable& p = TheProcessTable();
    std::lock_guard<std::mutex> lock(p.mutex);
    return p.texts.Add(v);
}

}  // namespace qv
