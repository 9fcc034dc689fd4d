// The one way the program reads JSON. Every JSON it reads comes from outside
// (preferences, filter files, stored update values, calling-environment
// files, event-log lines), and nlohmann's values are copied, compared and
// written by recursion: a document of 100,000 nested arrays parses (the
// parser itself keeps its own stack) but overflows the thread's stack the
// first time it is copied or written. So a document that nests arrays and
// objects deeper than kMaxJsonDepth is refused while it is read, before any
// of it is built, and every caller treats it as it treats malformed JSON.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace qv::text {

// Arrays and objects inside one another, the outermost counted: `[[1]]` is 2.
// No file the program reads needs more than a handful.
inline constexpr size_t kMaxJsonDepth = 64;

// The JSON value `text` holds (all of it; leading and trailing white space
// aside), or nullopt when it is not JSON or nests deeper than kMaxJsonDepth.
// `error`, when given, then tells why: the parser's own message for bad
// JSON, "parse error: nesting deeper than 64 levels" for a refused one.
// Objects keep the last of repeated keys, as nlohmann's own parse does.
std::optional<nlohmann::json> ParseJson(std::string_view text, std::string* error = nullptr);
// The same, keeping the keys of objects in the order the text gives them.
std::optional<nlohmann::ordered_json> ParseOrderedJson(std::string_view text, std::string* error = nullptr);

}  // namespace qv::text
