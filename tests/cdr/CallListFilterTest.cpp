// The call list window's number search and cause pop-up, and the rows it shows.
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "CallRecordBuilder.h"
#include "cdr/CallList.h"
#include "cdr/CallListFilter.h"

namespace {
namespace call_list_filter_test {

using namespace qv::cdr;
using cdrtest::Call;

namespace {

// Sets the switch and its text together and leaves the called side at its default, so a row built
// with this exercises one side of the search alone.
CallFilterData Calling(const std::string& text) {
    CallFilterData f;
    f.FilterByCallingNumber = true;
    f.CallingNumber = text;
    return f;
}
CallFilterData Called(const std::string& text) {
    CallFilterData f;
    f.FilterByCalledNumber = true;
    f.CalledNumber = text;
    return f;
}

}  // namespace

// Every row runs with the choice "All Calls", which lets any cause through, so the result depends
// on the number search alone. Columns a row does not name are left empty by the record builder.
TEST(CallListFilter, NumberSearchIsAByteExactSubstringOfAnyOfItsFields) {
    struct Case {
        const char* what;
        CallFilterData filter;
        cdrtest::Columns call;
        bool passes;
    };
    // The text must appear as one unbroken run: "15550" holds "555" from its second digit, while
    // "5055" has three fives but no such run. One matching field is enough, as with "4085", found
    // although "2002" does not match. The calling and called texts each look only at their own
    // side's fields.
    const Case cases[] = {
        {"start", Calling("555"), {{"callingPartyNumber", "5551234"}}, true},
        {"middle", Calling("555"), {{"callingPartyNumber", "15550"}}, true},
        {"end", Calling("555"), {{"callingPartyNumber", "40555"}}, true},
        {"outpulsed calling only", Calling("408"), {{"callingPartyNumber", "2002"}, {"outpulsedCallingPartyNumber", "4085"}},
         true},
        {"absent", Calling("555"), {{"callingPartyNumber", "5055"}}, false},
        {"trailing blank", Calling("555 "), {{"callingPartyNumber", "555"}}, false},
        {"letter case", Calling("alice"), {{"callingPartyNumber", "Alice"}}, false},
        {"calling text not searched in called fields", Calling("300"), {{"finalCalledPartyNumber", "3002"}}, false},
        {"original called", Called("30"), {{"originalCalledPartyNumber", "3002"}}, true},
        {"final called", Called("30"), {{"finalCalledPartyNumber", "3002"}}, true},
        {"outpulsed called", Called("30"), {{"outpulsedCalledPartyNumber", "93002"}}, true},
        {"called text not searched in calling fields", Called("30"), {{"callingPartyNumber", "3002"}}, false},
        {"criterion off passes all", CallFilterData(), {{"callingPartyNumber", "1"}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CallPassesFilter(*Call(c.call), c.filter, "All Calls"), c.passes);
    }
}

// The number criteria stay off here, so only the two cause columns and the chosen text decide.
TEST(CallListFilter, CauseRulesCompareWholeTexts) {
    struct Case {
        const char* choice;
        const char* orig;
        const char* dest;
        bool passes;
    };
    // The abnormal choices drop a call as soon as one side holds an excluded cause: "16"/"0" fails
    // though "0" alone would pass. The longer choice also drops "1" and "17". The specific choices
    // work the other way round and need one matching side, so "31"/"17" passes as busy. A choice
    // that is not recognised passes the call. Causes are compared as text, hence "01" is not "1".
    const Case cases[] = {
        {"All Calls", "16", "17", true},
        {"Abnormal Call Clearing", "16", "0", false},
        {"Abnormal Call Clearing", "0", "0", true},
        {"Abnormal Call Clearing", "0", "393216", false},
        {"Abnormal Call Clearing", "016", "0", true},  // not "16"
        {"Abnormal Call Clearing", "160", "0", true},
        {"Abnormal Call Clearing", "17", "0", true},
        {"Abnormal Call Clearing (Exclude Unallocated and User Busy)", "1", "0", false},
        {"Abnormal Call Clearing (Exclude Unallocated and User Busy)", "0", "17", false},
        {"Abnormal Call Clearing (Exclude Unallocated and User Busy)", "41", "0", true},
        {"Unallocated/Unassigned Number", "1", "0", true},
        {"Unallocated/Unassigned Number", "01", "0", false},
        {"User Busy", "31", "17", true},
        {"User Busy", "16", "0", false},
        {"Resources Unavailable", "0", "47", true},
        {"Resources Unavailable", "0", "34", false},
        {"some other text", "1", "17", true},
    };
    for (const Case& c : cases) {
        // The std::string comes first because two C strings cannot be joined with +.
        SCOPED_TRACE(std::string(c.choice) + " " + c.orig + "/" + c.dest);
        auto call = Call({{"origCause_value", c.orig}, {"destCause_value", c.dest}});
        EXPECT_EQ(CallPassesFilter(*call, CallFilterData(), c.choice), c.passes);
    }
}

// The first call meets all three criteria; each later one breaks exactly one of them, so a
// criterion that was skipped or joined by "or" would show up as an unexpected pass.
TEST(CallListFilter, CriteriaCombineWithAnd) {
    CallFilterData both = Calling("55");
    both.FilterByCalledNumber = true;
    both.CalledNumber = "30";
    // The cause goes in on the destination side only and the origination cause stays empty, so
    // "User Busy" has to match through destCause_value.
    auto call = [](const char* calling, const char* called, const char* cause) {
        return Call({{"callingPartyNumber", calling}, {"finalCalledPartyNumber", called}, {"destCause_value", cause}});
    };
    EXPECT_TRUE(CallPassesFilter(*call("5511", "3000", "17"), both, "User Busy"));
    EXPECT_FALSE(CallPassesFilter(*call("4411", "3000", "17"), both, "User Busy"));
    EXPECT_FALSE(CallPassesFilter(*call("5511", "4000", "17"), both, "User Busy"));
    EXPECT_FALSE(CallPassesFilter(*call("5511", "3000", "16"), both, "User Busy"));
}

// The runs build on each other: window and filtered carry over from one call to the next, and the
// selected row passed in refers to the list the window showed before that run. Rows count from 0,
// list positions and indices from 1.
TEST(CallListFilter, FilterRunKeepsIndicesAndTheSelectedCall) {
    auto all = std::make_shared<CallList>();
    // AddCall numbers the calls 1 to 5 in this order, which puts "555" at index 2 and "5550" at
    // index 4.
    for (const char* n : {"100", "555", "200", "5550", "300"}) all->AddCall(Call({{"callingPartyNumber", n}}));
    std::shared_ptr<const CallList> window, filtered;

    // No list yet: nothing changes.
    CallFilterOutcome none = FilterCallList(std::shared_ptr<CallList>(), CallFilterData(), "All Calls", 0, window, filtered);
    // The caller can tell from ran that there was nothing to filter, and the window pointer is
    // left as it was.
    EXPECT_FALSE(none.ran);
    EXPECT_EQ(window, nullptr);

    CallFilterOutcome first = FilterCallList(all, CallFilterData(), "All Calls", -1, window, filtered);
    ASSERT_TRUE(first.ran);
    EXPECT_EQ(window, filtered);
    EXPECT_EQ(window, all);  // nothing filtered out: the list itself is shown
    EXPECT_EQ(window->GetNumCalls(), 5);
    EXPECT_EQ(first.selectRow, -1);

    // Row 3 ("5550", index 4) stays selected when it survives, at its new row.
    auto previous = window;
    CallFilterOutcome narrowed = FilterCallList(all, Calling("555"), "All Calls", 3, window, filtered);
    EXPECT_NE(window, previous);  // a new list each run
    ASSERT_EQ(window->GetNumCalls(), 2);
    // The indices are those of the full list, not renumbered to 1 and 2; that is what lets a call
    // be found again after the list shrinks.
    EXPECT_EQ(window->GetCallIndexN(1), 2);
    EXPECT_EQ(window->GetCallIndexN(2), 4);
    // Old row 3 is position 4, index 4; that index now sits at position 2, which is row 1.
    EXPECT_EQ(narrowed.selectRow, 1);
    EXPECT_EQ(window->GetCallN(2), all->GetCallN(4));  // the same record object

    // A selected call that is filtered out leaves no selection.
    CallFilterOutcome gone = FilterCallList(all, Calling("55500"), "All Calls", 0, window, filtered);
    // No number contains "55500", so the window gets an empty list rather than a null pointer.
    EXPECT_EQ(window->GetNumCalls(), 0);
    EXPECT_EQ(gone.selectRow, -1);
}

// A handed-over list is only read by a filter run, so runs on several
// threads at once (windows, a test's readers) each see every call. Run under
// TSan too.
TEST(CallListFilter, RunsOverAHandedOverListSideBySideEachSeeEveryCall) {
    auto made = std::make_shared<CallList>();
    // The numbers run from 5550000 to 5552999 and all start with "555", so a count below 3000
    // means a run missed calls.
    for (int n = 0; n < 3000; ++n) made->AddCall(Call({{"callingPartyNumber", std::to_string(5550000 + n)}}));
    // All adding is finished before the first thread starts. A CallList has one walk cursor of its
    // own, so runs that moved it would take calls from each other.
    const std::shared_ptr<const CallList> shown = made;
    constexpr int kRuns = 4;
    // Sized before the threads start, with one element per run, so the threads write to separate
    // places and need no lock.
    std::vector<int64_t> kept(kRuns, 0);
    std::vector<std::thread> runs;
    for (int r = 0; r < kRuns; ++r)
        runs.emplace_back([&, r] {
            for (int again = 0; again < 5; ++again) {
                // Each pass has its own output pointers; only the source list is shared.
                std::shared_ptr<const CallList> window, filtered;
                FilterCallList(shown, Calling("555"), "All Calls", -1, window, filtered);
                kept[size_t(r)] += window->GetNumCalls();
            }
        });
    // Joining makes the counts visible to this thread, and a std::thread destroyed while still
    // joinable would end the program.
    for (std::thread& t : runs) t.join();
    for (int r = 0; r < kRuns; ++r) EXPECT_EQ(kept[size_t(r)], 5 * 3000) << "run " << r;
}

TEST(CallListRows, CellsShowFieldsAndDecodedCauses) {
    auto call = Call({{"dateTimeOrigination", "1615386601"},
                      {"callingPartyNumber", "9725551234"},
                      {"originalCalledPartyNumber", "2001"},
                      {"finalCalledPartyNumber", "2002"},
                      {"origCause_value", "16"},
                      {"destCause_value", "abc"},
                      {"IncomingProtocolCallRef", "0001-0A2B-01"},
                      {"OutgoingProtocolCallRef", "77-3"}});
    // One entry per column, in column order. A cause that is not a number is read as 0 but still
    // shown as it stands, which gives "(abc) No error".
    const char* expected[] = {"03/10/2021 14:30:01", "9725551234", "2001",         "2002",
                              "(16) Normal Call Clearing", "(abc) No error", "0001-0A2B-01", "77-3"};
    // The loop bound comes from the code under test, so a new column needs an entry in the array
    // above, and the out-of-range column 8 below must move with it.
    for (int c = 0; c < kCallListColumns; ++c) EXPECT_EQ(CallListCellText(*call, c), expected[c]) << c;
    EXPECT_EQ(CallListCellText(*call, 8), "");
    auto unknown = Call({{"origCause_value", "999"}});
    EXPECT_EQ(CallListCellText(*unknown, 4), "(999) Unknown");
}

}  // namespace call_list_filter_test
}  // namespace
