// Text-keyed maps and sets that yield their keys in insertion order.
//
// Lists shown to the user come from walking these maps, so the order must not
// depend on hashing. Keys are case-sensitive. Setting a present key keeps its
// first place; erasing is linear (rare in this program).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace qv {

struct StringHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

template <typename V, typename K = std::string>
class OrderedMap {
public:
    using Entry = std::pair<K, V>;

    bool Contains(const K& key) const { return index_.find(key) != index_.end(); }
    size_t Size() const { return entries_.size(); }
    bool Empty() const { return entries_.empty(); }

    // Inserts or replaces; the key keeps its first place.
    V& Set(const K& key, V value) {
        auto it = index_.find(key);
        if (it != index_.end()) {
            entries_[it->second].second = std::move(value);
            return entries_[it->second].second;
        }
        index_.emplace(key, entries_.size());
        entries_.emplace_back(key, std::move(value));
        return entries_.back().second;
    }
    // Returns the value, inserting a default one when missing.
    V& operator[](const K& key) {
        auto it = index_.find(key);
        if (it != index_.end()) return entries_[it->second].second;
        index_.emplace(key, entries_.size());
        entries_.emplace_back(key, V{});
        return entries_.back().second;
    }
    V* Find(const K& key) {
        auto it = index_.find(key);
        return it == index_.end() ? nullptr : &entries_[it->second].second;
    }
    const V* Find(const K& key) const {
        auto it = index_.find(key);
        return it == index_.end() ? nullptr : &entries_[it->second].second;
    }
    bool Erase(const K& key) {
        auto it = index_.find(key);
        if (it == index_.end()) return false;
        size_t pos = it->second;
        entries_.erase(entries_.begin() + long(pos));
        index_.erase(it);
        for (auto& [k, p] : index_)
            if (p > pos) --p;
        return true;
    }
    void Clear() {
        entries_.clear();
        index_.clear();
    }
    std::vector<K> Keys() const {
        std::vector<K> r;
        r.reserve(entries_.size());
        for (auto& e : entries_) r.push_back(e.first);
        return r;
    }

    auto begin() { return entries_.begin(); }
    auto end() { return entries_.end(); }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }

private:
    std::vector<Entry> entries_;
    std::unordered_map<K, size_t> index_;
};

// Each key is held once, in the list: the index holds positions and looks
// keys up by text, so a set of a million identifiers costs their texts plus
// a small node each, and a lookup copies nothing.
template <typename K = std::string>
class OrderedSet {
public:
    OrderedSet() : items_(std::make_unique<std::vector<K>>()), index_(0, Hash{items_.get()}, Equal{items_.get()}) {}
    OrderedSet(const OrderedSet& o) : OrderedSet() {
        for (const K& k : o.Items()) Add(k);
    }
    OrderedSet& operator=(const OrderedSet& o) {
        if (this != &o) {
            OrderedSet copy(o);
            Swap(copy);
        }
        return *this;
    }
    // The index's functions point at the list, which a move hands over whole;
    // the set moved from reads as empty and is empty again when added to.
    OrderedSet(OrderedSet&& o) noexcept : items_(std::move(o.items_)), index_(std::move(o.index_)) {}
    OrderedSet& operator=(OrderedSet&& o) noexcept {
        if (this != &o) {
            items_ = std::move(o.items_);
            index_ = std::move(o.index_);
        }
        return *this;
    }
    void Swap(OrderedSet& o) noexcept {
        std::swap(items_, o.items_);
        index_.swap(o.index_);
    }
    friend void swap(OrderedSet& a, OrderedSet& b) noexcept { a.Swap(b); }

    // True when the key was new.
    bool Add(std::string_view key) {
        if (!items_) *this = OrderedSet();  // moved from: empty again
        if (index_.find(key) != index_.end()) return false;
        items_->emplace_back(key);
        index_.insert(uint32_t(items_->size() - 1));
        return true;
    }
    bool Contains(std::string_view key) const { return items_ && index_.find(key) != index_.end(); }
    size_t Size() const { return Items().size(); }
    bool Empty() const { return Items().empty(); }
    void Clear() { *this = OrderedSet(); }
    const std::vector<K>& Items() const {
        static const std::vector<K> kNone;
        return items_ ? *items_ : kNone;
    }
    auto begin() const { return Items().cbegin(); }
    auto end() const { return Items().cend(); }

private:
    struct Hash {
        using is_transparent = void;
        const std::vector<K>* items;
        size_t operator()(uint32_t i) const noexcept { return StringHash{}((*items)[i]); }
        size_t operator()(std::string_view s) const noexcept { return StringHash{}(s); }
    };
    struct Equal {
        using is_transparent = void;
        const std::vector<K>* items;
        bool operator()(uint32_t a, uint32_t b) const noexcept { return a == b; }
        bool operator()(uint32_t a, std::string_view b) const noexcept { return std::string_view((*items)[a]) == b; }
        bool operator()(std::string_view a, uint32_t b) const noexcept { return a == std::string_view((*items)[b]); }
    };

    std::unique_ptr<std::vector<K>> items_;
    std::unordered_set<uint32_t, Hash, Equal> index_;
};

}  // namespace qv
