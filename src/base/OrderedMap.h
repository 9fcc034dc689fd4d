// Text-keyed maps and sets that yield their keys in insertion order.
//
// Lists shown to the user come from walking these maps, so the order must not
// depend on hashing. Keys are case-sensitive. Setting a present key keeps its
// first place; erasing is linear (rare in this program).
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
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

template <typename K = std::string>
class OrderedSet {
public:
    // True when the key was new.
    bool Add(const K& key) {
        if (index_.find(key) != index_.end()) return false;
        index_.emplace(key, items_.size());
        items_.push_back(key);
        return true;
    }
    bool Contains(const K& key) const { return index_.find(key) != index_.end(); }
    size_t Size() const { return items_.size(); }
    bool Empty() const { return items_.empty(); }
    void Clear() {
        items_.clear();
        index_.clear();
    }
    const std::vector<K>& Items() const { return items_; }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

private:
    std::vector<K> items_;
    std::unordered_map<K, size_t> index_;
};

}  // namespace qv
