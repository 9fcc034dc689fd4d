#include "base/CompactString.h"

#include <array>
#include <functional>
#include <mutex>
#include <unordered_set>

namespace qv {

namespace compact_detail {
const std::string& EmptyString() {
    static const std::string empty;
    return empty;
}
}  // namespace compact_detail

namespace {

struct ViewHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// Worker threads intern at the same time while files load in parallel: the
// store is split by hash so they rarely wait for one another. Node-based sets
// keep every text at one address for good.
struct Store {
    static constexpr size_t kShards = 64;
    struct Shard {
        std::mutex mutex;
        std::unordered_set<std::string, ViewHash, std::equal_to<>> texts;
    };
    std::array<Shard, kShards> shards;
};

Store& TheStore() {
    // Never destroyed: messages still alive while statics are torn down may
    // point into it.
    static Store* store = new Store;
    return *store;
}

}  // namespace

const std::string* InternedString::Intern(std::string_view v) {
    if (v.empty()) return &compact_detail::EmptyString();
    const size_t h = ViewHash{}(v);
    // The same few texts (a file's name and path, a node, an address, a
    // method) come again and again from one reader: a small per-thread table
    // of recent answers spares the lock and the set. Texts in the store never
    // move or go, so a remembered answer stays right.
    struct Recent {
        size_t hash = 0;
        const std::string* text = nullptr;
    };
    static thread_local std::array<Recent, 256> recent{};
    Recent& slot = recent[h % recent.size()];
    if (slot.text && slot.hash == h && *slot.text == v) return slot.text;
    Store::Shard& shard = TheStore().shards[(h >> 7) % Store::kShards];
    const std::string* text;
    {
        std::lock_guard<std::mutex> lock(shard.mutex);
        auto it = shard.texts.find(v);
        if (it == shard.texts.end()) it = shard.texts.emplace(v).first;
        text = &*it;
    }
    slot = {h, text};
    return text;
}

size_t InternedString::StoreSize() {
    size_t n = 0;
    for (Store::Shard& s : TheStore().shards) {
        std::lock_guard<std::mutex> lock(s.mutex);
        n += s.texts.size();
    }
    return n;
}

}  // namespace qv
