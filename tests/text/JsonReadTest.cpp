#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "text/JsonBuild.h"
#include "text/JsonRead.h"
#include "../support/StdHashCollisions.h"

namespace {
namespace json_read_test {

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

// An object whose members are "k0": 0 ... "k<n-1>": n-1, then the members
// `more` gives (each after a comma), then `after`.
std::string ManyKeys(size_t n, std::string_view more = "", std::string_view after = "}") {
    std::string text = "{";
    for (size_t i = 0; i < n; ++i) text += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
    if (!more.empty()) text.append(n ? "," : "").append(more);
    text.append(after);
    return text;
}

// Members an ordered object has walked to look keys up, since last zeroed.
size_t membersWalked = 0;

// An ordered object that counts what its look-ups by key cost: each walks
// all its members.
template <class Key, class T, class... Rest>
struct WalkCountingMap : nlohmann::ordered_map<Key, T, Rest...> {
    using Base = nlohmann::ordered_map<Key, T, Rest...>;
    using Base::Base;
    template <class K, class V>
    auto emplace(K&& key, V&& value) {
        membersWalked += this->size();
        return Base::emplace(std::forward<K>(key), T(std::forward<V>(value)));
    }
    template <class K>
    T& operator[](K&& key) {
        membersWalked += this->size();
        return Base::operator[](std::forward<K>(key));
    }
    template <class K>
    auto find(const K& key) {
        membersWalked += this->size();
        return Base::find(key);
    }
    template <class K>
    auto find(const K& key) const {
        membersWalked += this->size();
        return Base::find(key);
    }
};
using WalkCountingJson = nlohmann::basic_json<WalkCountingMap>;

// Keys compared with each other, since last zeroed.
size_t keysCompared = 0;

// A text that counts its comparisons; the library's hash takes it as it
// takes any text.
struct CountedString : std::string {
    using std::string::string;
    CountedString() = default;
    CountedString(const std::string& s) : std::string(s) {}
    CountedString(std::string&& s) : std::string(std::move(s)) {}
    friend bool operator==(const CountedString& a, const CountedString& b) {
        ++keysCompared;
        return std::string_view(a) == std::string_view(b);
    }
};
using KeyCountingJson = nlohmann::basic_json<nlohmann::ordered_map, std::vector, CountedString>;

}  // namespace
}  // namespace json_read_test
}  // namespace

template <>
struct std::hash<json_read_test::CountedString> {
    size_t operator()(const json_read_test::CountedString& s) const noexcept {
        return std::hash<std::string_view>{}(s);
    }
};

namespace {
namespace json_read_test {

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

// Objects past the size where keys are no longer searched one by one read
// as the library reads them: each key once, where it first came, with its
// last value, whatever that value is and however deep; and the same text
// fails the same way.
TEST(JsonRead, ManyKeysReadAsTheLibraryReadsThem) {
    const std::vector<std::string> good = {
        ManyKeys(15, R"("k0": "again")"),
        ManyKeys(16, R"("k0": "again", "k15": [1])"),
        ManyKeys(17, R"("k16": {"k16": 1}, "k0": null)"),
        ManyKeys(300, R"("k299": 1, "k0": {"a": 1}, "k0": 2, "k150": [{"k1": 1, "k1": 2}], "new": 3)"),
        ManyKeys(300, R"("k7": {"a": 1}, "k7": {"b": 2}, "k8": [1], "k8": {"c": [3]})"),
        ManyKeys(40, R"("": 1, "K1": 2, "": 3, "\u006b2": "escaped", "a\u0000b": 4, "a": 5, "\u00e9": 6, "é": 7)"),
        "[" + ManyKeys(100, R"("inner": )" + ManyKeys(100, R"("k5": "inner again")") + R"(, "k5": "outer again")") + ", " +
            ManyKeys(0, R"("k1": 1, "k1": 2)") + "]",
        NestedMixed(kMaxJsonDepth - 1, ManyKeys(50, R"("deep": )", ""), R"(, "k3": "after the deep one"})"),
        ManyKeys(5000, R"("k4999": "last", "k0": "first")"),
    };
    for (const std::string& text : good) {
        const auto plain = ParseJson(text);
        ASSERT_TRUE(plain) << text.substr(0, 80);
        EXPECT_EQ(*plain, nlohmann::json::parse(text)) << text.substr(0, 80);
        const auto ordered = ParseOrderedJson(text);
        ASSERT_TRUE(ordered) << text.substr(0, 80);
        EXPECT_EQ(ordered->dump(), nlohmann::ordered_json::parse(text).dump()) << text.substr(0, 80);
    }
    const std::vector<std::string> bad = {
        ManyKeys(300, R"("k0": 1)", ""),
        ManyKeys(300, R"("k0": 1, "k0")"),
        ManyKeys(300, R"("k10": [1, {"k10": }])"),
        ManyKeys(300, "", "} trailing"),
        ManyKeys(300, R"("k1": "\ud800")"),
    };
    for (const std::string& text : bad) {
        std::string error;
        EXPECT_FALSE(ParseJson(text, &error)) << text.substr(text.size() - 40);
        std::string orderedError;
        EXPECT_FALSE(ParseOrderedJson(text, &orderedError)) << text.substr(text.size() - 40);
        EXPECT_EQ(orderedError, error);
        try {
            const nlohmann::json read = nlohmann::json::parse(text);
            ADD_FAILURE() << "the library reads " << read.dump().substr(0, 80);
        } catch (const nlohmann::json::exception& e) {
            EXPECT_EQ(error, e.what()) << text.substr(text.size() - 40);
        }
    }
    std::string error;
    EXPECT_FALSE(ParseOrderedJson(ManyKeys(300, R"("k0": )" + NestedArrays(kMaxJsonDepth)), &error));
    EXPECT_EQ(error, "parse error: nesting deeper than 64 levels");
}

// A file can be made of keys that all take one value of the library's
// string hash: found through that hash, every key read was compared with all
// the keys before it (100,000 such keys took 36 s). Read, they cost no more
// comparisons than other keys, and read as the library reads them.
TEST(JsonRead, KeysMadeToShareTheLibrarysHashCostNoMore) {
    const std::vector<std::string> colliding = qvtest::Colliding(3'000);
    if (colliding.empty()) GTEST_SKIP() << "keys sharing one hash are made only for the GNU library's hash";
    for (const bool sameHash : {false, true}) {
        SCOPED_TRACE(sameHash ? "keys sharing one hash" : "ordinary keys");
        std::string text = "{";
        for (size_t i = 0; i < colliding.size(); ++i) {
            const std::string key = sameHash ? colliding[i] : "k" + std::to_string(i);
            text += (i ? ",\"" : "\"") + key + "\":" + std::to_string(i);
            if (i % 97 == 0) text += ",\"" + key + "\":\"again\"";
        }
        text += "}";
        keysCompared = 0;
        const auto read = qv::text::json_build::Parse<KeyCountingJson>(text, nullptr);
        ASSERT_TRUE(read);
        EXPECT_LE(keysCompared, 2 * colliding.size());
        EXPECT_EQ(read->size(), colliding.size());
        EXPECT_EQ(read->dump(), nlohmann::ordered_json::parse(text).dump());
    }
}

// A calling-environment file holds one object of as many keys as its users
// wrote; an ordered object looks a key up by walking its members, and doing
// that for each key read made a file of a million keys take minutes. Reading
// one, with keys repeated, costs no more look-ups than it has keys.
TEST(JsonRead, ManyKeysCostNoWalkThroughTheObject) {
    const size_t keys = 5'000;
    std::string repeats;
    for (size_t i = 0; i < keys; i += 97) repeats += "\"k" + std::to_string(i) + "\": \"again\",";
    const std::string text = ManyKeys(keys, repeats + R"("inner": )" + ManyKeys(keys));
    membersWalked = 0;
    const auto read = qv::text::json_build::Parse<WalkCountingJson>(text, nullptr);
    ASSERT_TRUE(read);
    EXPECT_LE(membersWalked, 4 * keys);
    EXPECT_EQ(read->size(), keys + 1);
    EXPECT_EQ(read->dump(), nlohmann::ordered_json::parse(text).dump());
}

}  // namespace json_read_test
}  // namespace
