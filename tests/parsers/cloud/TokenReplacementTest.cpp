// Filling calling-environment tokens into one line.
#include <gtest/gtest.h>

#include "app/App.h"
#include "parsers/cloud/CallingEnvironment.h"

namespace {
namespace token_replacement_test {

using qv::cloud::ReplaceCallingEnvironmentTokens;
using qv::app::App;

namespace {

qv::OrderedMap<std::string> Env() {
    qv::OrderedMap<std::string> env;
    env.Set("a", "1");
    env.Set("user1", "alice@example.com");
    env.Set("tok", "{!a!}");  // a value that looks like a token
    env.Set("empty", "");
    env.Set("", "EMPTYKEY");
    env.Set("a{!b", "NESTED");
    return env;
}

struct Case {
    const char* line;
    const char* expected;  // nullptr: the line stays as it is (nothing returned)
};

}  // namespace

TEST(TokenReplacement, OnePassOverTheLineAsGiven) {
    const auto env = Env();
    const Case cases[] = {
        {"no tokens here", nullptr},
        {"", nullptr},
        {"{!a!}", "1"},
        {"x={!a!} y={!a!}", "x=1 y=1"},                                  // twice in a line
        {"{!user1!} calls {!user2!}", "alice@example.com calls {!user2!}"},  // unknown key kept
        {"{!user2!}", nullptr},                                          // only unknown keys: no copy
        {"v={!tok!} then {!a!}", "v={!a!} then 1"},                     // inserted text is not searched
        {"{!tok!}", "{!a!}"},
        {"[{!empty!}]", "[]"},
        {"{!!}", "EMPTYKEY"},
        {"{!a{!b!}", "NESTED"},       // a token runs to the first closing mark
        {"{!a", nullptr},             // no closing mark
        {"{!a!} {!a", "1 {!a"},       // the last one is not closed
        {"{!}", nullptr},             // "{!" and "!}" do not share the "!"
        {"!}{!a!}{!", "!}1{!"},
        {"{!A!}", nullptr},           // keys are case-sensitive
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        auto got = ReplaceCallingEnvironmentTokens(c.line, &env);
        if (!c.expected) {
            EXPECT_FALSE(got.has_value()) << *got;
        } else {
            ASSERT_TRUE(got.has_value());
            EXPECT_EQ(*got, c.expected);
        }
    }
}

TEST(TokenReplacement, NoEnvironmentLeavesEveryLine) {
    EXPECT_FALSE(ReplaceCallingEnvironmentTokens("{!a!}", nullptr).has_value());
    const qv::OrderedMap<std::string> empty;
    EXPECT_FALSE(ReplaceCallingEnvironmentTokens("{!a!}", &empty).has_value());
}

TEST(TokenReplacement, TheLoadsEnvironmentIsMissingUntilAFileBringsIt) {
    App& app = App::ResetForTesting();
    EXPECT_FALSE(ReplaceCallingEnvironmentTokens("{!a!}", app.Working().callingEnvironment.get()).has_value());
    app.Working().callingEnvironment = std::make_shared<qv::OrderedMap<std::string>>(Env());
    EXPECT_EQ(ReplaceCallingEnvironmentTokens("<{!a!}>", app.Working().callingEnvironment.get()).value_or("?"), "<1>");
}

TEST(TokenReplacement, LongLineOfTokensIsLinear) {
    // A hostile line: many tokens, each replaced; one pass keeps this instant.
    const auto env = Env();
    std::string line;
    for (int i = 0; i < 200000; ++i) line += "{!a!}";
    auto got = ReplaceCallingEnvironmentTokens(line, &env);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->size(), 200000u);
}

}  // namespace token_replacement_test
}  // namespace
