// The filter editor's core: time pop-ups to milliseconds and back, the form
// to a filter and back (with its mends), list cells, counter and value lists.
#include <gtest/gtest.h>

#include "base/CivilTime.h"
#include "filtering/ActiveFilterList.h"
#include "filtering/FilterEditor.h"

namespace {
namespace filter_editor_test {

using namespace qv::filtering;

namespace {

// Times in these tests are milliseconds since 1904-01-01. From there to 1970 is 24,107 days, and
// 24,107 * 86,400,000 gives this value.
constexpr int64_t k1970 = 2082844800000LL;  // 1970-01-01 00:00:00
constexpr int64_t kHour = 3600000, kDay = 24 * kHour;

// Month, day, year and hour are row positions counted from 0, not calendar values: month 1 is
// February, day 29 is the 30th, year 30 is 2000. Hour row 0 reads 1 and row 11 reads 12. Minute
// and second rows equal their values, and ampm is 0 for AM, 1 for PM.
TimeRows Rows(int month, int day, int year, int hour, int minute, int second, int ampm) {
    return TimeRows{month, day, year, hour, minute, second, ampm};
}

}  // namespace

// The hour row turns into a 24-hour value by treating 12 as 0 and adding 12 for PM, so row 11
// gives 0 or 12 and row 0 gives 1 or 13. Dates and times beyond their range must carry over rather
// than be refused: 1:59:60 AM becomes 2:00:00, and 30 February 1970 becomes 2 March.
TEST(FilterEditorTimes, PopupRowsToMilliseconds) {
    struct Case {
        const char* name;
        TimeRows rows;
        int64_t msec;
    } cases[] = {
        {"first rows: 1 AM", Rows(0, 0, 0, 0, 0, 0, 0), 2082848400000LL},
        {"12 AM is midnight", Rows(0, 0, 0, 11, 0, 0, 0), k1970},
        {"12 PM is noon", Rows(0, 0, 0, 11, 0, 0, 1), k1970 + 12 * kHour},
        {"1 PM is 13", Rows(0, 0, 0, 0, 0, 0, 1), k1970 + 13 * kHour},
        {"11 PM", Rows(0, 0, 0, 10, 59, 59, 1), k1970 + 23 * kHour + 59 * 60000 + 59000},
        {"Feb 30 carries into March", Rows(1, 29, 0, 11, 0, 0, 0), qv::ToMsec1904(1970, 3, 2)},
        {"Apr 31 is May 1", Rows(3, 30, 30, 11, 0, 0, 0), qv::ToMsec1904(2000, 5, 1)},
        {"leap year Feb 29", Rows(1, 28, 30, 11, 0, 0, 0), qv::ToMsec1904(2000, 2, 29)},
        {"minute 60 carries", Rows(0, 0, 0, 0, 60, 0, 0), k1970 + 2 * kHour},
        {"second 60 carries", Rows(0, 0, 0, 0, 59, 60, 0), k1970 + 2 * kHour},
        {"last year row", Rows(11, 30, 70, 10, 59, 59, 1), qv::ToMsec1904(2040, 12, 31, 23, 59, 59)},
    };
    for (const Case& c : cases) EXPECT_EQ(TimeRowsToMsec(c.rows), c.msec) << c.name;
}

// This direction loses what the rows cannot hold. Milliseconds are dropped, so 1,500 ms past
// 13:00:00 gives second row 1, and a year without a row falls back to row 0 while month, day and
// time stay: 15 June 2041, 9:00 becomes rows 5, 14, 0, 8.
TEST(FilterEditorTimes, MillisecondsToPopupRows) {
    struct Case {
        const char* name;
        int64_t msec;
        TimeRows rows;
    } cases[] = {
        {"0 ms is 1904: year row 1970, 12 AM", 0, Rows(0, 0, 0, 11, 0, 0, 0)},
        {"12:30:15", k1970 + 12 * kHour + 30 * 60000 + 15000, Rows(0, 0, 0, 11, 30, 15, 1)},
        {"00:05:00", k1970 + 5 * 60000, Rows(0, 0, 0, 11, 5, 0, 0)},
        {"23:59:59", k1970 + 23 * kHour + 59 * 60000 + 59000, Rows(0, 0, 0, 10, 59, 59, 1)},
        {"13:00:00", k1970 + 13 * kHour, Rows(0, 0, 0, 0, 0, 0, 1)},
        {"1,500 ms after a second", k1970 + 13 * kHour + 1500, Rows(0, 0, 0, 0, 0, 1, 1)},
        {"a year off the pop-ups", qv::ToMsec1904(2041, 6, 15, 9), Rows(5, 14, 0, 8, 0, 0, 0)},
        {"2024-02-29", qv::ToMsec1904(2024, 2, 29, 18, 7, 3), Rows(1, 28, 54, 5, 7, 3, 1)},
    };
    for (const Case& c : cases) EXPECT_EQ(MsecToTimeRows(c.msec), c.rows) << c.name;
    // Every whole second of a day survives the round trip.
    for (int64_t s = 0; s < 86400; s += 37) {
        // The date must lie in a year that has a row, or the trip back would land in 1970. The
        // step of 37 shares no factor with 60, so the samples run through all second values.
        const int64_t t = qv::ToMsec1904(2012, 7, 1) + s * 1000;
        // An assertion that ends the test keeps one broken conversion from printing thousands of
        // failures.
        ASSERT_EQ(TimeRowsToMsec(MsecToTimeRows(t)), t) << s;
    }
    // The text is the remainder after division by 1000, without leading zeros and with the sign
    // kept: 1005 gives 5, not 005.
    EXPECT_EQ(GetMsecString(1234), "234");
    EXPECT_EQ(GetMsecString(1005), "5");
    EXPECT_EQ(GetMsecString(-1234), "-234");
}

TEST(FilterEditorTimes, PopupRowTexts) {
    EXPECT_EQ(MonthRowTexts().size(), 12u);
    EXPECT_EQ(DayRowTexts().size(), 31u);
    EXPECT_EQ(YearRowTexts().front(), "1970");
    // Rows run from 1970 to 2040 inclusive, hence 71; row 70 is the last one the conversion tests
    // use.
    EXPECT_EQ(YearRowTexts().size(), 71u);
    EXPECT_EQ(HourRowTexts().back(), "12");
    // The rows go from 00 to 60, so a user can pick minute 60. That is why the conversion has to
    // carry it into the next hour.
    EXPECT_EQ(MinuteRowTexts().size(), 61u);
    EXPECT_EQ(MinuteRowTexts()[5], "05");
    EXPECT_EQ(MinuteRowTexts().back(), "60");
}

// A box decides only whether its criterion applies; the value beside it is stored either way.
// Adding returns the new filter's row, and duplicates are accepted.
TEST(FilterEditorForm, AddTakesEveryControlTheCorrelationTagToo) {
    activeFilterList set;
    FilterForm form = ClearedForm();
    form.Checked(Criterion::CorrelationTag) = true;
    form.Text(Criterion::CorrelationTag) = "tag-7";
    form.Text(Criterion::CallRef) = "0x1A2B";  // unchecked: still stored
    form.Text(Criterion::Protocol) = "sip";
    form.Text(Criterion::Direction) = "Out";
    EXPECT_EQ(AddFilterFromForm(set, form), 0);
    EXPECT_EQ(AddFilterFromForm(set, form), 1);  // twice: two equal filters
    ASSERT_EQ(set.Size(), 2);
    const FilterData& f = *set.Get(0);
    EXPECT_TRUE(f.FilterByCorrelationTag);
    EXPECT_EQ(f.correlationTag, "tag-7");
    EXPECT_FALSE(f.FilterByCallref);
    EXPECT_EQ(f.GetCallRefText(), "0x1A2B");
    // 0x1A2B is 4096 + 2560 + 32 + 11 = 6699.
    EXPECT_EQ(f.GetCallRefValue(), 6699);
    EXPECT_EQ(f.Protocol, "sip");
    EXPECT_EQ(f.Direction, "Out");
    EXPECT_FALSE(f.FilterByTimestamp);
    // A cleared form has all time rows at 0, which reads 1 AM on 1 January 1970, one hour past
    // k1970.
    EXPECT_EQ(f.TimestampStart, 2082848400000LL);  // computed while unchecked too
    EXPECT_EQ(f.TimestampEnd, 2082848400000LL);
    EXPECT_EQ(*set.Get(0), *set.Get(1));
    // Equal in value but separate objects, so rewriting one row in place cannot alter its twin.
    EXPECT_NE(set.Get(0), set.Get(1));
}

// The typed text is kept exactly, while the number comes from the hex digits after 0x up to the
// first character that is not one: 0x12zz gives 18. Text with no such digits gives 0.
TEST(FilterEditorForm, CallReferenceTexts) {
    struct Case {
        const char* typed;
        const char* text;
        int64_t value;
    } cases[] = {
        {"0x1A2B", "0x1A2B", 6699}, {"", "", 0}, {"0x", "0x", 0}, {"NONE", "NONE", 0}, {"0x12zz", "0x12zz", 0x12},
    };
    for (const Case& c : cases) {
        activeFilterList set;
        FilterForm form = ClearedForm();
        // Some box has to be checked, or the update below would remove the filter instead of
        // rewriting it.
        form.Checked(Criterion::CallRef) = true;
        form.Text(Criterion::CallRef) = "0x99";
        AddFilterFromForm(set, form);
        form.Text(Criterion::CallRef) = c.typed;  // an update must also empty it
        UpdateFilterFromForm(set, 0, form);
        EXPECT_EQ(set.Get(0)->GetCallRefText(), c.text) << c.typed;
        EXPECT_EQ(set.Get(0)->GetCallRefValue(), c.value) << c.typed;
    }
}

// The checked boxes alone decide, not the values: a checked box with empty text still keeps the
// filter. The extra last pass, where c equals kCriterionCount, checks none and so takes the
// removal path.
TEST(FilterEditorForm, UpdateRemovesOnlyWhenNoBoxIsChecked) {
    // Each criterion alone keeps the filter; none removes it.
    for (size_t c = 0; c <= kCriterionCount; ++c) {
        activeFilterList set;
        FilterForm ip = ClearedForm();
        ip.Checked(Criterion::DeviceIp) = true;
        ip.Text(Criterion::DeviceIp) = "10.0.0.1";
        for (int i = 0; i < 3; ++i) AddFilterFromForm(set, ip);
        // Held to prove that the update changes this same object, since other holders of the
        // pointer must see the new values.
        const FilterDataPtr second = set.Get(1);
        FilterForm form = ClearedForm();
        if (c < kCriterionCount) form.checked[c] = true;
        const int64_t select = UpdateFilterFromForm(set, 1, form);
        if (c < kCriterionCount) {
            EXPECT_EQ(set.Size(), 3) << c;
            EXPECT_EQ(set.Get(1), second) << "rewritten in place";
            EXPECT_EQ(select, 1);
            // The filter began with its address box checked, so a rewrite must also switch off
            // flags that the new form leaves unchecked.
            EXPECT_EQ(second->FilterByIPAddress, c == size_t(Criterion::DeviceIp));
        } else {
            EXPECT_EQ(set.Size(), 2);
            EXPECT_EQ(select, 1) << "the next filter moves up into the row";
        }
    }
    activeFilterList set;
    FilterForm form = ClearedForm();
    AddFilterFromForm(set, form);
    EXPECT_EQ(UpdateFilterFromForm(set, 0, form), -1) << "the last row went";
    EXPECT_EQ(set.Size(), 0);
    EXPECT_EQ(UpdateFilterFromForm(set, 0, form), -1) << "outside the set: nothing";
}

TEST(FilterEditorForm, LoadAndClearCoverDirectionAndCorrelationTag) {
    FilterData f;
    f.FilterByDirection = true;
    f.Direction = "In";
    f.FilterByCorrelationTag = true;
    f.correlationTag = "c1";
    f.FilterByIPAddress = false;
    f.IPAddress = "1.2.3.4";  // unchecked values still load
    FilterForm form = FormFromFilter(f);
    EXPECT_TRUE(form.Checked(Criterion::Direction));
    EXPECT_EQ(form.Text(Criterion::Direction), "In");
    EXPECT_TRUE(form.Checked(Criterion::CorrelationTag));
    EXPECT_EQ(form.Text(Criterion::CorrelationTag), "c1");
    EXPECT_FALSE(form.Checked(Criterion::DeviceIp));
    EXPECT_EQ(form.Text(Criterion::DeviceIp), "1.2.3.4");
    const FilterForm cleared = ClearedForm();
    for (size_t c = 0; c < kCriterionCount; ++c) {
        EXPECT_FALSE(cleared.checked[c]);
        EXPECT_TRUE(cleared.text[c].empty());
    }
    EXPECT_EQ(cleared.start, TimeRows{});
    // Loading then writing back changes nothing.
    FilterData copy = f;
    ApplyForm(form, copy);
    EXPECT_EQ(copy, f);
}

// Converting untouched rows back would damage the stored time: 1,500 ms would shrink to 1,000, and
// both 0 and the year 2050 would turn into 1970. A time is therefore replaced only when its rows
// differ from those loaded.
TEST(FilterEditorForm, UntouchedTimesKeepTheirStoredValues) {
    struct Case {
        const char* name;
        int64_t stored;
    } cases[] = {
        {"milliseconds", k1970 + 13 * kHour + 1500},
        {"never set", 0},
        {"a year off the pop-ups", qv::ToMsec1904(2050, 1, 1, 8)},
    };
    for (const Case& c : cases) {
        FilterData f;
        f.FilterByIPAddress = true;
        f.FilterByTimestamp = true;
        f.TimestampStart = c.stored;
        // One millisecond apart, so the two ends show the same rows yet a swap of them would be
        // noticed.
        f.TimestampEnd = c.stored + 1;
        FilterForm form = FormFromFilter(f);
        FilterData out = f;
        ApplyForm(form, out);
        EXPECT_EQ(out.TimestampStart, c.stored) << c.name;
        EXPECT_EQ(out.TimestampEnd, c.stored + 1) << c.name;
        // A changed row takes the rows' time.
        form.end.minute = (form.end.minute + 1) % 60;
        ApplyForm(form, out);
        // Start and end are judged separately: changing the end's minute leaves the start's
        // milliseconds intact.
        EXPECT_EQ(out.TimestampStart, c.stored) << c.name;
        EXPECT_EQ(out.TimestampEnd, TimeRowsToMsec(form.end)) << c.name;
    }
}

TEST(FilterEditorList, CellsShowValuesWhoseFlagIsOn) {
    FilterData f;
    f.IPAddress = "10.1.1.1";  // flag off: not shown
    f.FilterByNodeId = true;
    f.NodeId = "node";
    f.FilterByCallref = true;
    f.SetCallRefByText("0x00A1");
    f.UseFilterText = true;
    f.FilterText = "abc";
    f.FilterByProtocol = true;
    f.Protocol = "SIP";
    f.FilterByTimestamp = true;       // no column
    f.FilterByCorrelationTag = true;  // no column
    // The row number is printed as passed, without adding 1; the call further down with 0 shows
    // "0".
    const auto cells = FilterRowTexts(f, 3);
    const std::array<std::string, kFilterColumnCount> expected = {"3", "", "node", "", "", "", "0x00A1",
                                                                  "",  "", "",     "SIP", "abc"};
    EXPECT_EQ(cells, expected);
    FilterData onlyTime;
    onlyTime.FilterByTimestamp = true;
    const auto row = FilterRowTexts(onlyTime, 0);
    EXPECT_EQ(row[0], "0");
    for (size_t i = 1; i < row.size(); ++i) EXPECT_TRUE(row[i].empty());
    double total = 0;
    for (double s : FilterColumnShares()) total += s;
    // The shares are relative widths that need not add up to 1. The tolerance covers rounding in
    // the floating-point sum.
    EXPECT_NEAR(total, 12.6, 1e-9);
    EXPECT_STREQ(FilterColumnHeadings()[2], "Node/Interface");
    EXPECT_EQ(FilterCounterText(0), "0 Filters Configured");
    EXPECT_EQ(FilterCounterText(1), "1 Filter Configured");
    EXPECT_EQ(FilterCounterText(2), "2 Filters Configured");
}

// Takes the removed row and the count of rows left. The results equal the smaller of the row and
// the count minus 1: (2, 2) gives 1, and an emptied list gives -1, meaning no selection.
TEST(FilterEditorList, RowAfterRemoval) {
    EXPECT_EQ(RowAfterRemoval(2, 2), 1);  // the last of three
    EXPECT_EQ(RowAfterRemoval(0, 2), 0);  // the next moves up
    EXPECT_EQ(RowAfterRemoval(0, 0), -1);
    EXPECT_EQ(RowAfterRemoval(-1, 3), -1);
}

TEST(FilterEditorValueLists, SortedAscendingByBytes) {
    std::vector<std::string> v = {"b", "", "B", "a10", "a9", "10.0.0.2", "10.0.0.10"};
    SortValueList(v);
    EXPECT_EQ(v, (std::vector<std::string>{"", "10.0.0.10", "10.0.0.2", "B", "a10", "a9", "b"}));
    EXPECT_EQ(ProtocolRowTexts().size(), 8u);
    // The spelling matters, because a protocol criterion is compared with the message's own
    // protocol name; the engine tests show that "MGCP BH" does not match.
    EXPECT_EQ(ProtocolRowTexts()[6], "MGCP Backhaul");
}

}  // namespace filter_editor_test
}  // namespace
