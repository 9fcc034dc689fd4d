#include "base/FileOrigin.h"

#include <mutex>
#include <unordered_map>

namespace qv::file_origin_detail {
namespace {

uint64_t KeyOf(Pair p) { return (uint64_t(p.name) << 32) | p.path; }

struct Table {
    std::mutex lock;
    std::unordered_map<uint64_t, uint32_t> ids{{0, 0}};
    uint32_t next = 1;
};

Table& TheTable() {
    static Table* table = new Table;  // never freed: messages may outlive static destruction
    return *table;
}

// The pairs a thread used last: a reader stamps one file on message after
// message, and a lookup under the table's lock for each would have every
// reading thread wait for the others.
struct Recent {
    static constexpr size_t kSize = 4;
    uint64_t keys[kSize] = {};
    uint32_t ids[kSize] = {};
    size_t next = 0;
};
thread_local Recent tRecent;

uint32_t Add(Pair p) {
    Table& t = TheTable();
    std::lock_guard<std::mutex> hold(t.lock);
    const uint64_t key = KeyOf(p);
    if (auto it = t.ids.find(key); it != t.ids.end()) return it->second;
    if (t.next >= (uint64_t(kPages) << kPageBits)) return 0;
    const uint32_t id = t.next;
    const uint32_t page = id >> kPageBits;
    const Pair* at = gPages[page].load(std::memory_order_relaxed);
    if (!at) {
        at = new Pair[size_t(1) << kPageBits];
        gPages[page].store(at, std::memory_order_release);
    }
    // Written before the number is handed out: a reader gets the number
    // only through what hands it the message after this.
    const_cast<Pair*>(at)[id & ((1u << kPageBits) - 1)] = p;
    t.ids.emplace(key, id);
    ++t.next;
    return id;
}

}  // namespace

uint32_t IdOf(Pair p) {
    const uint64_t key = KeyOf(p);
    Recent& r = tRecent;
    for (size_t i = 0; i < Recent::kSize; ++i)
        if (r.ids[i] != 0 && r.keys[i] == key) return r.ids[i];
    const uint32_t id = Add(p);
    if (id != 0) {
        r.keys[r.next] = key;
        r.ids[r.next] = id;
        r.next = (r.next + 1) % Recent::kSize;
    }
    return id;
}

}  // namespace qv::file_origin_detail

namespace qv {

size_t FileOrigin::TableSize() {
    auto& t = file_origin_detail::TheTable();
    std::lock_guard<std::mutex> hold(t.lock);
    return t.next;
}

}  // namespace qv
