#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "text/JsonRead.h"

using qv::text::kMaxJsonDepth;
using qv::text::ParseJson;
using qv::text::ParseOrderedJson;

namespace {

// `depth` arrays inside one another, `inner` in the innermost.
std::string NestedArrays(size_t depth, const std::string& inner = "") {
    return std::string(depth, '[') + inner + std::string(depth, ']');
}

// Alternating objects and arrays: {"a":[{"a":[ ... ]}]}, inside `before`
// and `after`.
std::string NestedMixed(size_t depth, std::string_view before = "", std::string_view after = "") {
    std::string text(before);
    for (size_t i = 0; i < depth; ++i) text.append(i % 2 == 0 ? "{\"a\":" : "[");
    text.push_back('1');
    for (size_t i = depth; i-- > 0;) text.push_back(i % 2 == 0 ? '}' : ']');
    text.append(after);
    return text;
}

}  // namespace

// What nlohmann's own parse reads, the limited parse reads alike: the same
// values, key order, last of repeated keys, and the same refusals with the
// same messages.
TEST(JsonRead, ReadsWhatTheLibraryReads) {
    const std::vector<std::string> good = {
        R"({"b": 1, "a": [true, false, null, -3, 18446744073709551615, 2.5, "t\u00e9xt"], "c": {}})",
        R"( [1, [2, [3, {"k": [{}]}]], []] )",
        R"({"k": 1, "k": {"x": 2}, "z": 0})",
        R"("just text")",
        "42",
        NestedArrays(kMaxJsonDepth, "7"),
        NestedMixed(kMaxJsonDepth),
    };
    for (const std::string& text : good) {
        std::string error = "untouched";
        const auto plain = ParseJson(text, &error);
        ASSERT_TRUE(plain) << text;
        EXPECT_EQ(*plain, nlohmann::json::parse(text)) << text;
        const auto ordered = ParseOrderedJson(text);
        ASSERT_TRUE(ordered) << text;
        EXPECT_EQ(ordered->dump(), nlohmann::ordered_json::parse(text).dump()) << text;
        EXPECT_EQ(error, "untouched");
    }
    const std::vector<std::string> bad = {"", "{{{", R"({"a": 1} x)", R"({"a": })", "[1, 2", "1e999", "\"\xff\""};
    for (const std::string& text : bad) {
        std::string error;
        EXPECT_FALSE(ParseJson(text, &error)) << text;
        EXPECT_FALSE(ParseOrderedJson(text)) << text;
        try {
            const nlohmann::json read = nlohmann::json::parse(text);
            ADD_FAILURE() << "the library reads " << read.dump();
        } catch (const nlohmann::json::exception& e) {
            EXPECT_EQ(error, e.what()) << text;
        }
    }
}

// Deeper than the limit is refused as a whole, however it nests and however
// deep, also when the deep value is followed by more members (an ordered
// object copies its members when it grows, by recursion).
TEST(JsonRead, RefusesDocumentsNestedPastTheLimit) {
    const std::vector<std::string> deep = {
        NestedArrays(kMaxJsonDepth + 1),
        NestedMixed(kMaxJsonDepth + 1),
        "{\"a\": 1, \"deep\": " + NestedArrays(kMaxJsonDepth) + ", \"b\": 2}",
        NestedArrays(100'000),
        "{\"deep\": " + NestedArrays(100'000) + ", \"next\": 1, \"more\": 2}",
        NestedMixed(200'000, "[", ", 1]"),
    };
    for (const std::string& text : deep) {
        std::string error;
        EXPECT_FALSE(ParseJson(text, &error)) << text.substr(0, 80);
        EXPECT_EQ(error, "parse error: nesting deeper than 64 levels");
        error.clear();
        EXPECT_FALSE(ParseOrderedJson(text, &error)) << text.substr(0, 80);
        EXPECT_EQ(error, "parse error: nesting deeper than 64 levels");
    }
}
