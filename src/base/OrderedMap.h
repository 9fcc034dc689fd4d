// Text-keyed maps and sets that yield their keys in insertion order.
//
// Lists shown to the user come from walking these maps, so the order must not
// depend on hashing. Keys are case-sensitive. Setting a present key keeps its
// first place; erasing is linear (rare in this program).
// Each key is stored once; see PositionIndex.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/WorkerPool.h"
#include "text/TextHash.h"

namespace qv {

// For the library's unordered containers of texts a file gives: the
// library's own hash of a text has fixed constants, so a file could be made
// of texts that all take one bucket.
struct StringHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const noexcept { return TextHash(s); }
};

namespace ordered_detail {

// Where each key stands in its container's entry list. The keys themselves
// are stored once, in the list: the index holds 8 bytes a slot (part of the
// key's hash and its position), open-addressed, at most three quarters full.
// Small containers (the many per-call lists of one or two Call-IDs) have no
// index at all and are searched front to back.
class PositionIndex {
public:
    static constexpr size_t kScanLimit = 8;

    // Whether lookups go through the index. Without it a lookup reads no
    // hash, and a caller need not make one.
    bool Indexed() const { return !slots_.empty(); }

    // Position of the key for which `equal(position)` holds, or npos.
    // `count` is the number of entries; `hash` the key's.
    template <class Equal>
    size_t Find(size_t count, size_t hash, Equal equal) const {
        if (slots_.empty()) {
            for (size_t i = 0; i < count; ++i)
                if (equal(i)) return i;
            return npos;
        }
        const uint32_t h = Short(hash);
        const size_t mask = slots_.size() - 1;
        for (size_t i = h & mask;; i = (i + 1) & mask) {
            const uint64_t slot = slots_[i];
            if (slot == 0) return npos;
            if (uint32_t(slot >> 32) == h && equal(size_t(uint32_t(slot)) - 1)) return size_t(uint32_t(slot)) - 1;
        }
    }
    // Notes the entry just appended at `position` (== count - 1). `hashOf`
    // gives the hash of the key at a position (used when the index is first made).
    template <class HashOf>
    void Added(size_t position, size_t hash, HashOf hashOf) {
        const size_t count = position + 1;
        if (slots_.empty()) {
            if (count <= kScanLimit) return;
            Rebuild(count, hashOf);
            return;
        }
        if (count * 4 > slots_.size() * 3) Grow(slots_.size() * 2);
        Put(Short(hash), position);
    }
    template <class HashOf>
    void Rebuild(size_t count, HashOf hashOf) {
        slots_.clear();
        if (count <= kScanLimit) return;
        size_t size = 16;
        while (count * 4 > size * 3) size *= 2;
        slots_.assign(size, 0);
        for (size_t i = 0; i < count; ++i) Put(Short(hashOf(i)), i);
    }
    // Sizes the index for `expected` entries at once (of which `count` are
    // there), instead of doubling on the way.
    // With a pool of more than one worker, the new index's pages are first made the
    // process's on the pool (see FaultIn).
    template <class HashOf>
    void Reserve(size_t expected, size_t count, HashOf hashOf, WorkerPool& pool = WorkerPool::Here()) {
        if (expected <= kScanLimit) return;
        size_t size = slots_.empty() ? 16 : slots_.size();
        while (expected * 4 > size * 3) size *= 2;
        if (size == slots_.size()) return;
        if (slots_.empty()) {
            Zeroed(slots_, size, pool);
            for (size_t i = 0; i < count; ++i) Put(Short(hashOf(i)), i);
        } else {
            Grow(size, pool);
        }
    }
    // Makes the index anew for `count` entries on the pool: the
    // entries below `old` are those indexed now (or, where the index has not
    // been made, `hashOf` gives their hashes); `newHash(i)` gives the hash of
    // entry `old + i`. The slots a key takes within its run of taken slots
    // then depend on the threads' timing; a lookup finds the key all the same.
    template <class HashOf, class NewHash>
    void RebuildOnThreads(size_t count, size_t old, HashOf hashOf, NewHash newHash, WorkerPool& pool) {
        std::vector<uint64_t> previous;
        previous.swap(slots_);
        if (count <= kScanLimit) return;
        size_t size = 16;
        while (count * 4 > size * 3) size *= 2;
        Zeroed(slots_, size, pool);
        const size_t parts = pool.Workers();
        const size_t added = count - old;
        pool.ForEach(parts, [&](size_t k) {
            if (!previous.empty()) {
                for (size_t i = previous.size() * k / parts; i < previous.size() * (k + 1) / parts; ++i)
                    if (previous[i] != 0) PutShared(previous[i]);
            } else {
                for (size_t i = old * k / parts; i < old * (k + 1) / parts; ++i) PutShared(Slot(Short(hashOf(i)), i));
            }
            for (size_t i = added * k / parts; i < added * (k + 1) / parts; ++i)
                PutShared(Slot(Short(newHash(i)), old + i));
        });
    }
    void Clear() { slots_.clear(); }
    // Asks for the line a lookup of `hash` starts at, for a caller that
    // looks it up a while later: a big index is out of the cache.
    void Prefetch(size_t hash) const {
        if (!slots_.empty()) __builtin_prefetch(&slots_[Short(hash) & (slots_.size() - 1)]);
    }

    static constexpr size_t npos = size_t(-1);

private:
    static uint32_t Short(size_t hash) { return uint32_t(hash ^ (uint64_t(hash) >> 32)); }
    static uint64_t Slot(uint32_t h, size_t position) { return (uint64_t(h) << 32) | uint64_t(uint32_t(position + 1)); }
    void Put(uint32_t h, size_t position) {
        const size_t mask = slots_.size() - 1;
        size_t i = h & mask;
        while (slots_[i] != 0) i = (i + 1) & mask;
        slots_[i] = Slot(h, position);
    }
    // Put, beside other threads doing the same: a slot is taken by whoever
    // fills it first, and the others walk on.
    void PutShared(uint64_t slot) {
        const size_t mask = slots_.size() - 1;
        for (size_t i = uint32_t(slot >> 32) & mask;; i = (i + 1) & mask) {
            std::atomic_ref<uint64_t> at(slots_[i]);
            uint64_t free = 0;
            if (at.load(std::memory_order_relaxed) == 0 &&
                at.compare_exchange_strong(free, slot, std::memory_order_relaxed))
                return;
        }
    }
    // `table` (empty) made `size` zeroes. (Not named "slots": Qt's
    // headers define that word.)
    static void Zeroed(std::vector<uint64_t>& table, size_t size, WorkerPool& pool) {
        table.reserve(size);
        qv::FaultIn(pool, table.data(), size * sizeof(uint64_t));
        table.assign(size, 0);
    }
    void Grow(size_t size, WorkerPool& pool = WorkerPool::Here()) {
        std::vector<uint64_t> old;
        old.swap(slots_);
        Zeroed(slots_, size, pool);
        const size_t mask = size - 1;
        for (uint64_t slot : old) {
            if (slot == 0) continue;
            size_t i = uint32_t(slot >> 32) & mask;
            while (slots_[i] != 0) i = (i + 1) & mask;
            slots_[i] = slot;
        }
    }

    std::vector<uint64_t> slots_;
};

// The index only finds places, and the containers yield entries in the
// order they were added, so which hash a text key gets changes no result:
// text keys take the fast one.
template <typename K>
size_t HashKey(const K& key) {
    if constexpr (std::is_convertible_v<const K&, std::string_view>) return TextHash(std::string_view(key));
    else return std::hash<K>{}(key);
}

// The hash of a key looked up in `index`, or 0 when the index would not read it.
template <typename Index, typename K>
size_t HashFor(const Index& index, const K& key) {
    return index.Indexed() ? HashKey(key) : 0;
}

// Inlined: a call per compared key would cost more than the compare.
template <typename K, typename Lookup>
[[gnu::always_inline]] inline bool KeyEquals(const K& stored, const Lookup& key) {
    if constexpr (std::is_convertible_v<const K&, std::string_view>)
        return SameText(std::string_view(stored), std::string_view(key));
    else return stored == key;
}

// Text keys (std::string, qv::BoxedString) are looked up by view, so a
// lookup never builds a key object of its own.
template <typename K>
using LookupKey = std::conditional_t<std::is_convertible_v<const K&, std::string_view>, std::string_view, const K&>;

}  // namespace ordered_detail

// Where each value of a set (or each key of a map) stands, found by its
// text's hash. Four bytes a slot, open-addressed, at most three quarters
// full: a set of a value per call has hundreds of thousands of them. A slot holds the position (plus
// one) in its low bits, as many as the table's size needs, and the top bits
// of the hash above them, which tell nearly every other text apart without
// reading it. The slots keep too little of a hash to place it anew, so a
// table that grows hashes the texts again: a map whose keys are looked up
// by the hash of their text, and that is sized once for what it will hold,
// takes it instead of the map's own index of eight bytes a slot (see
// OrderedMap). A set of a few values has no table and is searched front to
// back.
class SetIndex {
public:
    static constexpr size_t npos = size_t(-1);
    static constexpr size_t kScanLimit = 8;

    // Position of the text for which `equal(position)` holds, or npos.
    // `count` is the number of values; `hash` the text's TextHash.
    template <class Equal>
    size_t Find(size_t count, size_t hash, Equal equal) const {
        if (slots_.empty()) {
            for (size_t i = 0; i < count; ++i)
                if (equal(i)) return i;
            return npos;
        }
        const uint32_t h = Short(hash);
        const uint32_t mask = Mask();
        const uint32_t check = Check(h);
        for (uint32_t i = h & mask;; i = (i + 1) & mask) {
            const uint32_t slot = slots_[i];
            if (slot == 0) return npos;
            if (Check(slot) == check && equal(size_t(slot & mask) - 1)) return size_t(slot & mask) - 1;
        }
    }
    // Notes the value just appended at `position` (== count - 1). `hashOf`
    // gives the TextHash of the value at a position, for a table made anew.
    template <class HashOf>
    void Added(size_t position, size_t hash, HashOf hashOf) {
        const size_t count = position + 1;
        if (slots_.empty() ? count > kScanLimit : count * 4 > slots_.size() * 3) {
            Rebuild(count, count, hashOf);
            return;
        }
        if (!slots_.empty()) Put(Short(hash), position);
    }
    // Whether lookups go through the table (see PositionIndex::Indexed).
    bool Indexed() const { return !slots_.empty(); }
    // Sizes the table for `expected` values at once, of which `count` are
    // there: one table made, instead of one at each doubling.
    template <class HashOf>
    void Reserve(size_t expected, size_t count, HashOf hashOf, WorkerPool& = WorkerPool::Here()) {
        if (expected <= kScanLimit || expected * 4 <= slots_.size() * 3) return;
        Rebuild(expected, count, hashOf);
    }
    // Makes the table anew for `count` values.
    template <class HashOf>
    void Rebuild(size_t count, HashOf hashOf) {
        slots_ = {};
        bits_ = 0;
        if (count > kScanLimit) Rebuild(count, count, hashOf);
    }
    void Clear() {
        slots_ = {};
        bits_ = 0;
    }
    // Asks for the line a lookup of `hash` starts at (see StringList::AddBoxed).
    void Prefetch(size_t hash) const {
        if (!slots_.empty()) __builtin_prefetch(&slots_[Short(hash) & Mask()]);
    }

private:
    static uint32_t Short(size_t hash) { return uint32_t(hash ^ (uint64_t(hash) >> 32)); }
    uint32_t Mask() const { return uint32_t((uint64_t(1) << bits_) - 1); }
    // The bits of `h` (a short hash or a slot) above the position's.
    uint32_t Check(uint32_t h) const { return uint32_t(uint64_t(h) >> bits_); }
    void Put(uint32_t h, size_t position) {
        const uint32_t mask = Mask();
        uint32_t i = h & mask;
        while (slots_[i] != 0) i = (i + 1) & mask;
        slots_[i] = uint32_t((uint64_t(Check(h)) << bits_) | uint64_t(position + 1));
    }
    // A table for `expected` values, holding the first `count`.
    template <class HashOf>
    void Rebuild(size_t expected, size_t count, HashOf hashOf) {
        unsigned bits = 4;
        while (expected * 4 > (size_t(1) << bits) * 3) ++bits;
        if (bits > 31) throw std::length_error("value set too large");
        // The old table goes before the new one is made.
        slots_ = {};
        slots_.assign(size_t(1) << bits, 0);
        bits_ = bits;
        for (size_t i = 0; i < count; ++i) Put(Short(hashOf(i)), i);
    }

    std::vector<uint32_t> slots_;
    unsigned bits_ = 0;  // slots_.size() is 1 << bits_
};

// `Index` finds the entries' places: PositionIndex keeps each key's hash
// and grows without reading a key again; SetIndex takes half its room.
template <typename V, typename K = std::string, typename Index = ordered_detail::PositionIndex>
class OrderedMap {
public:
    using Entry = std::pair<K, V>;

    using Lookup = ordered_detail::LookupKey<K>;

    bool Contains(Lookup key) const { return Position(key) != npos; }
    size_t Size() const { return entries_.size(); }
    bool Empty() const { return entries_.empty(); }

    // Inserts or replaces; the key keeps its first place.
    V& Set(const K& key, V value) {
        const size_t h = ordered_detail::HashFor(index_, key);
        const size_t at = Position(key, h);
        if (at != npos) {
            entries_[at].second = std::move(value);
            return entries_[at].second;
        }
        return Append(key, h, std::move(value));
    }
    V& Set(K&& key, V value) {
        const size_t h = ordered_detail::HashFor(index_, key);
        const size_t at = Position(key, h);
        if (at != npos) {
            entries_[at].second = std::move(value);
            return entries_[at].second;
        }
        return Append(std::move(key), h, std::move(value));
    }
    // Returns the value, inserting a default one when missing.
    V& operator[](const K& key) {
        const size_t h = ordered_detail::HashFor(index_, key);
        const size_t at = Position(key, h);
        if (at != npos) return entries_[at].second;
        return Append(key, h, V{});
    }
    V* Find(Lookup key) {
        const size_t at = Position(key);
        return at == npos ? nullptr : &entries_[at].second;
    }
    // The hash lookups of `key` use, made once (on any thread) for a key
    // looked up later by FindHashed or SetHashed.
    static size_t HashOf(Lookup key) { return ordered_detail::HashKey(key); }
    // Asks for the slot a lookup of `hash` starts at, for a caller that
    // looks it up a few keys later.
    void Prefetch(size_t hash) const { index_.Prefetch(hash); }
    V* FindHashed(Lookup key, size_t hash) {
        const size_t at = Position(key, hash);
        return at == npos ? nullptr : &entries_[at].second;
    }
    const V* FindHashed(Lookup key, size_t hash) const {
        const size_t at = Position(key, hash);
        return at == npos ? nullptr : &entries_[at].second;
    }
    // Set for a key whose HashOf is `hash`.
    V& SetHashed(Lookup key, size_t hash, V value) {
        const size_t at = Position(key, hash);
        if (at != npos) {
            entries_[at].second = std::move(value);
            return entries_[at].second;
        }
        return Append(K(key), hash, std::move(value));
    }
    const V* Find(Lookup key) const {
        const size_t at = Position(key);
        return at == npos ? nullptr : &entries_[at].second;
    }
    bool Erase(Lookup key) {
        const size_t at = Position(key);
        if (at == npos) return false;
        entries_.erase(entries_.begin() + long(at));
        index_.Rebuild(entries_.size(), [this](size_t i) { return ordered_detail::HashKey(entries_[i].first); });
        return true;
    }
    void Clear() {
        entries_.clear();
        index_.Clear();
    }
    // Room for `count` entries, so a merge of known size grows the list at
    // most once. Growth stays geometric: merging many small maps in turn
    // copies each entry a bounded number of times.
    //
    // With a pool of more than one worker, the pages of the room made are first made the
    // process's on the pool (see FaultIn): a map about to
    // take a big trace's hundreds of thousands of entries on one thread
    // would otherwise wait for each fresh page in turn.
    void Reserve(size_t count, WorkerPool& pool = WorkerPool::Here()) {
        if (count <= entries_.capacity()) return;
        ReserveTo(std::max(count, entries_.capacity() * 2), count, pool);
    }
    // As Reserve, without room past `count`: for a map sized once for all it
    // will hold, where doubling would leave up to half of its list unused.
    void ReserveExactly(size_t count, WorkerPool& pool = WorkerPool::Here()) {
        if (count <= entries_.capacity()) return;
        ReserveTo(count, count, pool);
    }
    // Appends `count` entries at once, in order: entry i is make(i), a
    // (key, value) pair, and newHash(i) is HashOf its key. No key may be in
    // the map already, nor twice among them. With a pool of more than one worker the list
    // is grown, filled and indexed on the pool: a map taking a big
    // trace's hundreds of thousands of new entries would otherwise move its
    // list and fill its index one entry at a time.
    template <class Make, class NewHash>
    void AppendNew(size_t count, WorkerPool& pool, Make make, NewHash newHash) {
        if (count == 0) return;
        const size_t old = entries_.size();
        const size_t total = old + count;
        if (pool.Workers() < 2) {
            Reserve(total);
            for (size_t i = 0; i < count; ++i) {
                Entry e = make(i);
                Append(std::move(e.first), newHash(i), std::move(e.second));
            }
            return;
        }
        const size_t parts = pool.Workers();
        // Without room, the list is moved over on the threads, into pages
        // made the process's on the threads, rather than by its own growth
        // on this one.
        std::vector<Entry> grown;
        const bool moved = total > entries_.capacity();
        if (moved) {
            grown.reserve(total);
            qv::FaultIn(pool, grown.data(), total * sizeof(Entry));
        }
        std::vector<Entry>& into = moved ? grown : entries_;
        into.resize(total);
        pool.ForEach(parts, [&](size_t k) {
            if (moved)
                for (size_t i = old * k / parts; i < old * (k + 1) / parts; ++i) grown[i] = std::move(entries_[i]);
            for (size_t i = count * k / parts; i < count * (k + 1) / parts; ++i) into[old + i] = make(i);
        });
        if (moved) entries_.swap(grown);
        index_.RebuildOnThreads(
            total, old, [this](size_t i) { return ordered_detail::HashKey(entries_[i].first); }, newHash, pool);
    }
    std::vector<K> Keys() const {
        std::vector<K> r;
        r.reserve(entries_.size());
        for (auto& e : entries_) r.push_back(e.first);
        return r;
    }

    // Entries may be changed in place through these; their keys must not be.
    auto begin() { return entries_.begin(); }
    auto end() { return entries_.end(); }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }

private:
    void ReserveTo(size_t capacity, size_t count, WorkerPool& pool) {
        entries_.reserve(capacity);
        qv::FaultIn(pool, entries_.data() + entries_.size(), (count - entries_.size()) * sizeof(Entry));
        index_.Reserve(
            count, entries_.size(), [this](size_t i) { return ordered_detail::HashKey(entries_[i].first); }, pool);
    }
    static constexpr size_t npos = ordered_detail::PositionIndex::npos;

    size_t Position(Lookup key) const { return Position(key, ordered_detail::HashFor(index_, key)); }
    // `h` is HashFor's: read only when the index is there.
    size_t Position(Lookup key, size_t h) const {
        return index_.Find(entries_.size(), h,
                           [&](size_t i) { return ordered_detail::KeyEquals(entries_[i].first, key); });
    }
    template <class Key>
    V& Append(Key&& key, size_t h, V value) {
        entries_.emplace_back(std::forward<Key>(key), std::move(value));
        index_.Added(entries_.size() - 1, h,
                     [this](size_t i) { return ordered_detail::HashKey(entries_[i].first); });
        return entries_.back().second;
    }

    std::vector<Entry> entries_;
    Index index_;
};

template <typename K = std::string>
class OrderedSet {
public:
    // True when the key was new.
    bool Add(const K& key) {
        const size_t h = ordered_detail::HashFor(index_, key);
        if (Position(key, h) != npos) return false;
        items_.push_back(key);
        index_.Added(items_.size() - 1, h, [this](size_t i) { return ordered_detail::HashKey(items_[i]); });
        return true;
    }
    // Adds the other's keys that are new here, in the other's order, moving
    // them over; the other ends empty.
    void TakeFrom(OrderedSet& other) {
        if (&other == this) return;
        if (items_.empty()) {
            std::swap(items_, other.items_);
            std::swap(index_, other.index_);
        } else {
            items_.reserve(items_.size() + other.items_.size());
            for (K& key : other.items_) {
                const size_t h = ordered_detail::HashFor(index_, key);
                if (Position(key, h) != npos) continue;
                items_.push_back(std::move(key));
                index_.Added(items_.size() - 1, h, [this](size_t i) { return ordered_detail::HashKey(items_[i]); });
            }
        }
        other.Clear();
    }
    bool Contains(ordered_detail::LookupKey<K> key) const {
        return Position(key, ordered_detail::HashFor(index_, key)) != npos;
    }
    size_t Size() const { return items_.size(); }
    bool Empty() const { return items_.empty(); }
    void Clear() {
        items_.clear();
        index_.Clear();
    }
    const std::vector<K>& Items() const { return items_; }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

private:
    static constexpr size_t npos = ordered_detail::PositionIndex::npos;

    size_t Position(ordered_detail::LookupKey<K> key, size_t h) const {
        return index_.Find(items_.size(), h, [&](size_t i) { return ordered_detail::KeyEquals(items_[i], key); });
    }

    std::vector<K> items_;
    ordered_detail::PositionIndex index_;
};

}  // namespace qv
