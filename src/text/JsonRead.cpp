#include "text/JsonRead.h"

#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace qv::text {

namespace {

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
        slot_ = &(*open_.back())[std::move(k)];
        return true;
    }
    bool end_object() { return Close(); }
    bool start_array(std::size_t) { return Open(Json::value_t::array); }
    bool end_array() { return Close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
        error_ = e.what();
        return false;
    }

    const std::string& Error() const { return error_; }

private:
    template <class V>
    Json* Put(V&& v) {
        if (open_.empty()) {
            root_ = Json(std::forward<V>(v));
            return &root_;
        }
        Json& container = *open_.back();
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
        open_.push_back(Put(kind));
        return true;
    }

    bool Close() {
        open_.pop_back();
        return true;
    }

    Json& root_;
    std::vector<Json*> open_;  // the arrays and objects not closed yet, outermost first
    Json* slot_ = nullptr;     // the open object's value for the key just read
    std::string error_;
};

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

}  // namespace

std::optional<nlohmann::json> ParseJson(std::string_view text, std::string* error) {
    return Parse<nlohmann::json>(text, error);
}

std::optional<nlohmann::ordered_json> ParseOrderedJson(std::string_view text, std::string* error) {
    return Parse<nlohmann::ordered_json>(text, error);
}

}  // namespace qv::text
