#include "base/CompactString.h"
#include "base/LiveObjects.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <tuple>
#include <unordered_map>

namespace qv {

namespace {

struct ViewHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

using compact_detail::gInternSegments;
using compact_detail::InternSlot;
using compact_detail::kInternFirstBits;

// Worker threads intern at the same time while files load in parallel: the
// store is split by hash so they rarely wait for one another. Node-based maps
// keep every text at one address for good; the number table points there.
struct Store {
    static constexpr size_t kShards = 64;
    struct Shard {
        std::mutex mutex;
        std::unordered_map<std::string, uint32_t, ViewHash, std::equal_to<>> texts;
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
struct RecentText {
    uint32_t check = 0;  // the hash's high half; the slot's place gives the low bits
    uint32_t id = 0;
    const std::string* text = nullptr;
};
// Large enough for the addresses of a busy trace (a thousand or more peers
// cycling through): a smaller table misses on most of them and every miss
// takes the lock and walks the map.
thread_local constinit std::array<RecentText, 4096> t_recentTexts{};

uint32_t HashCheck(size_t h) { return uint32_t(uint64_t(h) >> 32); }

// Out of line, so the remembered answer's path stays short.
[[gnu::noinline]] uint32_t InternSlow(std::string_view v, size_t h, RecentText& slot) {
    Store& store = TheStore();
    Store::Shard& shard = store.shards[(h >> 7) % Store::kShards];
    uint32_t id;
    const std::string* text;
    {
        std::lock_guard<std::mutex> lock(shard.mutex);
        auto it = shard.texts.find(v);
        if (it == shard.texts.end()) {
            const uint64_t drawn = store.nextId.fetch_add(1, std::memory_order_relaxed);
            // Four thousand million distinct texts would take hundreds of
            // gigabytes first; refuse rather than hand out a number twice.
            if (drawn > UINT32_MAX) throw std::length_error("interned text store is full");
            // Whatever may fail comes before the text is findable: a number
            // in the map always has its text in the table.
            InternSlot& published = SlotFor(drawn);
            it = shard.texts
                     .emplace(std::piecewise_construct, std::forward_as_tuple(v),
                              std::forward_as_tuple(uint32_t(drawn)))
                     .first;
            published.store(&it->first, std::memory_order_release);
        }
        id = it->second;
        text = &it->first;
    }
    slot = {HashCheck(h), id, text};
    return id;
}

}  // namespace

uint32_t InternedString::InternId(std::string_view v) {
    if (v.empty()) return 0;
    const size_t h = ViewHash{}(v);
    RecentText& slot = t_recentTexts[h % t_recentTexts.size()];
    if (slot.text && slot.check == HashCheck(h) && *slot.text == v) return slot.id;
    return InternSlow(v, h, slot);
}

namespace {

constinit live_detail::ShardedCount g_liveBoxes;

// The longest text the table below shares: room for the longest Call-ID or
// GUID a trace writes.
constexpr size_t kLongestShared = 256;

// The boxes this thread made last, one reference held by each slot. Direct
// mapped by hash: a new text takes its slot's place.
struct RecentBoxes {
    static constexpr size_t kSlots = 4096;
    std::array<BoxedString::Node*, kSlots> slots{};
    ~RecentBoxes() {
        for (BoxedString::Node*& n : slots) {
            if (n && n->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
                delete n;
                g_liveBoxes.Add(-1);
            }
            n = nullptr;
        }
    }
};

}  // namespace

BoxedString::Node* BoxedString::Box(std::string_view v, std::string* owned) {
    if (v.empty()) return nullptr;
    // A handed-over string is kept when it has no spare room to speak of.
    auto make = [&](uint32_t refs) {
        const bool take = owned && owned->capacity() - owned->size() < 16;
        Node* n = take ? new Node{{refs}, std::move(*owned)} : new Node{{refs}, std::string(v)};
        g_liveBoxes.Add(1);
        return n;
    };
    // Identifiers are short. A long text (a decoded message, a line kept
    // whole) belongs to one message: looking it up would only cost its hash,
    // and remembering it would keep it, large, after its message has gone.
    if (v.size() > kLongestShared) return make(1);
    static thread_local RecentBoxes recent;
    Node*& slot = recent.slots[ViewHash{}(v) % RecentBoxes::kSlots];
    if (slot && std::string_view(slot->text) == v) {
        Acquire(slot);
        return slot;
    }
    Node* n = make(2);
    Release(slot);
    slot = n;
    return n;
}

const std::string& BoxedString::FillOnce(std::string&& v) const {
    if (Node* n = Get()) return n->text;
    if (v.empty()) return compact_detail::EmptyString();
    Node* made = new Node{{1}, std::move(v)};
    g_liveBoxes.Add(1);
    Node* expected = nullptr;
    if (p_.compare_exchange_strong(expected, made, std::memory_order_acq_rel, std::memory_order_acquire))
        return made->text;
    Free(made);
    return expected->text;
}

void BoxedString::Free(Node* n) noexcept {
    delete n;
    g_liveBoxes.Add(-1);
}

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
