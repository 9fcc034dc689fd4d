// How ParseJson and ParseOrderedJson build their values, for any nlohmann
// JSON type: the two the program reads, and the ones its tests build to see
// what work a document costs. Nothing else includes this header.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "text/TextHash.h"
#include "text/JsonRead.h"

namespace qv::text::json_build {

// The members of an object not closed yet, each key once, in the order the
// keys first come, with the last value given for the key: what the object's
// own operator[] keeps, key after key. An ordered object finds a key by
// walking all its members, and copies them all (deeply) each time it grows,
// so a calling-environment file of 100,000 keys took seconds built in it and
// one of a million took minutes. Here a key is found through a hash index
// once the object has more than a few, and the members move into the object
// once, when it closes.
template <class Json>
class OpenMembers {
public:
    using string_t = typename Json::string_t;

    // The value for `key`: the one the object already has for a repeated
    // key, else a new null one after the others.
    Json& Slot(string_t&& key) {
        if (slots_.empty() && members_.size() < kScanLimit) {
            for (auto& member : members_)
                if (member.first == key) return member.second;
            return Add(std::move(key));
        }
        // At most half full, so that a probe meets an empty slot soon.
        if ((members_.size() + 1) * 2 > slots_.size()) Rehash(std::max<size_t>(4 * kScanLimit, 2 * slots_.size()));
        const size_t mask = slots_.size() - 1;
        const uint64_t hash = Hash(key);
        for (size_t i = hash & mask;; i = (i + 1) & mask) {
            const uint64_t slot = slots_[i];
            if (slot == 0) {
                slots_[i] = Tag(hash) | (members_.size() + 1);
                return Add(std::move(key));
            }
            // The tag spares most of the visits to members of other keys,
            // each a miss of the processor's cache in a large object.
            if ((slot & kTagBits) != Tag(hash)) continue;
            auto& member = members_[(slot & ~kTagBits) - 1];
            if (member.first == key) return member.second;
        }
    }

    // Moves the members into `object`, an empty object, in their order.
    void MoveInto(Json& object) {
        std::vector<uint64_t>().swap(slots_);
        auto& target = object.template get_ref<typename Json::object_t&>();
        if constexpr (requires { target.emplace_back(std::move(members_.back().first), Json()); }) {
            // An ordered object is a vector of members: no key is looked up
            // again, and its room is taken once.
            target.reserve(members_.size());
            for (auto& [key, value] : members_) target.emplace_back(std::move(key), std::move(value));
        } else {
            for (auto& [key, value] : members_) target.emplace(std::move(key), std::move(value));
        }
    }

private:
    // Fewer members than this are searched one by one: most objects the
    // program reads are small, and the index would cost them more than it saves.
    static constexpr size_t kScanLimit = 16;

    // A slot holds 1 + a member's position in its low 40 bits, 0 for none,
    // and the top 24 bits of its key's hash above them.
    static constexpr uint64_t kTagBits = ~uint64_t(0) << 40;

    // Not the library's hash, whose constants are fixed: a file made of keys
    // that all hash alike under it put them in one run of slots, and each
    // key read walked them all (100,000 keys of 2.8 MB took 36 s).
    static uint64_t Hash(const string_t& key) { return TextHash(std::string_view(key.data(), key.size())); }
    static uint64_t Tag(uint64_t hash) { return hash & kTagBits; }

    Json& Add(string_t&& key) {
        members_.emplace_back(std::move(key), Json());
        return members_.back().second;
    }

    // `capacity` is a power of two.
    void Rehash(size_t capacity) {
        slots_.assign(capacity, 0);
        const size_t mask = capacity - 1;
        for (size_t m = 0; m < members_.size(); ++m) {
            const uint64_t hash = Hash(members_[m].first);
            size_t i = hash & mask;
            while (slots_[i] != 0) i = (i + 1) & mask;
            slots_[i] = Tag(hash) | (m + 1);
        }
    }

    std::vector<std::pair<string_t, Json>> members_;
    std::vector<uint64_t> slots_;  // empty while members are scanned
};

// Builds the document from nlohmann's parse events (the parser walks nested
// values with a stack of its own, not by recursion) and stops the parse at
// the first array or object that would open past the depth limit. Values go
// where nlohmann's own builder puts them: at the top, at the end of the open
// array, or under the key just read in the open object.
template <class Json>
class DepthLimitedBuilder {
public:
    using string_t = typename Json::string_t;
    using binary_t = typename Json::binary_t;

    explicit DepthLimitedBuilder(Json& root) : root_(root) {}

    bool null() { return Put(nullptr) != nullptr; }
    bool boolean(bool v) { return Put(v) != nullptr; }
    bool number_integer(typename Json::number_integer_t v) { return Put(v) != nullptr; }
    bool number_unsigned(typename Json::number_unsigned_t v) { return Put(v) != nullptr; }
    bool number_float(typename Json::number_float_t v, const string_t&) { return Put(v) != nullptr; }
    bool string(string_t& v) { return Put(std::move(v)) != nullptr; }
    // JSON text has no binary values; only the binary formats give them.
    bool binary(binary_t&) {
        error_ = "binary value in JSON text";
        return false;
    }
    bool start_object(std::size_t) { return Open(Json::value_t::object); }
    bool key(string_t& k) {
        slot_ = &open_.back().members.Slot(std::move(k));
        return true;
    }
    bool end_object() {
        open_.back().members.MoveInto(*open_.back().value);
        return Close();
    }
    bool start_array(std::size_t) { return Open(Json::value_t::array); }
    bool end_array() { return Close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
        error_ = e.what();
        return false;
    }

    const std::string& Error() const { return error_; }

private:
    struct OpenValue {
        Json* value;                // the array or object itself
        OpenMembers<Json> members;  // an object's members so far; an array's stay empty
    };

    template <class V>
    Json* Put(V&& v) {
        if (open_.empty()) {
            root_ = Json(std::forward<V>(v));
            return &root_;
        }
        Json& container = *open_.back().value;
        if (container.is_array()) {
            container.emplace_back(std::forward<V>(v));
            return &container.back();
        }
        *slot_ = Json(std::forward<V>(v));
        return slot_;
    }

    bool Open(typename Json::value_t kind) {
        if (open_.size() >= kMaxJsonDepth) {
            error_ = "parse error: nesting deeper than " + std::to_string(kMaxJsonDepth) + " levels";
            return false;
        }
        Json* value = Put(kind);
        open_.push_back({value, {}});
        return true;
    }

    bool Close() {
        open_.pop_back();
        return true;
    }

    Json& root_;
    // The arrays and objects not closed yet, outermost first. Nothing is
    // added to an open value's container while a value inside it is open,
    // so the pointers stay good.
    std::vector<OpenValue> open_;
    Json* slot_ = nullptr;  // the open object's value for the key just read
    std::string error_;
};

// The document `text` holds, or nullopt with `error` (when given) telling why.
template <class Json>
std::optional<Json> Parse(std::string_view text, std::string* error) {
    Json root;
    DepthLimitedBuilder<Json> builder(root);
    const char* begin = text.data();
    const char* end = begin + text.size();
    if (Json::sax_parse(begin, end, &builder, nlohmann::json::input_format_t::json, /*strict=*/true))
        return root;
    if (error) *error = builder.Error().empty() ? std::string("parse error") : builder.Error();
    return std::nullopt;
}

}  // namespace qv::text::json_build
