// Token replacement and the loading of calling-environment files.
#include <gtest/gtest.h>

#include <chrono>

#include "CloudTestSupport.h"
#include "parsers/cloud/CallingEnvironment.h"

namespace {
namespace calling_environment_test {

using qv::LoadContext;

using namespace cloudtest;

using qv::arrayIterator;
using qv::cloud::ParseCallingEnvironment;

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

// A line's growth is bounded by the line and the values: up to four times
// the line's length in values, then each value once more; past that tokens
// stay as written and the caller is told. (10,000 tokens of one 100 KB value
// made a line of a gigabyte.)
TEST(CallingEnvironmentTokens, GrowthIsBoundedByTheLineAndTheValues) {
    const std::string big(100'000, 'B');
    const std::string big2(50'000, 'C');
    qv::OrderedMap<std::string> env;
    env.Set("big", big);
    env.Set("big2", big2);
    env.Set("a", "1");
    std::string manyBig;
    for (int i = 0; i < 10'000; ++i) manyBig += "{!big!} ";  // 80,000 bytes
    struct Case {
        const char* name;
        std::string line;
        std::string want;
        bool cut;
    };
    const std::vector<Case> cases = {
        {"one value longer than the line", "<{!big!}>", "<" + big + ">", false},
        {"two values, each once", "{!big!}{!big2!}", big + big2, false},
        {"the same value again is cut", "{!big!}{!big!}{!a!}", big + "{!big!}1", true},
        // 320,000 bytes of allowance take three; the fourth is the value's once.
        {"10,000 tokens", manyBig, big + " " + big + " " + big + " " + big + " " + manyBig.substr(4 * 8), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool cut = !c.cut;
        auto got = qv::cloud::ReplaceCallingEnvironmentTokens(c.line, &env, &cut);
        ASSERT_TRUE(got);
        EXPECT_TRUE(*got == c.want) << got->size() << " bytes, want " << c.want.size();
        EXPECT_EQ(cut, c.cut);
        EXPECT_LE(got->size(), 5 * c.line.size() + big.size() + big2.size() + 1);
    }
    // Many small tokens are within the allowance: all filled, nothing cut.
    std::string small;
    for (int i = 0; i < 10'000; ++i) small += "{!a!}";
    bool cut = true;
    EXPECT_EQ(qv::cloud::ReplaceCallingEnvironmentTokens(small, &env, &cut), std::string(10'000, '1'));
    EXPECT_FALSE(cut);
    cut = true;
    EXPECT_FALSE(qv::cloud::ReplaceCallingEnvironmentTokens("{!x!}", &env, &cut));
    EXPECT_FALSE(cut);

    // A reader's filler counts each cut line once, also when it is handed
    // in again (put back), and writes one row per file.
    qv::cloud::TokenFiller filler(&env);
    const std::string cutLine = "{!big!}{!big!}";
    EXPECT_TRUE(filler.Fill(cutLine));
    EXPECT_TRUE(filler.Fill(cutLine));
    EXPECT_TRUE(filler.Fill("{!a!}"));
    const std::string other = cutLine;
    EXPECT_TRUE(filler.Fill(other));
    EXPECT_EQ(filler.CutLines(), 2);
    LoadContext ctx;
    filler.WriteRow(ctx, "client.log");
    ASSERT_EQ(ctx.rows.size(), 1u);
    EXPECT_NE(ctx.rows[0].text.find(" client.log: 2 lines keep calling-environment tokens as written: their values "
                                    "would have made it longer than 4 times the line plus each value once"),
              std::string::npos)
        << ctx.rows[0].text;
    LoadContext none;
    qv::cloud::TokenFiller(&env).WriteRow(none, "client.log");
    EXPECT_TRUE(none.rows.empty());
}

// A file's filler spends one budget over all its lines: four times the bytes
// read plus a fixed allowance. A line handed in again (put back) is filled as
// the first time and counted once; the cut is told in a row and a note.
TEST(CallingEnvironmentTokens, AFilesGrowthIsBoundedByItsSize) {
    qv::OrderedMap<std::string> env;
    env.Set("m", std::string(1'000'000, 'm'));
    env.Set("a", "1");
    qv::cloud::TokenFiller filler(&env);
    std::vector<std::string> lines(18, "x {!m!} {!a!}");
    const size_t fits = qv::cloud::kTokenFileAllowance / 1'000'000;  // 16
    for (size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(i);
        for (int again = 0; again < 2; ++again) {
            const auto got = filler.Fill(lines[i]);
            ASSERT_TRUE(got);
            EXPECT_TRUE(*got == (i < fits ? "x " + *env.Find("m") + " 1" : "x {!m!} 1")) << got->size();
        }
    }
    EXPECT_EQ(filler.Added(), fits * 1'000'001 + (lines.size() - fits));  // "1" still goes in
    EXPECT_EQ(filler.OverBudgetLines(), int64_t(lines.size() - fits));
    EXPECT_EQ(filler.CutLines(), 0);
    LoadContext ctx;
    filler.WriteRow(ctx, "/logs/calling.log");
    ASSERT_EQ(ctx.rows.size(), 1u);
    EXPECT_NE(ctx.rows[0].text.find(" calling.log: 2 lines keep calling-environment tokens as written: the file's "
                                    "text may grow by at most 4 times the file's size plus 16 MB (the values put "
                                    "in came to 16000018 bytes for 252 bytes read)"),
              std::string::npos)
        << ctx.rows[0].text;
    ASSERT_EQ(ctx.fileProblems.size(), 1u);
    EXPECT_EQ(ctx.fileProblems[0].path, "/logs/calling.log");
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
        // Nested deeper than the limit is no JSON: 100,000 levels (about
        // 200 KB) overflowed the stack when the value was copied.
        {R"({"a":"1","d":)" + std::string(100'000, '[') + std::string(100'000, ']') + R"(,"b":"2"})", true, {}},
        {R"({"d":)" + std::string(64, '[') + std::string(64, ']') + "}", true, {}},
        {R"({"d":)" + std::string(63, '[') + std::string(63, ']') + R"(,"b":"2"})", false,
         {{"d", std::string(63, '[') + std::string(63, ']')}, {"b", "2"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 80));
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

}  // namespace calling_environment_test
}  // namespace
