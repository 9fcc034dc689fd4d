#include "base/CompactString.h"
#include "base/HeldBlock.h"
#include "base/LiveObjects.h"
#include "text/TextHash.h"

#include <algorithm>
#include <array>
#include <deque>
#include <atomic>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <tuple>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define QV_BOX_BLOCKS_POISON 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QV_BOX_BLOCKS_POISON 1
#endif
#endif
#ifdef QV_BOX_BLOCKS_POISON
#include <sanitizer/asan_interface.h>
#endif

namespace qv {

namespace {

using compact_detail::gInternSegments;
using compact_detail::InternSlot;
using compact_detail::kInternFirstBits;

// Worker threads intern at the same time while files load in parallel: the
// store is split by hash so they rarely wait for one another. Each shard
// keeps its texts in a deque, where a text stays at one address for good (the
// number table points there), and finds them through an open-addressed table
// of numbers, each beside half its text's hash: a lookup hashes the text
// once, and compares bytes only where that half agrees. Eight bytes a slot:
// a trace that names a device per call puts tens of thousands of texts here,
// and the table's place grows with them.
struct Store {
    static constexpr size_t kShards = 64;
    struct Entry {
        uint32_t check = 0;  // HashCheck of the text's hash; also where it is put
        uint32_t id = 0;     // 0: a free slot (the empty text is never stored here)
    };
    struct Shard {
        std::mutex mutex;
        std::deque<std::string> texts;
        std::vector<Entry> table;  // a power of two long, at most half full

        // The number of `v`, or 0. Every number here has its text in the
        // number table: it is published before the shard's lock is let go.
        uint32_t Find(std::string_view v, uint32_t check) const {
            if (table.empty()) return 0;
            const size_t mask = table.size() - 1;
            for (size_t i = check & mask;; i = (i + 1) & mask) {
                const Entry e = table[i];
                if (e.id == 0) return 0;
                if (e.check == check && SameText(compact_detail::InternedText(e.id), v)) return e.id;
            }
        }
        // Room for one more text, made before anything of it is stored.
        void MakeRoom() {
            if ((texts.size() + 1) * 2 <= table.size()) return;
            std::vector<Entry> grown(std::max<size_t>(64, table.size() * 2));
            const size_t mask = grown.size() - 1;
            for (const Entry& e : table) {
                if (e.id == 0) continue;
                size_t i = e.check & mask;
                while (grown[i].id != 0) i = (i + 1) & mask;
                grown[i] = e;
            }
            table.swap(grown);
        }
        void Put(const Entry& entry) {
            const size_t mask = table.size() - 1;
            size_t i = entry.check & mask;
            while (table[i].id != 0) i = (i + 1) & mask;
            table[i] = entry;
        }
    };
    std::array<Shard, kShards> shards;
    std::atomic<uint64_t> nextId{1};  // 0 is the empty text
};

Store& TheStore() {
    // Never destroyed: messages still alive while statics are torn down may
    // name texts in it.
    static Store* store = new Store;
    return *store;
}

// The number table's slot for `id`. Threads drawing numbers of a segment not
// yet made race to make it, and the losers drop theirs; only the thread that
// drew `id` writes its slot.
InternSlot& SlotFor(uint64_t id) {
    const uint64_t x = id + (uint64_t(1) << kInternFirstBits);
    const unsigned top = unsigned(std::bit_width(x)) - 1;
    std::atomic<InternSlot*>& segment = gInternSegments[top - kInternFirstBits];
    InternSlot* slots = segment.load(std::memory_order_acquire);
    if (!slots) {
        auto made = std::make_unique<InternSlot[]>(size_t(1) << top);
        if (segment.compare_exchange_strong(slots, made.get(), std::memory_order_acq_rel,
                                            std::memory_order_acquire))
            slots = made.release();
    }
    return slots[x - (uint64_t(1) << top)];
}

// The same few texts (a file's name and path, a node, an address, a method)
// come again and again from one reader: a small per-thread table of recent
// answers spares the lock and the map. Texts in the store never move, change
// or go, so a remembered answer stays right.
//
// A place keeps a short text itself rather than its address in the store:
// the store's copies lie scattered over the heap, and a trace read at speed
// has pushed them out of the cache, so following the address would stall
// on nearly every lookup.
struct RecentText {
    static constexpr size_t kInPlace = 24;
    uint32_t id = 0;
    uint32_t key = 0;  // KeyOf the text; 0: unused (the empty text never comes here)
    char place[kInPlace] = {};  // the text when it fits, else its store copy's address

    // The text's length (as far as 16 bits go) above 16 bits of its hash
    // the place's index does not use: one compare passes over nearly every
    // other text.
    static uint32_t KeyOf(std::string_view v, uint64_t h) {
        return uint32_t(std::min<size_t>(v.size(), 0xFFFF)) << 16 | uint32_t(h >> 48);
    }
    bool Holds(std::string_view v, uint32_t k) const {
        if (key != k) return false;
        if (v.size() <= kInPlace) return SameText(std::string_view(place, v.size()), v);
        const std::string* text;
        std::memcpy(&text, place, sizeof text);
        return SameText(*text, v);
    }
    void Remember(uint32_t number, const std::string& text, uint32_t k) {
        id = number;
        key = k;
        if (text.size() <= kInPlace) {
            std::memcpy(place, text.data(), text.size());
        } else {
            const std::string* at = &text;
            std::memcpy(place, &at, sizeof at);
        }
    }
};
// Four places for each hash, the one found last in front and the one found
// longest ago dropped for a newcomer. Texts come back in cycles (the
// gateways and addresses a generated trace goes round, a thousand and more
// between two uses of one), and one place per hash lost a third of them to
// a neighbour before they came again, each of them then taking the lock.
struct alignas(64) RecentSet {
    std::array<RecentText, 4> way;
};
using RecentTexts = std::array<RecentSet, 1024>;
// Made at a thread's first intern and freed with the thread: 128 KB that a
// thread which interns nothing (one that sorts, paints or waits) would
// otherwise have zeroed and kept resident from its start, as every thread
// of the process does with its static thread-local storage.
// The pointer the lookups read is a plain one (no guard on every read); its
// owner frees the table at the thread's end.
constinit thread_local RecentTexts* t_recentTexts = nullptr;
// Set once a table of the thread has gone at its end: whatever interns or
// boxes after that (another thread-local's destructor) goes without it.
constinit thread_local bool t_recentGone = false;

// Owns a table of one thread that `reach` points at once made.
template <class Table>
class ThreadTable {
public:
    explicit ThreadTable(Table*& reach) : reach_(reach) {}
    ~ThreadTable() {
        reach_ = nullptr;
        t_recentGone = true;
    }
    ThreadTable(const ThreadTable&) = delete;
    ThreadTable& operator=(const ThreadTable&) = delete;
    Table& Make() {
        table_ = std::make_unique<Table>();
        reach_ = table_.get();
        return *table_;
    }

private:
    Table*& reach_;
    std::unique_ptr<Table> table_;
};
thread_local ThreadTable<RecentTexts> t_recentTextsOwner(t_recentTexts);

[[gnu::noinline]] RecentTexts& MakeRecentTexts() { return t_recentTextsOwner.Make(); }

uint32_t HashCheck(uint64_t h) { return uint32_t(h >> 32); }

// Out of line, so the remembered answer's path stays short.
[[gnu::noinline]] uint32_t InternSlow(std::string_view v, uint64_t h, RecentText& slot) {
    Store& store = TheStore();
    Store::Shard& shard = store.shards[(h >> 7) % Store::kShards];
    uint32_t id;
    const std::string* text;
    {
        std::lock_guard<std::mutex> lock(shard.mutex);
        if (const uint32_t found = shard.Find(v, HashCheck(h))) {
            id = found;
            text = &compact_detail::InternedText(found);
        } else {
            const uint64_t drawn = store.nextId.fetch_add(1, std::memory_order_relaxed);
            // Four thousand million distinct texts would take hundreds of
            // gigabytes first; refuse rather than hand out a number twice.
            if (drawn > UINT32_MAX) throw std::length_error("interned text store is full");
            // Whatever may fail comes before the text is findable: a number
            // in the table always has its text in the number table.
            InternSlot& published = SlotFor(drawn);
            shard.MakeRoom();
            text = &shard.texts.emplace_back(v);
            id = uint32_t(drawn);
            shard.Put(Store::Entry{HashCheck(h), id});
            published.store(text, std::memory_order_release);
        }
    }
    slot.Remember(id, *text, RecentText::KeyOf(v, h));
    return id;
}

}  // namespace

uint32_t InternedString::InternId(std::string_view v) {
    if (v.empty()) return 0;
    const uint64_t h = TextHash(v);
    if (!t_recentTexts && t_recentGone) {
        RecentText unkept;
        return InternSlow(v, h, unkept);
    }
    RecentTexts& recent = t_recentTexts ? *t_recentTexts : MakeRecentTexts();
    std::array<RecentText, 4>& way = recent[h % recent.size()].way;
    const uint32_t key = RecentText::KeyOf(v, h);
    if (way[0].Holds(v, key)) return way[0].id;
    size_t i = 1;
    while (i < way.size() && !way[i].Holds(v, key)) ++i;
    // Found or not, the text goes in front; for a newcomer, the last place
    // comes round to the front, to be overwritten.
    const bool found = i < way.size();
    const size_t from = found ? i : way.size() - 1;
    const RecentText front = way[from];
    for (size_t j = from; j > 0; --j) way[j] = way[j - 1];
    way[0] = front;
    return found ? way[0].id : InternSlow(v, h, way[0]);
}

namespace {

constinit live_detail::ShardedCount g_liveBoxes;

// Boxes made in blocks (see base/HeldBlock.h): a load boxes a text or two
// for most of its messages. A box takes as many bytes as its text needs and
// knows where in the block it starts, which finds the block without a
// pointer of its own. A text too long to be worth a place in a block (a
// decoded message, a line kept whole) gets memory of its own.
using BoxNode = BoxedString::Node;
constexpr size_t kBoxAlign = alignof(BoxNode);
constexpr size_t kBoxHeaderBytes = (sizeof(HeldBlock) + kBoxAlign - 1) & ~(kBoxAlign - 1);
constexpr size_t kBoxRoom = HeldBlock::kBytes - kBoxHeaderBytes;
// The longest text made in a block: a longer one would leave much of a
// block's tail unused when it does not fit.
constexpr size_t kLongestInBlock = 1024;
// The place of a box with memory of its own.
constexpr uint32_t kOwnMemory = UINT32_MAX;

// The bytes of a box holding `size` characters and their NUL.
constexpr size_t BoxBytes(size_t size) { return (sizeof(BoxNode) + size + 1 + kBoxAlign - 1) & ~(kBoxAlign - 1); }

struct BoxCursor {
    HeldBlock* block = nullptr;
    uint32_t next = 0;  // the byte the next box starts at
    uint32_t made = 0;  // boxes made in the block
};
constinit thread_local BoxCursor t_boxCursor{};

char* BoxRoom(HeldBlock* b) { return reinterpret_cast<char*>(b) + kBoxHeaderBytes; }
HeldBlock* BlockOf(BoxNode* n) {
    return reinterpret_cast<HeldBlock*>(reinterpret_cast<char*>(n) - kBoxHeaderBytes - size_t(n->place));
}

void GiveUpBoxBlock(BoxCursor& c) noexcept {
    HeldBlock* b = c.block;
    const int64_t made = int64_t(c.made);
    c = BoxCursor{};
    if (b) b->GiveUp(made);
}

// Gives the thread's block up when the thread ends. Its own object, touched
// when a block is started: the cursor stays free of a destructor, so that
// reading it costs no guard on every box.
struct BoxThreadEnd {
    bool armed = false;
    ~BoxThreadEnd() { GiveUpBoxBlock(t_boxCursor); }
};
thread_local BoxThreadEnd t_boxThreadEnd;

[[gnu::noinline]] void StartBoxBlock(BoxCursor& c) {
    t_boxThreadEnd.armed = true;
    HeldBlock* b = HeldBlock::Start(nullptr);
#ifdef QV_BOX_BLOCKS_POISON
    // Places not yet made, or let go, read as the heap's freed memory would.
    ASAN_POISON_MEMORY_REGION(BoxRoom(b), kBoxRoom);
#endif
    GiveUpBoxBlock(c);
    c.block = b;
}

// A box holding `text`, with `refs` references.
BoxNode* MakeBox(uint32_t refs, std::string_view text) {
    if (text.size() >= UINT32_MAX) throw std::length_error("boxed text too long");
    const size_t bytes = BoxBytes(text.size());
    void* at;
    uint32_t place;
    if (text.size() > kLongestInBlock) [[unlikely]] {
        at = std::malloc(bytes);
        if (!at) throw std::bad_alloc();
        place = kOwnMemory;
    } else {
        BoxCursor& c = t_boxCursor;
        if (!c.block || kBoxRoom - c.next < bytes) [[unlikely]]
            StartBoxBlock(c);
        at = BoxRoom(c.block) + c.next;
        place = c.next;
#ifdef QV_BOX_BLOCKS_POISON
        ASAN_UNPOISON_MEMORY_REGION(at, bytes);
#endif
        c.next += uint32_t(bytes);
        ++c.made;
    }
    auto* n = new (at) BoxNode{{refs}, place, uint32_t(text.size())};
    if (!text.empty()) std::memcpy(n->Text(), text.data(), text.size());
    n->Text()[text.size()] = '\0';
    g_liveBoxes.Add(1);
    return n;
}

void DropBox(BoxNode* n) noexcept {
    g_liveBoxes.Add(-1);
    if (n->place == kOwnMemory) {
        n->~BoxNode();
        std::free(n);
        return;
    }
    HeldBlock* b = BlockOf(n);
#ifdef QV_BOX_BLOCKS_POISON
    const size_t bytes = BoxBytes(n->size);
#endif
    n->~BoxNode();
#ifdef QV_BOX_BLOCKS_POISON
    ASAN_POISON_MEMORY_REGION(n, bytes);
#endif
    b->Release();
}

// The longest text the table below shares: room for the longest Call-ID or
// GUID a trace writes.
constexpr size_t kLongestShared = 256;

// The boxes this thread made last, one reference held by each slot. Direct
// mapped by hash: a new text takes its slot's place. Each slot keeps its
// text's hash beside the box, and a box pushed out is let go a few boxes
// later: most texts looked up here are new (a Call-ID seen for the first
// time), and a box made thousands of boxes ago is out of the cache, so
// reading or releasing it at once would stall on every miss.
struct RecentBoxes {
    static constexpr size_t kSlots = 4096;
    // Deep enough that a box's line has arrived by the time it is let go.
    static constexpr size_t kPending = 16;
    struct Slot {
        BoxedString::Node* node = nullptr;
        uint64_t hash = 0;
    };
    std::array<Slot, kSlots> slots{};
    std::array<BoxedString::Node*, kPending> pending{};
    size_t next = 0;

    // Takes over the slot's reference to `n`, dropping it a few calls on.
    void LetGoLater(BoxedString::Node* n) noexcept {
        if (!n) return;
        __builtin_prefetch(n, 1);
        BoxedString::Node*& due = pending[next];
        next = (next + 1) % kPending;
        LetGo(due);
        due = n;
    }
    static void LetGo(BoxedString::Node* n) noexcept {
        if (n && n->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) DropBox(n);
    }
    void Clear() noexcept {
        for (Slot& s : slots) {
            LetGo(s.node);
            s = {};
        }
        for (BoxedString::Node*& n : pending) {
            LetGo(n);
            n = nullptr;
        }
    }
    ~RecentBoxes() { Clear(); }
};

// Made at the thread's first box and let go with the thread (see RecentTexts).
constinit thread_local RecentBoxes* t_recentBoxes = nullptr;
thread_local ThreadTable<RecentBoxes> t_recentBoxesOwner(t_recentBoxes);

// Null once the thread's end has let them go.
RecentBoxes* ThisThreadsRecentBoxes() {
    if (!t_recentBoxes && !t_recentGone) t_recentBoxesOwner.Make();
    return t_recentBoxes;
}

}  // namespace

BoxedString::Node* BoxedString::Box(std::string_view v, const uint64_t* hash) {
    if (v.empty()) return nullptr;
    auto make = [&](uint32_t refs) { return MakeBox(refs, v); };
    // Identifiers are short. A long text (a decoded message, a line kept
    // whole) belongs to one message: looking it up would only cost its hash,
    // and remembering it would keep it, large, after its message has gone.
    if (v.size() > kLongestShared) return make(1);
    RecentBoxes* recentBoxes = ThisThreadsRecentBoxes();
    if (!recentBoxes) return make(1);
    RecentBoxes& recent = *recentBoxes;
    const uint64_t h = hash ? *hash : TextHash(v);
    RecentBoxes::Slot& slot = recent.slots[h % RecentBoxes::kSlots];
    if (slot.node && slot.hash == h && SameText(std::string_view(slot.node->Text(), slot.node->size), v)) {
        Acquire(slot.node);
        return slot.node;
    }
    Node* n = make(2);
    recent.LetGoLater(slot.node);
    slot = {n, h};
    return n;
}

void BoxedString::ForgetRecent() noexcept {
    if (t_recentBoxes) t_recentBoxes->Clear();
}

std::string_view BoxedString::FillOnce(std::string_view v) const {
    if (Get()) return str();
    if (v.empty()) return str();
    Node* made = MakeBox(1, v);
    Node* expected = nullptr;
    if (p_.compare_exchange_strong(expected, made, std::memory_order_acq_rel, std::memory_order_acquire))
        return std::string_view(made->Text(), made->size);
    Free(made);
    return std::string_view(expected->Text(), expected->size);
}

void BoxedString::Free(Node* n) noexcept { DropBox(n); }

size_t BoxedString::LiveBoxes() { return size_t(std::max<int64_t>(g_liveBoxes.Load(), 0)); }

size_t InternedString::StoreSize() {
    size_t n = 0;
    for (Store::Shard& s : TheStore().shards) {
        std::lock_guard<std::mutex> lock(s.mutex);
        n += s.texts.size();
    }
    return n;
}

}  // namespace qv
