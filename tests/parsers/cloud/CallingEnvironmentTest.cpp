// Token replacement and the loading of calling-environment files.
#include <gtest/gtest.h>

#include <chrono>

#include "CloudTestSupport.h"
#include "parsers/cloud/CallingEnvironment.h"

using namespace cloudtest;

namespace {

qv::OrderedMap<std::string> Environment() {
    qv::OrderedMap<std::string> env;
    env.Set("a", "1");
    env.Set("b", "2");
    env.Set("e", "");
    env.Set("v", "{!b!}");     // a value that itself looks like a token
    env.Set("k", "{!a!} x");   // a value whose token recurs later in the line
    return env;
}

TEST(CallingEnvironmentTokens, ReplaceEachTokenOnceFromLeftToRight) {
    const auto env = Environment();
    struct Case {
        const char* line;
        const char* want;  // nullptr: the line is used as it is
    };
    const Case cases[] = {
        {"no token here", nullptr},
        {"", nullptr},
        {"{!a!}{!a!} {!b!}", "11 2"},           // every token, repeated ones too
        {"pre {!a!} mid {!b!} post", "pre 1 mid 2 post"},
        {"{!a!} {!zz!}", "1 {!zz!}"},           // unknown keys stay as written
        {"{!zz!} only unknown", nullptr},
        {"{!e!}gone", "gone"},                  // an empty value removes the token
        {"{!!}", nullptr},                      // empty key, not in the environment
        {"{!a{!b!}", nullptr},                  // runs to the first "!}": key "a{!b"
        {"{!a{!b!} {!a!}", "{!a{!b!} 1"},
        {"{!}", nullptr},                       // "{!" and "!}" may not share the "!"
        {"{!a", nullptr},                       // no closing "!}"
        {"{!a!} {!b", "1 {!b"},
        {"{!v!}", "{!b!}"},                     // inserted text is not searched again
        {"{!k!} {!a!}", "{!a!} x 1"},           // not even when its token recurs later
        {"\xff{!a!}\x80", "\xff" "1\x80"},      // bytes pass through
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        auto got = qv::cloud::ReplaceCallingEnvironmentTokens(c.line, &env);
        if (!c.want) {
            EXPECT_FALSE(got.has_value());
        } else {
            ASSERT_TRUE(got.has_value());
            EXPECT_EQ(*got, c.want);
        }
    }
    // Without an environment nothing is searched or replaced.
    EXPECT_FALSE(qv::cloud::ReplaceCallingEnvironmentTokens("{!a!}", nullptr).has_value());
    // Present but empty: tokens stay.
    const qv::OrderedMap<std::string> empty;
    EXPECT_FALSE(qv::cloud::ReplaceCallingEnvironmentTokens("{!a!}", &empty).has_value());
}

TEST(CallingEnvironmentTokens, HostileLinesCostTheirLength) {
    // A replace-all per token would touch the whole line once per token.
    const auto env = Environment();
    std::string many;
    for (int i = 0; i < 200000; ++i) many += "{!a!}";
    auto got = qv::cloud::ReplaceCallingEnvironmentTokens(many, &env);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, std::string(200000, '1'));

    std::string opens(1 << 20, '{');
    for (size_t i = 1; i < opens.size(); i += 2) opens[i] = '!';
    EXPECT_FALSE(qv::cloud::ReplaceCallingEnvironmentTokens(opens, &env).has_value());

    std::string unknown;
    for (int i = 0; i < 100000; ++i) unknown += "{!q!}";
    EXPECT_FALSE(qv::cloud::ReplaceCallingEnvironmentTokens(unknown, &env).has_value());
}

// The loader reads the text a load read; what it merges is what the next
// files see.
TEST(CallingEnvironmentFile, LoadsOneJsonObject) {
    struct Case {
        std::string text;
        bool box;
        std::vector<std::pair<std::string, std::string>> entries;
    };
    const std::vector<Case> cases = {
        {R"({"s":"text","n":5060,"f":1.5,"t":true,"z":null,"o":{"k":[1,"v"]},"l":[1,2],"u":"0123"})",
         false,
         {{"s", "text"}, {"n", "5060"}, {"f", "1.5"}, {"t", "true"}, {"z", "null"}, {"o", R"({"k":[1,"v"]})"},
          {"l", "[1,2]"}, {"u", "0123"}}},
        {"{}", false, {}},
        {" \n{ \"b\" : \"2\" ,\n \"a\":\"1\" }\n", false, {{"b", "2"}, {"a", "1"}}},
        {R"({"a":"1","a":"2"})", false, {{"a", "2"}}},
        {"\xEF\xBB\xBF{\"a\":\"x\"}", false, {{"a", "x"}}},
        {R"({"é":"ü"})", false, {{"é", "ü"}}},
        {"[1,2]", true, {}},
        {"\"text\"", true, {}},
        {"42", true, {}},
        {R"({"USER": "mallory", "PORT": )", true, {}},
        {"", true, {}},
        {"{\"a\":\"\xff\"}", true, {}},  // not UTF-8
        {R"({"a":"1"} trailing)", true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        LoadContext ctx;
        arrayIterator lines = arrayIterator::FromText(c.text);
        ParseCallingEnvironment(ctx, &lines, "cenv.dat");
        std::vector<std::pair<std::string, std::string>> got;
        for (const auto& [k, v] : ctx.newCallingEnvironment) got.emplace_back(k, v);
        EXPECT_EQ(got, c.entries);
        if (c.box)
            EXPECT_EQ(ctx.userMessages, std::vector<std::string>{"Error parsing Calling Environment File."});
        else
            EXPECT_TRUE(ctx.userMessages.empty());
        EXPECT_EQ(ctx.linesProcessed, 0);
        EXPECT_TRUE(ctx.rows.empty());  // values never reach the debug log
    }
    // No lines at all (nothing was read): the same box.
    LoadContext ctx;
    ParseCallingEnvironment(ctx, nullptr, "cenv.dat");
    EXPECT_EQ(ctx.userMessages.size(), 1u);
}

}  // namespace
