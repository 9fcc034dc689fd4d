// Soft-client logs with their calling-environment tokens, IP-phone, MPP and
// CMS logs.
#include "SipLogTestSupport.h"

#include <unistd.h>

#include "app/ParserDispatch.h"
#include "parsers/LineStream.h"
#include "parsers/Readers.h"
#include "parsers/cloud/CallingEnvironment.h"
#include "text/Text.h"

namespace {
namespace client_and_phone_logs_test {

using qv::LoadContext;
using qv::siplogs::ParseCmsSipTrace;
using qv::siplogs::ParseCsfTraceFile;
using qv::siplogs::ParseSynergyLiteMppTraceFile;
using qv::siplogs::ParseSynergyLiteTraceFile;

using namespace siptest;

using qv::FileRef;
using qv::arrayIterator;
using qv::cloud::ParseCallingEnvironment;

namespace {

// Fixture for the CSF soft-client tests. The environment is set on the app's working state, not
// handed to the parser, so a test must fill it before it reads a log; a test that skips this step
// sees the tokens just as the log wrote them.
class SoftClientLog : public SipLogTest {
protected:
    // Values that SoftClientLog tests expect in place of the tokens. The value of "nested" is
    // itself a token, so a parser that searched its own output again would show 2000 where
    // {!user!} must remain. There is no "unknown" key, which the fixture's Subject line relies on.
    void LoadEnvironment() {
        auto env = std::make_shared<qv::OrderedMap<std::string>>();
        env->Set("user", "2000");
        env->Set("host", "example.com");
        env->Set("me", "1000");
        env->Set("peer", "10.9.9.9");
        env->Set("nested", "{!user!}");
        env->Set("port", "5061");
        app->Working().callingEnvironment = env;
    }
};
// Adds nothing to the base; the name groups the IP-phone, MPP and CMS tests, none of which sets a
// calling environment.
class PhoneLog : public SipLogTest {};

// Pins the replacement rules on single lines: one pass from left to right, unknown keys left
// alone, and text that came in with a value not looked at again. For "x{!a!}y{!b!}z{!a!}" the
// three tokens give 1, two and 1, hence "x1ytwoz1".
TEST(CallingEnvironmentTokens, OnePassLeftToRight) {
    qv::OrderedMap<std::string> env;
    env.Set("a", "1");
    env.Set("b", "two");
    env.Set("", "empty key");
    env.Set("gone", "");
    env.Set("self", "{!a!}");
    env.Set("a{!b", "odd");
    struct Case {
        const char* line;
        const char* want;
    };
    // Each expected string is the whole line after replacement. Where it equals the input, as for
    // "{!A!}" or the lone "{!", no key matched or no token was closed.
    const std::vector<Case> cases = {
        {"no token", "no token"},
        {"{!a!}", "1"},
        {"x{!a!}y{!b!}z{!a!}", "x1ytwoz1"},
        {"{!a!}{!b!}", "1two"},
        {"{!x!} and {!a!}", "{!x!} and 1"},
        {"{!!}", "empty key"},
        {"[{!gone!}]", "[]"},
        {"{!self!} {!a!}", "{!a!} 1"},  // what a value brings in is not searched
        {"{!a{!b!}", "odd"},            // from the first "{!" to the first "!}"
        {"{!A!}", "{!A!}"},             // keys match byte for byte
        {"{!a!} {!b", "1 {!b"},         // an open token stays as written
        {"{!", "{!"},
        {"!}{!a!}!}", "!}1!}"},
    };
    using qv::cloud::ReplaceCallingEnvironmentTokens;
    // The function returns an empty optional when it replaced nothing, so value_or puts the input
    // line back and both kinds of case can share one comparison.
    for (const auto& c : cases)
        EXPECT_EQ(ReplaceCallingEnvironmentTokens(c.line, &env).value_or(c.line), c.want) << c.line;

    // Nothing is copied without an environment, without "{!" in the line, or
    // without a known key.
    EXPECT_FALSE(ReplaceCallingEnvironmentTokens("{!a!} stays", nullptr));
    // A plain line must give no result even with an environment present; the caller then goes on
    // with the line it already has.
    EXPECT_FALSE(ReplaceCallingEnvironmentTokens("nothing to fill", &env));
    // This line does hold a well-formed token, so it gets past the search for "{!" and is turned
    // down only because no key matches.
    EXPECT_FALSE(ReplaceCallingEnvironmentTokens("{!x!} unknown only", &env));
}

// Reads the environment file's JSON into ordered string pairs. Values that aren't strings become
// their JSON text: 5 gives "5", null gives "null", and the object {"f": 1} comes back compact as
// {"f":1}. A root that isn't an object, a truncated object and an empty file each leave no keys
// and one message.
TEST(CallingEnvironmentFile, KeysValuesAndFaults) {
    struct Case {
        const char* text;
        // A vector of pairs and not a map, because the order of the keys is part of what is
        // compared: "b" must stay ahead of "a".
        std::vector<std::pair<std::string, std::string>> keys;  // in file order
        bool error;
    };
    const std::vector<Case> cases = {
        {R"({"b": "x", "a": 5, "c": true, "d": null, "e": {"f": 1}})",
         {{"b", "x"}, {"a", "5"}, {"c", "true"}, {"d", "null"}, {"e", R"({"f":1})"}},
         false},
        {"{}", {}, false},
        {"[1, 2]", {}, true},
        {"{\"a\": ", {}, true},
        {"", {}, true},
    };
    // Every case gets its own LoadContext, so keys and messages from one text can't leak into the
    // checks of the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        LoadContext ctx;
        arrayIterator lines = arrayIterator::FromText(c.text);
        ParseCallingEnvironment(ctx, &lines, "callenv.dat");
        // Copying the ordered map into a vector makes the comparison below sensitive to order as
        // well as content.
        std::vector<std::pair<std::string, std::string>> got(ctx.newCallingEnvironment.begin(),
                                                             ctx.newCallingEnvironment.end());
        EXPECT_EQ(got, c.keys);
        // An empty object is valid and must stay silent, which tells it apart from the faulty
        // texts that also yield no keys.
        EXPECT_EQ(ctx.userMessages.size(), c.error ? 1u : 0u);
        if (c.error) {
            EXPECT_EQ(ctx.userMessages[0], "Error parsing Calling Environment File.");
        }
    }
}

// Reads the whole fixture with tokens filled in and checks the message rows, the header fields
// taken from them and the line count.
TEST_F(SoftClientLog, FixtureWithEnvironment) {
    LoadEnvironment();
    const int64_t lines = ReadFixture("softclient.log", ParseCsfTraceFile);
    // The parser has inner loops that also consume lines. Equality with the fixture's line count
    // shows that none was skipped or counted twice when control passed between them.
    EXPECT_EQ(app->Working().linesProcessed, lines);
    // The columns are line number, message name, direction, timestamp, peer address and node id.
    // The last two carry over from message to message until a line gives a new value, which is why
    // later rows repeat earlier addresses.
    ExpectMessages(Messages(),
                   {
                       {2, "INVITE", "Out", "05/06/2021 07:08:09.123", "10.9.9.9", "10.8.0.5"},
                       // No year written: the clock's. No address line before the next
                       // header: the peer address stays.
                       {13, "200 OK", "In", "05/06/2023 07:08:10.500", "10.9.9.9", "10.8.0.5"},
                       // A line with both markers is no header; the node id is handed on.
                       {20, "BYE", "In", "05/06/2023 07:08:11.000", "10.9.9.8", "10.8.0.5"},
                       // Cut short by the end of the file.
                       {29, "200 OK", "Out", "05/06/2023 07:08:12.000", "10.9.9.8", "10.8.0.5"},
                   },
                   "softclient.log");
    auto invite = Sip(0);
    EXPECT_TRUE(qv::text::StartsWith(invite->GetMsgText(), "INVITE sip:2000@example.com SIP/2.0\n"));
    EXPECT_NE(invite->GetMsgText().find("Via: SIP/2.0/TLS 10.8.0.5:5061;"), std::string::npos);
    // The {!user!} seen here is what the value of "nested" brought in. It stays although "user"
    // has a value, because inserted text isn't searched; {!unknown!} stays for want of a key.
    EXPECT_NE(invite->GetMsgText().find("Subject: {!user!} and {!unknown!}"), std::string::npos);
    EXPECT_EQ(invite->GetFromHeaderUser(), "1000");
    EXPECT_EQ(invite->GetToHeaderUser(), "2000");
    // The BYE comes in from the other side, so the user who was in the To header of the INVITE is
    // now in the From header.
    EXPECT_EQ(Sip(2)->GetFromHeaderUser(), "2000");
    EXPECT_EQ(CountRows(" Done Parsing"), 1);
}

// The same log without an environment must still give four messages. Only the values differ: the
// called user is the raw token, and the peer address can't be read from its line.
TEST_F(SoftClientLog, FixtureWithoutEnvironment) {
    ReadFixture("softclient.log", ParseCsfTraceFile);
    ASSERT_EQ(Messages().size(), 4u);
    auto invite = Sip(0);
    EXPECT_EQ(invite->GetToHeaderUser(), "{!user!}");
    EXPECT_NE(invite->GetMsgText().find("INVITE sip:{!user!}@{!host!} SIP/2.0"), std::string::npos);
    EXPECT_NE(invite->GetIPAddress(), "10.9.9.9");  // "[{!peer!}]" holds no address
}

// Tokens must be filled before the parser tests a line for its markers. Here the header marker,
// the end marker and the address line all exist only as values, so replacing tokens just in the
// stored text would find no message at all.
TEST_F(SoftClientLog, TokensTakePartInTheTests) {
    auto env = std::make_shared<qv::OrderedMap<std::string>>();
    env->Set("end", "::End-Of-Sip-Message::");
    env->Set("addr", "[[MESSAGE_1.0]]: [10.1.2.3]");
    env->Set("hdr", "[platform_print_sip_msg]");
    app->Working().callingEnvironment = env;
    const std::string text =
        "2021-05-06 07:08:09,123 DEBUG {!hdr!} - sipio-sent---> INVITE sip:2@h SIP/2.0\nVia: SIP/2.0/UDP h\n"
        "Call-ID: c\n{!end!}\n{!addr!}\n";
    Read(text, ParseCsfTraceFile);
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0]->GetIPAddress(), "10.1.2.3");
    // The end marker closes the message and isn't part of it, even when it came from a token.
    EXPECT_EQ(Messages()[0]->GetMsgText().find("End-Of"), std::string::npos);
}

// Covers the limit for a single line. "{!big!} " is 8 characters, so the X-Big line holds 80,000
// characters of tokens that would become about 1 GB if all 10,000 were filled. X-Two shows that
// two tokens already reach the limit, as the second copy of a 100,000-character value no longer
// fits.
TEST_F(SoftClientLog, LinesCutByTheTokenBoundAreCounted) {
    auto env = std::make_shared<qv::OrderedMap<std::string>>();
    env->Set("big", std::string(100'000, 'v'));
    app->Working().callingEnvironment = env;
    std::string many;
    for (int i = 0; i < 10'000; ++i) many += "{!big!} ";
    const std::string text =
        "2021-05-06 07:08:09,123 DEBUG [platform_print_sip_msg] - sipio-sent---> INVITE sip:2@h SIP/2.0\n"
        "Via: SIP/2.0/UDP h\nCall-ID: c\nX-Big: " + many + "\n::End-Of-Sip-Message::\n"
        "2021-05-06 07:08:10,123 DEBUG [platform_print_sip_msg] - sipio-sent---> BYE sip:2@h SIP/2.0\n"
        "Via: SIP/2.0/UDP h\nCall-ID: c\nX-Two: {!big!}{!big!}\n::End-Of-Sip-Message::\n";
    Read(text, ParseCsfTraceFile, "client.log");
    ASSERT_EQ(Messages().size(), 2u);
    // With many.size() at 80,000 this allows 500,000 characters: five times the written tokens
    // plus one full value.
    EXPECT_LT(Messages()[0]->GetMsgText().size(), 5 * many.size() + 100'000);
    // One row for the file gives the number of affected lines, X-Big and X-Two, not one row per
    // line or per token.
    EXPECT_EQ(CountRows("client.log: 2 lines keep calling-environment tokens as written"), 1);
    // Guards the two index accesses below, which need at least two rows. The summary must come
    // directly before the closing " Done Parsing" row.
    ASSERT_GE(ui->debugRows.size(), 2u);
    EXPECT_NE(ui->debugRows.back().find(" Done Parsing"), std::string::npos);
    EXPECT_NE(ui->debugRows[ui->debugRows.size() - 2].find("client.log: 2 lines keep"), std::string::npos);
}

// The line's bound lets each line take every value once, so many lines
// carrying many long values multiplied them (3 MB of input made 1.9 GB): the
// file as a whole may grow by four times its size plus a fixed allowance,
// and past that its tokens stay as written, with a row and a note naming it.
TEST_F(SoftClientLog, AFilesTokensGrowItByABoundTiedToItsSize) {
    // Ten values of 100,000 characters, each of a different letter, so that the body shows which
    // value was filled in where.
    auto env = std::make_shared<qv::OrderedMap<std::string>>();
    std::string tokens;
    for (int k = 0; k < 10; ++k) {
        env->Set("v" + std::to_string(k), std::string(100'000, char('a' + k)));
        tokens += "{!v" + std::to_string(k) + "!}";
    }
    env->Set("user", "2000");
    app->Working().callingEnvironment = env;
    // Every header line takes all ten values: 1 MB a line, 40 MB in all.
    std::string text = "2021-05-06 07:08:09,123 DEBUG [platform_print_sip_msg] - sipio-sent---> INVITE "
                       "sip:{!user!}@h SIP/2.0\nVia: SIP/2.0/UDP h\nCall-ID: c\n";
    // Each of the 40 lines writes 60 characters of tokens that stand for 1,000,000 characters of
    // values. No line repeats a value, so it's the limit for the file that stops them and not the
    // one for the line.
    for (int i = 0; i < 40; ++i) text += "X-" + std::to_string(i) + ": " + tokens + "\n";
    text += "To: <sip:{!user!}@h>\n::End-Of-Sip-Message::\n";
    Read(text, ParseCsfTraceFile, "client.log");
    ASSERT_EQ(Messages().size(), 1u);
    const std::string body = Sip(0)->GetMsgText();
    // The growth limit counts only what is added, so the size of the text as written is added once
    // more to get the largest possible body.
    EXPECT_LE(body.size(), qv::cloud::kTokenFileAllowance + qv::cloud::kTokenGrowthPerFileByte * text.size() + text.size());
    // Filled in order while the bound lasts; small values still go in after.
    EXPECT_TRUE(qv::text::StartsWith(body, "INVITE sip:2000@h SIP/2.0\n"));
    EXPECT_NE(body.find("X-0: " + std::string(100'000, 'a') + std::string(100'000, 'b')), std::string::npos);
    // The last large line comes long after the allowance is used up and must hold its ten tokens
    // unchanged.
    EXPECT_NE(body.find("X-39: " + tokens), std::string::npos);
    // Filling this token makes the line shorter, 8 characters becoming 4, so it goes in even when
    // nothing is left of the allowance.
    EXPECT_NE(body.find("To: <sip:2000@h>"), std::string::npos);
    // Sixteen lines of 1 MB fit in the allowance and the remaining 40 - 16 = 24 keep at least one
    // token. A line that is filled only in part counts among the 24.
    EXPECT_EQ(CountRows("client.log: 24 lines keep calling-environment tokens as written: the file's text may grow "
                        "by at most 4 times the file's size plus 16 MB"),
              1);
    // Reaching the limit for the file also tells the user, in addition to the debug row.
    ASSERT_EQ(ui->messages.size(), 1u);
    EXPECT_EQ(ui->messages[0], "client.log: read to the end, but 24 lines keep calling-environment tokens as written: "
                               "their values would have made its text grow by more than 4 times the file's size plus "
                               "16 MB.");

    // Ordinary values in every line are all filled, with nothing to tell.
    ui->messages.clear();
    // The app holds the same shared environment, so changing the value here takes effect in the
    // next read without setting it again.
    env->Set("v0", "alice");
    std::string many = "2021-05-06 07:08:09,123 DEBUG [platform_print_sip_msg] - sipio-sent---> INVITE "
                       "sip:{!user!}@h SIP/2.0\n";
    // The two tokens take 14 characters and their values, alice and 2000, take 9. Even 20,000 such
    // lines never add to the text, so no limit is touched.
    for (int i = 0; i < 20'000; ++i) many += "X-" + std::to_string(i) + ": {!v0!}{!user!}\n";
    many += "::End-Of-Sip-Message::\n";
    Read(many, ParseCsfTraceFile, "plain.log");
    // The message of the first read is still in the store, so the new one is the second and is
    // reached as Sip(1).
    ASSERT_EQ(Messages().size(), 2u);
    EXPECT_NE(Sip(1)->GetMsgText().find("X-19999: alice2000"), std::string::npos);
    EXPECT_EQ(CountRows("plain.log"), 0);
    EXPECT_TRUE(ui->messages.empty());
}

// Reads the IP-phone fixture and follows one call through to the record found by its GUID, so that
// both the messages and the call data built from them are checked.
TEST_F(PhoneLog, IpPhoneFixture) {
    const int64_t lines = ReadFixture("phone.log", ParseSynergyLiteTraceFile);
    EXPECT_EQ(app->Working().linesProcessed, lines);
    ExpectMessages(Messages(),
                   {
                       {2, "INVITE", "Out", "03/05/2023 14:03:09.007", "10.0.0.2", "10.0.0.9"},
                       // The next header ends the address search: the peer address stays.
                       {17, "100 Trying", "In", "03/05/2023 14:03:09.100", "10.0.0.2", "10.0.0.9"},
                       {24, "BYE", "In", "03/05/2023 14:03:10.000", "10.0.0.3", "10.0.0.9"},
                       {34, "200 OK", "Out", "03/05/2023 14:03:10.100", "10.0.0.3", "10.0.0.9"},
                   },
                   "phone.log");
    EXPECT_FALSE(HasBlankLine(Sip(0)->GetMsgText()));  // blank lines left out
    auto r = GuidRecord("4-3-2-1");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->callingPartyNumber(), "1000");
    EXPECT_EQ(r->originalCalledPartyNumber(), "2000");
    EXPECT_EQ(r->finalCalledPartyNumber(), "1000");
}

// Covers the places where the loops for the body and for the address line can run into another
// header. That header must start the next message, not be swallowed by the loop that met it.
TEST_F(PhoneLog, LoopsEndAtTheNextHeader) {
    // The block is four lines long and leaves out the end line, so a case can add it or not.
    const std::string block = "Mar 05 14:03:09.007999 JAVA-sipio-sent---> INVITE sip:2@10.0.0.2 SIP/2.0\n"
                              "Via: SIP/2.0/UDP 10.0.0.9:5060\nTo: <sip:2@10.0.0.2>\nCall-ID: c\n";
    const std::string end = "::End-Of-Sip-Message::\n";
    struct Case {
        const char* name;
        std::string text;
        std::vector<int64_t> lines;
        std::vector<std::string> addresses;
    };
    const std::vector<Case> cases = {
        {"two blocks without an address line", block + end + block + end, {1, 6}, {"10.0.0.2", "10.0.0.2"}},
        {"a block without its end line", block + block + end + "JAVA-[[MESSAGE_1.0]]: [10.0.0.7]\n", {1, 5},
         {"10.0.0.2", "10.0.0.7"}},
        {"an address line without an address keeps the last",
         block + end + "JAVA-[[MESSAGE_1.0]]: [10.0.0.7]\n" + block + end + "JAVA-[[MESSAGE_1.0]]: [10.0.0.8:5060]\n",
         {1, 7},
         {"10.0.0.7", "10.0.0.7"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Messages add up over several reads, so without this the cases after the first would find
        // the earlier messages too.
        Reset();
        const int64_t count = Read(c.text, ParseSynergyLiteTraceFile);
        // When a loop stops at a header, the line has been read but still has to be handled.
        // Counting it again there would show up here.
        EXPECT_EQ(app->Working().linesProcessed, count);
        const auto msgs = Messages();
        ASSERT_EQ(msgs.size(), c.lines.size());
        for (size_t i = 0; i < msgs.size(); ++i) {
            EXPECT_EQ(msgs[i]->GetLineNumber(), c.lines[i]) << i;
            EXPECT_EQ(msgs[i]->GetIPAddress(), c.addresses[i]) << i;
        }
    }
}

TEST_F(PhoneLog, MppFixtureThroughItsRow) {
    arrayIterator lines = LinesOf(Fixture("mpp.log"));
    const int64_t count = lines.Count();
    // Goes through the app's dispatch and not straight to the parser, so no phone address is
    // passed in by the test. The debug row checked below shows that it was found in the log
    // itself.
    qvtest::ReadInto(*app, [&](LoadContext& ctx) { qv::app::ReadFile(ctx, Fixture("mpp.log"), &lines, 19); });
    EXPECT_EQ(app->Working().linesProcessed, count);
    EXPECT_EQ(CountRows("Found IP Address for MPP Phone = 10.0.0.9"), 1);
    ExpectMessages(Messages(),
                   {
                       // The far end from the header; the phone's own address as node id.
                       {2, "INVITE", "Out", "01/14/2023 10:22:33.123", "10.0.0.5", "10.0.0.9"},
                       // A "sipio-" block: the address line's address.
                       {16, "100 Trying", "In", "01/14/2023 10:22:33.200", "10.0.0.5", "10.0.0.5"},
                       // No address line before the next header; node id handed on.
                       {24, "BYE", "In", "01/14/2023 10:22:34.000", "10.0.0.5", "10.0.0.5"},
                       {33, "200 OK", "Out", "01/14/2023 10:22:34.100", "10.0.0.7", "10.0.0.9"},
                   },
                   "mpp.log");
    const std::string invite = Sip(0)->GetMsgText();
    EXPECT_TRUE(qv::text::StartsWith(invite, "INVITE sip:2000@example.com SIP/2.0\n"));
    // Continuation records carry on the line before; "^M" is cut.
    EXPECT_NE(invite.find("\nContact: <sip:1000@10.0.0.9:5061;transport=tls>\n"), std::string::npos);
    EXPECT_EQ(invite.find("^M"), std::string::npos);
    // The record prefix of a continuation line must be gone once its text is joined to the line
    // before.
    EXPECT_EQ(invite.find("voice-"), std::string::npos);
    EXPECT_EQ(Sip(2)->GetCallId(), "mpp-1@10.0.0.9");
    auto r = GuidRecord("11-22-33-44");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->finalCalledPartyNumber(), "1000");
}

// The MPP counterpart of LoopsEndAtTheNextHeader, with the node id as the value that is carried
// from one message to the next.
TEST_F(PhoneLog, MppLoopsEndAtTheNextHeader) {
    // Three lines without the end line. The tag decides the path: a "sipio-" tag makes the parser
    // look for an address line after the block, while other tags keep the phone's address.
    auto block = [](const std::string& tag, const std::string& to) {
        return "Jan 14 10:22:33.123456 p [" + tag + "] voice- =====> Send (TLS) [" + to +
               "]:5061 SIP MSG::  INVITE sip:2@h SIP/2.0^M\nVia: SIP/2.0/TLS 10.0.0.9:5061;branch=z^M\nCall-ID: c^M\n";
    };
    const std::string end = "::End-Of-Sip-Message::\n";
    struct Case {
        const char* name;
        std::string text;
        std::vector<int64_t> lines;
        std::vector<std::string> nodes;  // the address handed over becomes the node id
    };
    const std::vector<Case> cases = {
        {"a block without its end line", block("x", "10.0.0.5") + block("x", "10.0.0.6") + end, {1, 4},
         {"10.0.0.9", "10.0.0.9"}},
        {"a sipio- block without an address line", block("sipio-0", "10.0.0.5") + end + block("x", "10.0.0.6") + end,
         {1, 5}, {"10.0.0.9", "10.0.0.9"}},
        {"a sipio- block with its address line",
         block("sipio-0", "10.0.0.5") + end + "JAVA-[[MESSAGE_1.0]]: [10.0.0.5]\n" + block("sipio-1", "10.0.0.6") + end,
         {1, 6}, {"10.0.0.5", "10.0.0.5"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        const int64_t count =
            Read(c.text, [](LoadContext& ctx, arrayIterator& l, const FileRef& f) {
                // The phone's address is given here, so the outcome doesn't depend on finding it
                // in a Via line.
                ParseSynergyLiteMppTraceFile(ctx, l, f, "10.0.0.9");
            });
        EXPECT_EQ(app->Working().linesProcessed, count);
        const auto msgs = Messages();
        ASSERT_EQ(msgs.size(), c.lines.size());
        for (size_t i = 0; i < msgs.size(); ++i) {
            EXPECT_EQ(msgs[i]->GetLineNumber(), c.lines[i]) << i;
            EXPECT_EQ(msgs[i]->GetNodeId(), c.nodes[i]) << i;
        }
    }
}

// Read in one pass, the phone's address found on the way, an MPP log loads as
// when the address is looked for first: whole, and fed forward through tiny
// blocks with a look-back of one line.
TEST_F(PhoneLog, MppAddressFoundOnTheWayAsWhenLookedForFirst) {
    // Makes one header line with free choice of tag, direction and far address; an empty tag gives
    // a block that isn't a "sipio-" one.
    auto header = [](const std::string& tag, const std::string& dir, const std::string& to) {
        return "Jan 14 10:22:33.123456 p " + tag + " voice- " + dir + " (TLS) [" + to +
               "]:5061 SIP MSG::  INVITE sip:2@h SIP/2.0^M\n";
    };
    const std::string send = "=====> Send", recv = "<===== Recv";
    // The transport matters: the phone's address is learned from a TLS Via after a send header, so
    // a body with UDP gives the parser no such address.
    auto body = [](const std::string& via, const std::string& call) {
        return "Via: SIP/2.0/" + via + " 10.0.0.9:5061;branch=z^M\nCall-ID: " + call + "^M\n::End-Of-Sip-Message::\n";
    };
    const std::string addressLine = "JAVA-[[MESSAGE_1.0]]: from [10.0.0.5]:5061\n";
    // The cases put the discovery at awkward points. In the first, three received messages pass
    // before message "d" reveals the address, so a single pass has to bring the earlier ones into
    // line afterwards. In the last, the file ends on the send header and there is no following
    // line to look at.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"received messages before the first send with a TLS Via",
         header("", recv, "10.0.0.5") + body("UDP", "a") + header("[sipio-0]", recv, "10.0.0.5") + body("UDP", "b") +
             header("[sipio-1]", recv, "10.0.0.6") + body("UDP", "c") + addressLine + header("", send, "10.0.0.7") +
             body("TLS", "d") + header("[sipio-2]", recv, "10.0.0.7") + body("UDP", "e")},
        {"no TLS Via at all", header("", send, "10.0.0.5") + body("UDP", "a") + header("[sipio-0]", recv, "10.0.0.5") +
                                  body("UDP", "b") + header("[sipio-1]", recv, "10.0.0.6") + body("UDP", "c")},
        {"a send header right after a send header is no address line",
         header("", send, "10.0.0.5") + header("", send, "10.0.0.6") + body("TLS", "a") +
             header("[sipio-0]", recv, "10.0.0.5") + body("UDP", "b") + header("", send, "10.0.0.8") +
             body("TLS", "c")},
        {"the address line of a sipio block before the address is known",
         header("[sipio-0]", recv, "10.0.0.5") + body("UDP", "a") + addressLine + header("[sipio-1]", recv, "10.0.0.6") +
             body("UDP", "b") + "stray line\n" + header("", send, "10.0.0.5") + body("TLS", "c")},
        {"a send header on the last line", header("[sipio-0]", recv, "10.0.0.5") + body("UDP", "a") +
                                               "Jan 14 10:22:39.000000 p voice- =====> Send"},
    };
    // The process id keeps test runs going on at the same time from writing to each other's file.
    const fs::path dir = fs::temp_directory_path() / ("qv-mpp-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // Turns all that must agree into one string: line count, line number, address, node id and
    // text of each message, and the debug rows in order. A difference in any of them fails the
    // comparison.
    auto snapshot = [&] {
        std::string s = std::to_string(app->Working().linesProcessed) + "\n";
        for (const auto& m : Messages())
            s += std::to_string(m->GetLineNumber()) + "|" + m->GetIPAddress() + "|" + m->GetNodeId() + "|" +
                 m->GetMsgText() + "\n";
        for (const auto& r : ui->debugRows) s += r + "\n";
        return s;
    };
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        Reset();
        Read(text, [](LoadContext& ctx, arrayIterator& l, const FileRef& f) {
            // The reference result takes two passes. The search moves the iterator forward, so it
            // has to be reset before parsing or the messages already passed would be lost.
            const std::string address = qv::FindMppPhoneIpAddress(ctx, &l);
            l.Reset();
            ParseSynergyLiteMppTraceFile(ctx, l, f, address);
        });
        const std::string firstLookedFor = snapshot();
        // Two empty results would be equal as well, so the reference must contain messages for the
        // comparisons below to mean anything.
        EXPECT_FALSE(Messages().empty());

        Reset();
        // No address is passed, so the parser has to find it while it reads.
        Read(text, [](LoadContext& ctx, arrayIterator& l, const FileRef& f) { ParseSynergyLiteMppTraceFile(ctx, l, f); });
        EXPECT_EQ(snapshot(), firstLookedFor);

        Reset();
        const fs::path file = dir / "mpp.log";
        // The stream is a temporary that is destroyed at the end of this statement, which flushes
        // and closes the file before it is opened for reading.
        std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
        arrayIterator forward;
        forward.stream = std::make_shared<qv::LineStream>(7, false);
        // With a single line kept, the parser can't return to the start of the file as the
        // reference read does. Whatever it needs from earlier lines it must carry along itself.
        forward.keepLines = 1;
        std::string error;
        ASSERT_TRUE(forward.stream->Open(file, error)) << error;
        qvtest::ReadInto(*app, [&](LoadContext& ctx) {
            // The path given here is not where the text lies; the lines come from the stream
            // opened above.
            ParseSynergyLiteMppTraceFile(ctx, forward, fs::path("/logs") / "x.log");
        });
        EXPECT_EQ(snapshot(), firstLookedFor);
    }
    fs::remove_all(dir);
}

// Calls the CMS parser directly. In each row the peer address and the node id are the same, as the
// address found after a block serves for both.
TEST_F(PhoneLog, CmsTraceThroughItsFunction) {
    const int64_t lines = ReadFixture("cms.log", ParseCmsSipTrace);
    EXPECT_EQ(app->Working().linesProcessed, lines);
    ExpectMessages(Messages(),
                   {
                       // The address after the block is handed over and becomes the node id.
                       {2, "INVITE", "Out", "04/02/2023 09:00:01.250", "10.5.0.2", "10.5.0.2"},
                       // "[10.5.0.2:5060]" is no address: the last one stays.
                       {12, "200 OK", "In", "04/02/2023 09:00:01.500", "10.5.0.2", "10.5.0.2"},
                       {20, "BYE", "Out", "04/02/2023 09:00:02.000", "10.5.0.3", "10.5.0.3"},
                   },
                   "cms.log");
    // Continuation records stay whole lines; blank lines are left out.
    EXPECT_NE(Sip(0)->GetMsgText().find("\nApr 02 09:00:01.250001 cms1 (T) voice-CSeq: 1 INVITE\n"),
              std::string::npos);
    EXPECT_FALSE(HasBlankLine(Sip(0)->GetMsgText()));
    EXPECT_EQ(CountRows(" Done Parsing"), 1);
}

}  // namespace

}  // namespace client_and_phone_logs_test
}  // namespace
