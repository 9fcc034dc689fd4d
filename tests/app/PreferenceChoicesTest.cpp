// What the preferences window shows of the store, and the re-timing and
// re-sorting of the messages when the offset or the sorting choice changed.
#include <gtest/gtest.h>

#include "AppTestSupport.h"
#include "app/PreferenceChoices.h"
#include "app/Preferences.h"
#include "model/MessageList.h"
#include "model/MessageBlocks.h"

namespace {
namespace preference_choices_test {

using namespace qv::app;
using PreferencesModule::Prefs;
using qv::Message;
using qv::MessageList;
using qv::MessagePtr;

// The hour rows run from -12 at index 0 to +12 at index 24, so hour h sits at index h + 12: zero
// is at 12 and +05 at 12 + 5 = 17.
TEST(PreferenceChoices, OffsetRows) {
    ASSERT_EQ(GmtHourRows().size(), 25u);
    EXPECT_EQ(GmtHourRows()[0], "-12");
    EXPECT_EQ(GmtHourRows()[12], "00");
    EXPECT_EQ(GmtHourRows()[17], "+05");
    EXPECT_EQ(GmtHourRows()[24], "+12");
    struct Case {
        const char* text;
        const char* hourRow;
    } cases[] = {
        {"+05", "+05"}, {"5", "+05"}, {"05", "+05"}, {"-5", "-05"}, {"0", "00"},
        {"-0", "00"},   {"13", "00"}, {"abc", "00"}, {"", "00"},    {"-12", "-12"},
    };
    // The result is used directly as an index, so OffsetRowIndex must return a valid row even for
    // empty or unreadable text. Such text, and an hour outside the rows such as 13, falls back to
    // the zero row; "5" and "05" both find "+05".
    for (const Case& c : cases) EXPECT_EQ(GmtHourRows()[OffsetRowIndex(GmtHourRows(), c.text)], c.hourRow) << c.text;
    EXPECT_EQ(GmtMinuteRows()[OffsetRowIndex(GmtMinuteRows(), "30")], "30");
    // A minute without a row of its own is not rounded to a neighbour: 7 gives "00".
    EXPECT_EQ(GmtMinuteRows()[OffsetRowIndex(GmtMinuteRows(), "7")], "00");
    EXPECT_EQ(GmtMinuteRows()[OffsetRowIndex(GmtMinuteRows(), "0")], "00");
}

TEST(PreferenceChoices, ReadFromTheStore) {
    struct Case {
        const char* name;
        const char* json;
        PreferenceChoices shown;
    } cases[] = {
        {"defaults", R"({"SortWithTimezone":true,"GMTHourOffset":"00","GMTMinuteOffset":"00","RemoveDuplicateMessageInMsd":true})",
         {true, "00", "00", true}},
        {"stored offset", R"({"SortWithTimezone":false,"GMTHourOffset":"+05","GMTMinuteOffset":"30","RemoveDuplicateMessageInMsd":false})",
         {false, "+05", "30", false}},
        {"missing hour", R"({"SortWithTimezone":false,"GMTMinuteOffset":"45","RemoveDuplicateMessageInMsd":false})",
         {false, "00", "45", false}},
        {"no row carries 5", R"({"GMTHourOffset":"5"})", {true, "+05", "00", true}},
        {"number stored", R"({"GMTHourOffset":-3,"GMTMinuteOffset":30})", {true, "-03", "30", true}},
        {"wrong types", R"({"SortWithTimezone":"no","GMTHourOffset":[1],"RemoveDuplicateMessageInMsd":1})",
         {true, "00", "00", true}},
        {"empty store", "{}", {true, "00", "00", true}},
    };
    // The parsed JSON goes straight into mPreferences, with no Load and no EnsureDefaults, so what
    // a case leaves out has to be supplied by ReadPreferenceChoices itself. Each field falls back
    // alone: "missing hour" shows hour "00" but keeps the stored minute "45".
    for (const Case& c : cases) {
        Prefs p("Quorvane");
        p.mPreferences = nlohmann::json::parse(c.json);
        EXPECT_EQ(ReadPreferenceChoices(p), c.shown) << c.name;
    }
    Prefs p("Quorvane");
    WritePreferenceChoices(p, {false, "-03", "30", true});
    // nlohmann::json keeps object keys sorted, so the text comes out alphabetical whatever order
    // the values were set in. Comparing the whole dump also shows that nothing beyond these four
    // keys is written.
    EXPECT_EQ(p.mPreferences.dump(),
              R"({"GMTHourOffset":"-03","GMTMinuteOffset":"30","RemoveDuplicateMessageInMsd":true,"SortWithTimezone":false})");
}

// The braces hold, in order, the sorting choice, the hour, the minute and the duplicate detection.
// A change to any of the first three alters either the GMT times or the key the messages are
// sorted by.
TEST(PreferenceChoices, WhatNeedsRetiming) {
    const PreferenceChoices base{true, "00", "00", true};
    EXPECT_FALSE(NeedsRetime(base, base));
    EXPECT_FALSE(NeedsRetime(base, {true, "00", "00", false}));  // duplicate detection alone
    EXPECT_TRUE(NeedsRetime(base, {false, "00", "00", true}));
    EXPECT_TRUE(NeedsRetime(base, {true, "+01", "00", true}));
    EXPECT_TRUE(NeedsRetime(base, {true, "00", "15", true}));
    EXPECT_EQ(OffsetSeconds({true, "+05", "30", true}), 19800);
    // The sign of the hour covers the minutes too: -(3 * 3600 + 30 * 60) = -12600, where adding
    // the minutes would give -9000. An hour of "00" has no sign, so its minutes count as positive.
    EXPECT_EQ(OffsetSeconds({true, "-03", "30", true}), -12600);
    EXPECT_EQ(OffsetSeconds({true, "00", "45", true}), 2700);
    EXPECT_EQ(OffsetSeconds({true, "-12", "00", true}), -43200);
}

TEST(PreferenceChoices, RetimeFollowsTheDefaultOffsetAndSortsStably) {
    // RetimeAndSort is handed only the list and the offset; the sorting choice comes from the
    // global store, which therefore has to exist and hold its defaults before the first call.
    App::ResetForTesting();
    PreferencesModule::Initialize("Quorvane");
    PreferencesModule::EnsureDefaults(*PreferencesModule::Preferences);
    auto msg = [](int64_t local, int64_t gmt, bool global) {
        auto m = qv::MakeMessage<Message>("m");
        m->epochMsecTimestamp = local;
        // The offset is local minus GMT, in seconds, while both times are in milliseconds. For own
        // that is (5,000,000 - 30,000,000) / 1000 = -25,000.
        m->SetNewGmtOffset((local - gmt) / 1000);
        m->usingGlobalGmtOffset = global;
        return m;
    };
    // a and b follow the default offset; own keeps its own GMT time.
    auto a = msg(10'000'000, 10'000'000, true);
    auto b = msg(10'000'000, 10'000'000, true);
    auto own = msg(5'000'000, 30'000'000, false);
    auto c = msg(2'000'000, 2'000'000, true);
    MessageList list;
    for (auto m : {a, b, own, c}) list.AddMessage(m);

    // "-03" : "30": GMT = local + 12,600,000; sorted by GMT.
    PreferencesModule::Preferences->Set("SortWithTimezone", true);
    // The 3 matches a, b and c, which follow the default offset. For a, 10,000,000 + 12,600,000 =
    // 22,600,000; own stays at its 30,000,000.
    EXPECT_EQ(RetimeAndSort(list, -12600), 3);
    EXPECT_EQ(a->GetEpochTimestampGMT(), 22'600'000);
    EXPECT_EQ(c->GetEpochTimestampGMT(), 14'600'000);
    EXPECT_EQ(own->GetEpochTimestampGMT(), 30'000'000);
    std::vector<MessagePtr> order;
    for (int64_t i = 1; i <= list.GetNumMessages(); ++i) order.push_back(list.GetMessageN(i));
    EXPECT_EQ(order, (std::vector<MessagePtr>{c, a, b, own}));  // equal times keep their order

    // By local time, offset 0: GMT equals local.
    PreferencesModule::Preferences->Set("SortWithTimezone", false);
    RetimeAndSort(list, 0);
    EXPECT_EQ(a->GetEpochTimestampGMT(), a->epochMsecTimestamp);
    order.clear();
    for (int64_t i = 1; i <= list.GetNumMessages(); ++i) order.push_back(list.GetMessageN(i));
    // By GMT at offset 0 own would still be last, at 30,000,000. It comes second here because its
    // local 5,000,000 lies between c's 2,000,000 and the 10,000,000 of a and b.
    EXPECT_EQ(order, (std::vector<MessagePtr>{c, own, a, b}));
    EXPECT_EQ(list.GetMessageIndexN(1), 1);
}

}  // namespace preference_choices_test
}  // namespace
