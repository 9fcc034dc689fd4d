/*
 * Checks the data behind the message filters at three levels: a single filter with its JSON form,
 * the ordered set of filters, and the filter file. A filter is exported as one JSON object with a
 * fixed list of keys, the set exports an array of them, and the file wraps that array together
 * with a version number. Loading goes the other way and appends to the set, either all filters of
 * a file or none. A filter needs a main criterion to survive an update of the set; the time range,
 * the filter text and the correlation tag alone do not count as one. Most tests start from
 * FullFilter, whose distinct values make a lost or swapped property visible.
 */
#include <gtest/gtest.h>

#include "app/App.h"
#include "base/CivilTime.h"
#include "filtering/ActiveFilterList.h"
#include "filtering/FilterData.h"
#include "filtering/FilterEditor.h"

namespace {
namespace filter_data_test {

using qv::filtering::FilterData;
using qv::filtering::FilterDataPtr;
using qv::filtering::FilterFileLoadResult;
using qv::filtering::FilterJson;
using qv::filtering::activeFilterList;

namespace {

// The keys in the order in which Export writes them, which is part of the format checked below.
// The test of missing and mistyped members goes through the same list, so a new property has to be
// added here to be covered.
const char* const kKeys[28] = {
    "FilterByCallref", "FilterByCorrelationTag", "FilterByDirection", "FilterByIPAddress", "FilterByMessageType",
    "FilterByNodeId",  "FilterByProtocol",       "FilterBySipCallId", "FilterBySipFromTag", "FilterByTCPHandle",
    "FilterByTimestamp", "FilterBySipSessionId", "UseFilterText",     "CallRefValue",       "CallRefText",
    "IPAddress",       "Protocol",               "Direction",         "MessageType",        "FilterText",
    "tcpHandle",       "SipCallId",              "SipFromTag",        "NodeId",             "SipSessionId",
    "TimestampStart",  "TimestampEnd",           "correlationTag"};

// Every property set, each to a value of its own.
FilterDataPtr FullFilter() {
    // Neighbouring flags mostly differ, so reading one in place of the other shows up in a
    // comparison.
    auto f = std::make_shared<FilterData>();
    f->FilterByCallref = true;
    f->FilterByCorrelationTag = false;
    f->FilterByDirection = true;
    f->FilterByIPAddress = false;
    f->FilterByMessageType = true;
    f->FilterByNodeId = false;
    f->FilterByProtocol = true;
    f->FilterBySipCallId = false;
    f->FilterBySipFromTag = true;
    f->FilterBySipSessionId = false;
    f->FilterByTCPHandle = true;
    f->FilterByTimestamp = true;
    f->UseFilterText = true;
    // Sets the number and its text together: 4660 with length 2 gives "0x1234".
    f->SetCallRefByValue(4660, 2);
    f->correlationTag = "corr";
    f->Direction = "In";
    f->FilterText = "needle";
    f->IPAddress = "10.1.1.1";
    f->MessageType = "SETUP";
    f->NodeId = "node";
    f->Protocol = "SIP";
    f->SipCallId = "cid@host";
    f->SipFromTag = "ftag";
    f->SipSessionId = "uuid";
    f->tcpHandle = "0x1";
    // Milliseconds on the scale of qv::ToMsec1904. The values need more than 32 bits, so a
    // narrowing conversion on the way would change them.
    f->TimestampStart = 3700000000000;
    f->TimestampEnd = 3700000000999;
    return f;
}

TEST(FilterData, NewFilterIsEmpty) {
    FilterData f;
    EXPECT_FALSE(f.HasMainCriterion());
    EXPECT_EQ(f.GetCallRefValue(), 0);
    // The text of a new filter is empty and becomes "0x0000" only when a value of 0 is set with
    // length 2.
    EXPECT_EQ(f.GetCallRefText(), "");
    EXPECT_EQ(f, FilterData());
    // A JSON null in place of the whole filter gives a default filter, whereas a null for a single
    // member is refused.
    auto fromNull = FilterData::FromJson(FilterJson());
    ASSERT_TRUE(fromNull);
    EXPECT_EQ(*fromNull, FilterData());
}

TEST(FilterData, ClearKeepsTimeRangeCorrelationTagAndCallRefText) {
    FilterData f = *FullFilter();
    // FullFilter leaves this flag off, so it has to be turned on to show that Clear keeps it.
    f.FilterByCorrelationTag = true;
    f.Clear();
    // The time range and the correlation tag are still on here, so this also shows that neither is
    // a main criterion.
    EXPECT_FALSE(f.HasMainCriterion());
    EXPECT_FALSE(f.UseFilterText);
    EXPECT_EQ(f.GetCallRefValue(), 0);
    // Clear resets the number but not the text, so the two no longer agree afterwards. Code that
    // reads the text has to look at the FilterByCallref flag first.
    EXPECT_EQ(f.GetCallRefText(), "0x1234");
    EXPECT_TRUE(f.FilterByTimestamp);
    EXPECT_TRUE(f.FilterByCorrelationTag);
    EXPECT_EQ(f.correlationTag, "corr");
    EXPECT_EQ(f.TimestampStart, 3700000000000);
    EXPECT_EQ(f.IPAddress, "");
}

TEST(FilterData, CallRefByValueUsesTheMessageForm) {
    struct Case {
        int64_t value, length;
        const char* text;
    };
    // The length counts bytes and sets the least number of digits, two for each byte: 5 with
    // length 1 gives "0x05", 18 with length 2 gives "0x0012". A larger value is not cut, so 74565
    // keeps its five digits as "0x12345". The letters are written in upper case.
    for (const Case& c : std::vector<Case>{{18, 2, "0x0012"},
                                           {0, 2, "0x0000"},
                                           {5, 1, "0x05"},
                                           {4660, 2, "0x1234"},
                                           {255, 2, "0x00FF"},
                                           {74565, 2, "0x12345"}}) {
        FilterData f;
        f.SetCallRefByValue(c.value, c.length);
        EXPECT_EQ(f.GetCallRefValue(), c.value);
        EXPECT_EQ(f.GetCallRefText(), c.text) << c.value;
    }
}

TEST(FilterData, CallRefByTextAcceptsOptionalPrefixAndRefusesNonHex) {
    struct Case {
        const char* text;
        bool ok;
        int64_t value;
    };
    // The text is read as hex with or without a prefix, so "1234" means 4660 and not 1234. Blanks
    // around it and either case of the prefix are accepted. A prefix without digits, a stray
    // letter such as the g in "0x12g", or a number too large for int64 is refused as a whole.
    for (const Case& c : std::vector<Case>{{"0x0012", true, 18},
                                           {"0X1f", true, 31},
                                           {"1234", true, 0x1234},
                                           {" 0x00ff ", true, 255},
                                           {"0x", false, 0},
                                           {"", false, 0},
                                           {"zz", false, 0},
                                           {"0x12g", false, 0},
                                           {"0xFFFFFFFFFFFFFFFF", false, 0}}) {
        FilterData f;
        f.SetCallRefByValue(7, 2);  // what a refused text must leave in place
        EXPECT_EQ(f.SetCallRefByText(c.text), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(f.GetCallRefValue(), c.value) << c.text;
        } else {
            // A refused text changes neither the number nor its text form.
            EXPECT_EQ(f.GetCallRefValue(), 7) << c.text;
            EXPECT_EQ(f.GetCallRefText(), "0x0007") << c.text;
        }
    }
}

TEST(FilterJsonForm, ExportWritesTheTwentyEightKeysInOrderAndRoundTrips) {
    FilterDataPtr f = FullFilter();
    FilterJson j = f->Export();
    ASSERT_EQ(j.size(), 28u);
    size_t i = 0;
    // Compares position by position, so a key written in another place fails even when all 28 are
    // there.
    for (auto it = j.begin(); it != j.end(); ++it, ++i) EXPECT_EQ(it.key(), kKeys[i]);
    EXPECT_EQ(j["CallRefText"], "0x1234");
    EXPECT_EQ(j["TimestampEnd"], 3700000000999);

    auto back = FilterData::FromJson(j);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, *f);
    // Through text too, and with an unknown member added.
    FilterJson parsed = FilterJson::parse(j.dump());
    // Members the reader does not know are ignored and do not make the filter unreadable.
    parsed["SomethingElse"] = 5;
    auto again = FilterData::FromJson(parsed);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *f);
}

TEST(FilterJsonForm, DisagreeingCallRefPairIsKeptAsStored) {
    FilterJson j = FullFilter()->Export();
    // The number 5 would normally go with "0x0005". Loading takes both members as they are and
    // does not derive one from the other.
    j["CallRefValue"] = 5;
    j["CallRefText"] = "0x9999";
    auto f = FilterData::FromJson(j);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->GetCallRefValue(), 5);
    EXPECT_EQ(f->GetCallRefText(), "0x9999");
}

// Takes a complete filter and damages one member at a time. All 28 members are required, including
// the values of criteria that are turned off.
TEST(FilterJsonForm, EveryMissingOrMistypedMemberIsRefused) {
    const FilterJson good = FullFilter()->Export();
    for (const char* key : kKeys) {
        FilterJson missing = good;
        missing.erase(key);
        std::string error;
        EXPECT_FALSE(FilterData::FromJson(missing, &error)) << key;
        // The error text has to name the member, so that a broken filter can be traced to its key.
        EXPECT_NE(error.find(key), std::string::npos) << error;

        FilterJson mistyped = good;
        // A string for a flag or number, a number for a string.
        mistyped[key] = good[key].is_string() ? FilterJson(1) : FilterJson("x");
        EXPECT_FALSE(FilterData::FromJson(mistyped)) << key;
        FilterJson nulled = good;
        nulled[key] = nullptr;
        EXPECT_FALSE(FilterData::FromJson(nulled)) << key;
    }
    // Apart from null, a value that is not an object is no filter.
    EXPECT_FALSE(FilterData::FromJson(FilterJson::array()));
    EXPECT_FALSE(FilterData::FromJson(FilterJson("text")));
}

TEST(FilterJsonForm, IntegersMayBeWrittenAsWholeDoubles) {
    FilterJson j = FullFilter()->Export();
    // A double without a fraction is accepted and converted exactly, while 1.5 and 1e300 below
    // have no int64 value and are refused.
    j["TimestampStart"] = 3700000000000.0;
    auto f = FilterData::FromJson(j);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->TimestampStart, 3700000000000);
    j["TimestampStart"] = 1.5;
    EXPECT_FALSE(FilterData::FromJson(j));
    j["TimestampStart"] = 1e300;
    EXPECT_FALSE(FilterData::FromJson(j));
    // 2 to the power of 63 is one more than the largest int64. It must be refused, as converting
    // it would turn it into a negative time.
    j["TimestampStart"] = uint64_t(1) << 63;
    EXPECT_FALSE(FilterData::FromJson(j));
}

// ---------------------------------------------------------------- the set

TEST(ActiveFilterList, CountIsTheLastIndexAndGetIsBounded) {
    activeFilterList set;
    // Count() gives the last index and not the number of filters: -1 when empty, 0 for one filter,
    // 2 for three.
    EXPECT_EQ(set.Count(), -1);
    EXPECT_FALSE(set.Get(0));
    EXPECT_TRUE(set.GetAll().empty());
    // A reference to the set's array taken while it is empty, so the later checks through it show
    // filters added and cleared after this line.
    const auto& all = set.GetAll();
    auto a = std::make_shared<FilterData>();
    set.Add(a);
    EXPECT_EQ(set.Count(), 0);
    EXPECT_EQ(set.Get(0), a);
    set.Add(std::make_shared<FilterData>());
    set.Add(std::make_shared<FilterData>());
    EXPECT_EQ(set.Count(), 2);
    EXPECT_EQ(all.size(), 3u);  // the set's own array
    EXPECT_FALSE(set.Get(-1));
    EXPECT_FALSE(set.Get(3));
    // The first index past the end and a negative one are both ignored.
    set.Delete(set.Count() + 1);
    set.Delete(-1);
    EXPECT_EQ(set.Count(), 2);
    set.Delete(set.Count());
    EXPECT_EQ(set.Count(), 1);
    set.Clear();
    EXPECT_TRUE(all.empty());
}

TEST(ActiveFilterList, UpdateStoresTheObjectOrRemovesAFilterWithoutMainCriterion) {
    activeFilterList set;
    auto a = std::make_shared<FilterData>();
    a->FilterByIPAddress = true;
    set.Add(a);
    // Add does not ask for a main criterion, so even an empty filter goes in; the check belongs to
    // Update.
    set.Add(std::make_shared<FilterData>());

    auto b = std::make_shared<FilterData>();
    b->FilterByNodeId = true;
    EXPECT_TRUE(set.Update(0, b));
    // The pointer form stores the given object itself. A change made through b afterwards is
    // therefore visible in the set.
    EXPECT_EQ(set.Get(0), b);
    b->NodeId = "later";
    EXPECT_EQ(set.Get(0)->NodeId, "later");

    // An index outside the set or a null filter makes Update return false, and the set stays as it
    // is.
    EXPECT_FALSE(set.Update(5, b));
    EXPECT_FALSE(set.Update(-1, b));
    EXPECT_FALSE(set.Update(0, nullptr));
    EXPECT_EQ(set.Count(), 1);

    // Each round turns on one of the three minor flags alone: the time range, the filter text,
    // then the correlation tag. Updating the set's single filter with it must remove that filter
    // every time.
    for (int which = 0; which < 3; ++which) {
        auto minor = std::make_shared<FilterData>();
        minor->FilterByTimestamp = which == 0;
        minor->UseFilterText = which == 1;
        minor->FilterByCorrelationTag = which == 2;
        activeFilterList s;
        // Starts from a filter with a main criterion, so the removal can come only from the
        // update.
        s.Add(std::make_shared<FilterData>(*b));
        s.Update(0, minor);
        EXPECT_EQ(s.Count(), -1) << which;
    }
}

TEST(ActiveFilterList, ValueFormsCopyTheValuesAndUpdateInPlace) {
    activeFilterList set;
    FilterData values;
    values.FilterByCallref = true;
    values.SetCallRefByValue(18, 2);
    values.FilterByIPAddress = true;
    values.IPAddress = "10.1.1.1";
    values.FilterByTimestamp = true;
    values.TimestampStart = 1;
    values.TimestampEnd = 2;
    values.FilterBySipSessionId = true;
    values.SipSessionId = "uuid";
    set.Add(values);
    auto f = set.Get(0);
    ASSERT_TRUE(f);
    EXPECT_EQ(*f, values);
    EXPECT_EQ(f->GetCallRefText(), "0x0012");
    EXPECT_EQ(f->GetCallRefValue(), 18);
    EXPECT_FALSE(f->FilterByCorrelationTag);
    EXPECT_EQ(f->SipSessionId, "uuid");
    values.IPAddress = "10.9.9.9";  // the set holds a copy of its own
    EXPECT_EQ(f->IPAddress, "10.1.1.1");
    set.Add(values);  // each Add appends a new filter
    ASSERT_EQ(set.Size(), 2);
    // Adding by value makes a separate object each time, so the second filter is not the first one
    // again.
    EXPECT_NE(set.Get(1), f);
    // Back to one filter, so that the updates below act on f alone.
    set.Delete(1);

    FilterData update;
    update.FilterByCallref = true;
    update.SetCallRefByText("0x0020");
    update.FilterByProtocol = true;
    update.Protocol = "SIP";
    update.FilterByCorrelationTag = true;
    update.correlationTag = "tag";
    // The value form of Update copies into the stored object, whereas the pointer form puts
    // another object in its place. Code that holds f therefore sees the new values.
    set.Update(0, update);
    EXPECT_EQ(set.Get(0), f);  // same object
    // "0x0020" was set as text and arrives as the number 32, so both halves of the call reference
    // are copied.
    EXPECT_EQ(f->GetCallRefValue(), 32);
    EXPECT_EQ(f->Protocol, "SIP");
    EXPECT_TRUE(f->FilterByCorrelationTag);
    // An update replaces the whole content: the IP address was on before and is off in the new
    // values, so it goes off.
    EXPECT_FALSE(f->FilterByIPAddress);
    set.Update(5, update);  // outside the set: nothing
    EXPECT_EQ(set.Size(), 1);

    // Only the correlation tag among its flags: removed.
    FilterData minor;
    // The filter text is not a main criterion either, so turning it on does not save the filter
    // from removal.
    minor.UseFilterText = true;
    minor.FilterByCorrelationTag = true;
    minor.correlationTag = "tag";
    set.Update(0, minor);
    EXPECT_EQ(set.Count(), -1);
}

TEST(ActiveFilterList, ExportAndAddJsonKeepOrder) {
    activeFilterList set;
    for (int i = 0; i < 3; ++i) {
        auto f = FullFilter();
        // A different address for each filter, otherwise a changed order would go unnoticed.
        f->IPAddress = "10.0.0." + std::to_string(i);
        set.Add(f);
    }
    FilterJson array = set.Export();
    ASSERT_EQ(array.size(), 3u);
    activeFilterList copy;
    // The JSON form of Add reports whether the filter could be read and was appended.
    for (const auto& e : array) EXPECT_TRUE(copy.Add(e));
    ASSERT_EQ(copy.Count(), 2);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(*copy.Get(i), *set.Get(i));
    // FromJson would turn this null into a default filter, so the set has to refuse it itself.
    EXPECT_FALSE(copy.Add(FilterJson()));  // a null is no filter
    // An empty set still exports an array, which the loader needs: a file with another type under
    // that key is invalid.
    EXPECT_TRUE(activeFilterList().Export().is_array());
}

// ---------------------------------------------------------------- the file

TEST(FilterFile, SaveThenLoadAppendsTheSameFilters) {
    activeFilterList saved;
    saved.Add(FullFilter());
    auto second = std::make_shared<FilterData>();
    second->FilterBySipCallId = true;
    second->SipCallId = "abc";
    saved.Add(second);
    const std::string text = saved.ExportFilterFile();
    // A find from the end limited to position 0 tests the start of the text. The array comes first
    // in the file and the version last, all on one line.
    EXPECT_EQ(text.rfind("{\"filterDataArray\":[{\"FilterByCallref\":true,", 0), 0u) << text;
    EXPECT_NE(text.find("],\"filterDataVersion\":1}"), std::string::npos);
    EXPECT_EQ(text.find('\n'), std::string::npos);

    activeFilterList target;
    // Three filters are already there, so the two loaded ones must land at indexes 3 and 4 and the
    // first must remain the same object.
    for (int i = 0; i < 3; ++i) target.Add(std::make_shared<FilterData>());
    auto first = target.Get(0);
    FilterFileLoadResult r = target.LoadFilterFile(text);
    EXPECT_EQ(r.status, FilterFileLoadResult::Status::Loaded);
    EXPECT_EQ(r.added, 2);
    ASSERT_EQ(target.Count(), 4);
    EXPECT_EQ(target.Get(0), first);
    EXPECT_EQ(*target.Get(3), *saved.Get(0));
    EXPECT_EQ(*target.Get(4), *saved.Get(1));
}

TEST(FilterFile, VersionIsNotReadAndLayoutDoesNotMatter) {
    activeFilterList one;
    one.Add(FullFilter());
    FilterJson file = FilterJson::parse(one.ExportFilterFile());
    // The null is a marker for this loop: it stands for a file without the version key.
    for (FilterJson version : {FilterJson(2), FilterJson()}) {
        FilterJson f = file;
        if (version.is_null())
            f.erase("filterDataVersion");
        else
            f["filterDataVersion"] = version;
        activeFilterList set;
        // Written with an indent of two, unlike the single line that saving produces.
        EXPECT_EQ(set.LoadFilterFile(f.dump(2)).status, FilterFileLoadResult::Status::Loaded);
        ASSERT_EQ(set.Count(), 0);
        EXPECT_EQ(*set.Get(0), *one.Get(0));
    }
    activeFilterList empty;
    // The keys come in the other order here. An empty array is a valid file that adds nothing,
    // which is a different result from an empty text.
    auto r = empty.LoadFilterFile("{\"filterDataVersion\":1,\"filterDataArray\":[]}");
    EXPECT_EQ(r.status, FilterFileLoadResult::Status::Loaded);
    EXPECT_EQ(r.added, 0);
}

TEST(FilterFile, InvalidFilesAppendNothing) {
    const std::string good = FullFilter()->Export().dump();
    FilterJson lacking = FullFilter()->Export();
    lacking.erase("NodeId");
    FilterJson mistyped = FullFilter()->Export();
    mistyped["FilterByNodeId"] = "true";
    // Several texts put a good filter in front of the broken part. None of the good ones may be
    // appended, so the file has to be checked to its end before the set is changed.
    const std::vector<std::string> invalid = {
        "not json",
        "[1,2]",
        "{\"filterDataVersion\":1}",
        "{\"filterDataArray\":{}}",
        "{\"filterDataArray\":\"x\"}",
        "{\"filterDataArray\":[" + good + "," + lacking.dump() + "," + good + "]}",
        "{\"filterDataArray\":[" + good + "," + mistyped.dump() + "]}",
        "{\"filterDataArray\":[" + good + ",null]}",
        "{\"filterDataArray\":[" + good + ",7]}",
        "{\"filterDataArray\":[" + good + "]",  // cut short
        "{\"filterDataArray\":[{\"IPAddress\":\"\xff\xfe\"}]}",  // not UTF-8
    };
    for (const std::string& text : invalid) {
        activeFilterList set;
        // One filter is in the set beforehand, so a Count() of 0 afterwards means that it was
        // neither removed nor joined by another.
        set.Add(FullFilter());
        FilterFileLoadResult r = set.LoadFilterFile(text);
        EXPECT_EQ(r.status, FilterFileLoadResult::Status::Invalid) << text;
        EXPECT_FALSE(r.error.empty());
        EXPECT_EQ(set.Count(), 0) << text;
    }
    // A text that is empty or holds only white space has a status of its own and is not reported
    // as invalid.
    for (const char* blank : {"", "  \n\t"}) {
        activeFilterList set;
        EXPECT_EQ(set.LoadFilterFile(blank).status, FilterFileLoadResult::Status::Empty);
        EXPECT_EQ(set.Count(), -1);
    }
}

// A value nested past the depth limit makes the file "not JSON", with the
// same row start as any other broken file; before, such a value followed by
// another key overflowed the stack inside the parse.
TEST(FilterFile, DeeplyNestedFileIsNotJson) {
    const std::string good = FullFilter()->Export().dump();
    const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
    // The first text nests far beyond the limit, with another key after it. The second goes just
    // one level over: 64 arrays inside the file's object make 65. The third simply ends after a
    // key, for comparison with an ordinary broken file.
    const std::vector<std::string> texts = {
        "{\"x\":" + deep + ",\"filterDataArray\":[" + good + "]}",
        "{\"filterDataArray\":[" + good + "],\"x\":" + std::string(64, '[') + std::string(64, ']') + "}",
        "{\"filterDataArray\":[" + good + "],\"x\":",
    };
    for (const std::string& text : texts) {
        activeFilterList set;
        FilterFileLoadResult r = set.LoadFilterFile(text);
        // Shows the start of the text alone, as the deep one is over 200,000 characters long.
        EXPECT_EQ(r.status, FilterFileLoadResult::Status::Invalid) << text.substr(0, 60);
        EXPECT_EQ(r.error.rfind("not JSON: ", 0), 0u) << r.error;
        EXPECT_EQ(set.Count(), -1);
    }
    // 64 levels (the file's object counted) still load.
    activeFilterList set;
    // 63 arrays plus the enclosing object make exactly the 64 levels allowed.
    const std::string ok =
        "{\"filterDataArray\":[" + good + "],\"x\":" + std::string(63, '[') + std::string(63, ']') + "}";
    EXPECT_EQ(set.LoadFilterFile(ok).status, FilterFileLoadResult::Status::Loaded);
}

// Time range ends beyond the years 0000-9999 are taken as those ends, so the
// editor can show the filter (the lowest int64 overflowed there before) and
// the same messages pass.
TEST(FilterFile, OutOfRangeTimesAreClampedAtLoad) {
    // The two ends of the range that the editor can show, both included.
    const int64_t earliest = qv::ToMsec1904(0, 1, 1);
    const int64_t latest = qv::ToMsec1904(9999, 12, 31, 23, 59, 59, 999);
    struct Case {
        // Kept as text so that each number reaches the parser just as it is written, also in forms
        // such as -9.2e18. That one fits an int64 but lies before the year 0, so it is clamped and
        // not refused. In the last case each end is clamped by itself, and a start after the end
        // is not swapped.
        std::string start, end;
        int64_t wantStart, wantEnd;
    } cases[] = {
        {"-9223372036854775808", "9223372036854775807", earliest, latest},
        {"-9.2e18", "9.2e18", earliest, latest},
        {std::to_string(earliest - 1), std::to_string(latest + 1), earliest, latest},
        {std::to_string(earliest), std::to_string(latest), earliest, latest},
        {"3700000000000", "3700000000999", 3700000000000, 3700000000999},
        {"9223372036854775807", "-9223372036854775808", latest, earliest},
    };
    for (const Case& c : cases) {
        FilterJson f = FullFilter()->Export();
        std::string text = "{\"filterDataArray\":[" + f.dump() + "]}";
        // Replaces the number behind a key in the written JSON, up to the next comma. This works
        // because neither timestamp is the last member: correlationTag follows TimestampEnd.
        auto put = [&](const std::string& key, const std::string& value) {
            const std::string from = "\"" + key + "\":";
            const size_t at = text.find(from) + from.size();
            text.replace(at, text.find(',', at) - at, value);
        };
        put("TimestampStart", c.start);
        put("TimestampEnd", c.end);
        activeFilterList set;
        ASSERT_EQ(set.LoadFilterFile(text).status, FilterFileLoadResult::Status::Loaded) << text;
        EXPECT_EQ(set.Get(0)->TimestampStart, c.wantStart) << c.start;
        EXPECT_EQ(set.Get(0)->TimestampEnd, c.wantEnd) << c.end;
        // Takes the range through the editor's form and back; even the two outermost times have to
        // come out to the millisecond.
        const qv::filtering::FilterForm form = qv::filtering::FormFromFilter(*set.Get(0));
        EXPECT_EQ(form.StartMsec(), c.wantStart);
        EXPECT_EQ(form.EndMsec(), c.wantEnd);
    }
}

TEST(FilterFile, TextsThatAreNotUtf8StillSave) {
    activeFilterList set;
    auto f = std::make_shared<FilterData>();
    f->FilterByMessageType = true;
    // The byte E9 at the end of a text is not valid UTF-8. The JSON library's default is to throw
    // when writing such a text, hence the check that saving does not throw.
    f->MessageType = std::string("Caf\xe9");
    set.Add(f);
    std::string text;
    ASSERT_NO_THROW(text = set.ExportFilterFile());
    activeFilterList back;
    EXPECT_EQ(back.LoadFilterFile(text).status, FilterFileLoadResult::Status::Loaded);
    // The bad byte was replaced by the character U+FFFD, written EF BF BD. The file can be loaded
    // again, but the original byte is lost.
    EXPECT_EQ(back.Get(0)->MessageType, "Caf\xef\xbf\xbd");
}

}  // namespace

}  // namespace filter_data_test
}  // namespace
