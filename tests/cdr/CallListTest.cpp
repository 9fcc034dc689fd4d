#include <gtest/gtest.h>

#include "base/CivilTime.h"
#include "cdr/CallList.h"
#include "CdrTestUtil.h"

namespace {
namespace call_list_test {

using qv::cdr::CallComparator;
using qv::cdr::CallList;
using qv::cdr::CdrDataPtr;
using qv::cdr::CdrDataStruct;

namespace {

CdrDataPtr MakeCall(int64_t originationMsec, const std::string& tag = "") {
    auto c = std::make_shared<CdrDataStruct>();
    c->dateTimeOriginationMsec = originationMsec;
    c->callingPartyNumber(tag);
    return c;
}

}  // namespace

// A node per call: its index and its shared record, nothing more.
static_assert(sizeof(qv::cdr::CallListNode) == sizeof(int64_t) + sizeof(CdrDataPtr));

TEST(CallList, NewListIsEmpty) {
    CallList list;
    EXPECT_EQ(list.GetNumCalls(), 0);
    EXPECT_EQ(list.GetNextCall(), nullptr);
    EXPECT_EQ(list.GetCallN(1), nullptr);
    EXPECT_EQ(list.GetCallNumByIndex(1), 0);
    EXPECT_EQ(list.GetIndexForCurrentCall(), 0);
    list.AddCall(nullptr);
    EXPECT_EQ(list.GetNumCalls(), 0);
    list.SortByTimestamp();
    EXPECT_EQ(list.GetNumCalls(), 0);
}

TEST(CallList, PositionsIndicesAndCursor) {
    CallList list;
    auto a = MakeCall(1), b = MakeCall(2), c = MakeCall(3);
    list.AddCall(a);
    list.AddCall(b);
    list.AddCall(c);
    EXPECT_EQ(list.GetNumCalls(), 3);
    EXPECT_EQ(list.GetCallIndexN(2), 2);
    EXPECT_EQ(list.GetCallN(2), b);
    EXPECT_EQ(list.GetCallN(4), nullptr);
    EXPECT_EQ(list.GetCallIndexN(4), 0);
    EXPECT_EQ(list.GetCallN(0), nullptr);
    EXPECT_EQ(list.GetCallN(-1), nullptr);
    EXPECT_EQ(list.GetNextCall(), nullptr);  // no walk without a reset

    list.ResetSearchPosition();
    EXPECT_EQ(list.GetIndexForCurrentCall(), 1);
    EXPECT_EQ(list.GetNextCall(), a);
    EXPECT_EQ(list.GetIndexForCurrentCall(), 2);
    int64_t index = -5;
    EXPECT_EQ(list.GetNextCallAndIndex(index), b);
    EXPECT_EQ(index, 2);
    EXPECT_EQ(list.GetNextCall(), c);
    EXPECT_EQ(list.GetIndexForCurrentCall(), 0);
    EXPECT_EQ(list.GetNextCallAndIndex(index), nullptr);
    EXPECT_EQ(index, 0);
    // The chain's ends are the first and last positions.
    EXPECT_EQ(list.firstCallNode->GetCall(), a);
    EXPECT_EQ(list.lastCallNode->GetCall(), c);
    EXPECT_EQ(list.firstCallNode, &list.callNumDictionary.front());
    EXPECT_EQ(list.lastCallNode, &list.callNumDictionary.back());
}

// The cursor is a position: a call added while it stands on the last call
// is walked to next, one added after the walk finished is not.
TEST(CallList, CursorAndCallsAddedDuringAWalk) {
    CallList list;
    auto a = MakeCall(1), b = MakeCall(2), c = MakeCall(3);
    list.AddCall(a);
    list.ResetSearchPosition();
    list.AddCall(b);
    EXPECT_EQ(list.GetNextCall(), a);
    EXPECT_EQ(list.GetIndexForCurrentCall(), 2);
    EXPECT_EQ(list.GetNextCall(), b);
    EXPECT_EQ(list.GetIndexForCurrentCall(), 0);
    list.AddCall(c);
    EXPECT_EQ(list.GetNextCall(), nullptr);
    list.ClearList();
    list.ResetSearchPosition();
    EXPECT_EQ(list.GetNextCall(), nullptr);
}

TEST(CallList, KeptIndicesAndCopies) {
    CallList list;
    auto a = MakeCall(1), b = MakeCall(2), c = MakeCall(3);
    list.AddCallWithIndex(a, 7);
    list.AddCallWithIndex(b, 3);
    list.AddCallWithIndex(c, 9);
    EXPECT_EQ(list.GetCallIndexN(2), 3);
    EXPECT_EQ(list.GetCallNumByIndex(9), 3);
    EXPECT_EQ(list.GetCallNumByIndex(1), 0);
    EXPECT_EQ(list.GetCallNumByIndex(0), 0);
    EXPECT_EQ(list.GetCallByIndex(7), a);
    EXPECT_EQ(list.GetCallByIndex(1), nullptr);
    EXPECT_EQ(list.GetCallByIndex(-7), nullptr);

    CallList repeated;
    repeated.AddCallWithIndex(a, 5);
    repeated.AddCallWithIndex(b, 5);
    EXPECT_EQ(repeated.GetCallNumByIndex(5), 2);
    EXPECT_EQ(repeated.GetCallIndexN(1), 5);
    EXPECT_EQ(repeated.GetCallIndexN(2), 5);

    CallList source;
    source.AddCallWithIndex(a, 4);
    source.AddCallWithIndex(b, 8);
    CallList copy;
    copy.AddCall(c);
    copy.CopyFromCallList(source);
    ASSERT_EQ(copy.GetNumCalls(), 2);
    EXPECT_EQ(copy.GetCallIndexN(1), 4);
    EXPECT_EQ(copy.GetCallIndexN(2), 8);
    EXPECT_EQ(copy.GetCallN(1), a);  // shared, not copied
    EXPECT_EQ(copy.GetCallByIndex(8), b);
    EXPECT_EQ(source.GetNextCall(), nullptr);  // source walked to its end
    EXPECT_EQ(copy.GetNextCall(), nullptr);

    // Copying a list onto itself keeps its calls.
    copy.CopyFromCallList(copy);
    EXPECT_EQ(copy.GetNumCalls(), 2);

    copy.ClearList();
    EXPECT_EQ(copy.GetNumCalls(), 0);
    EXPECT_EQ(copy.GetCallByIndex(4), nullptr);
    EXPECT_EQ(copy.firstCallNode, nullptr);
    EXPECT_EQ(a.use_count(), 4);  // a, list, repeated, source
}

TEST(CallList, AppendAllNumbersTheCallsAsAddCallWouldAndEmptiesTheSource) {
    auto a = MakeCall(1), b = MakeCall(2), c = MakeCall(3);
    // Into an empty list from a file's own list; into a list with calls;
    // from a list with kept indexes.
    struct Case {
        std::vector<CdrDataPtr> before;
        std::vector<int64_t> fromIndexes;
    };
    for (const Case& k : {Case{{}, {1, 2}}, Case{{c}, {1, 2}}, Case{{}, {8, 4}}}) {
        CallList target, from;
        for (const auto& call : k.before) target.AddCall(call);
        from.AddCallWithIndex(a, k.fromIndexes[0]);
        from.AddCallWithIndex(b, k.fromIndexes[1]);
        target.AppendAll(from);
        std::vector<CdrDataPtr> want = k.before;
        want.push_back(a);
        want.push_back(b);
        ASSERT_EQ(target.GetNumCalls(), int64_t(want.size()));
        EXPECT_EQ(from.GetNumCalls(), 0);
        EXPECT_EQ(from.GetNextCall(), nullptr);
        for (size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(target.GetCallN(int64_t(i) + 1), want[i]);
            EXPECT_EQ(target.GetCallByIndex(int64_t(i) + 1), want[i]);
        }
        EXPECT_EQ(target.lastCallNode->GetCall(), b);
        target.ResetSearchPosition();
        int64_t index = 0;
        for (const auto& call : want) {
            EXPECT_EQ(target.GetNextCallAndIndex(index), call);
            EXPECT_EQ(index, int64_t(&call - want.data()) + 1);
        }
        EXPECT_EQ(target.GetNextCall(), nullptr);
    }
}

TEST(CallList, SortIsNumericAndStable) {
    const int64_t T = qv::kMsec1904To1970 + 1700000000000LL;
    CallList list;
    list.AddCall(MakeCall(T + 300000, "first300"));
    list.AddCall(MakeCall(T + 100000, "100"));
    list.AddCall(MakeCall(T + 300000, "second300"));
    list.AddCall(MakeCall(T + 200000, "200"));
    list.ResetSearchPosition();
    list.SortByTimestamp();
    EXPECT_EQ(list.GetNextCall(), nullptr);  // cursor none after a sort
    const std::vector<std::string> expected = {"100", "200", "first300", "second300"};
    for (int64_t n = 1; n <= 4; ++n) {
        EXPECT_EQ(list.GetCallN(n)->callingPartyNumber(), expected[size_t(n - 1)]);
        EXPECT_EQ(list.GetCallIndexN(n), n);
        EXPECT_EQ(list.GetCallNumByIndex(n), n);
    }
}

// A list whose times are already in order keeps its order through a sort,
// and comes out numbered 1..n whatever indices it was given: rising ones that
// are the positions, rising ones that are not, and falling ones.
TEST(CallList, SortOfAListInOrderNumbersItsPositions) {
    const int64_t T = qv::kMsec1904To1970 + 1700000000000LL;
    const std::vector<std::vector<int64_t>> cases = {{1, 2, 3}, {2, 4, 6}, {5, 3, 9}};
    for (const auto& indices : cases) {
        SCOPED_TRACE(::testing::PrintToString(indices));
        CallList list;
        const std::vector<CdrDataPtr> calls = {MakeCall(T, "a"), MakeCall(T, "b"), MakeCall(T + 1000, "c")};
        for (size_t i = 0; i < calls.size(); ++i) list.AddCallWithIndex(calls[i], indices[i]);
        list.ResetSearchPosition();
        list.SortByTimestamp();
        EXPECT_EQ(list.GetNextCall(), nullptr);  // cursor none after a sort
        for (int64_t n = 1; n <= 3; ++n) {
            EXPECT_EQ(list.GetCallN(n), calls[size_t(n - 1)]);
            EXPECT_EQ(list.GetCallIndexN(n), n);
            EXPECT_EQ(list.GetCallByIndex(n), calls[size_t(n - 1)]);
            EXPECT_EQ(list.GetCallNumByIndex(n), n);
        }
        EXPECT_EQ(list.GetCallByIndex(9), nullptr);
        list.ResetSearchPosition();
        EXPECT_EQ(list.GetNextCall(), calls[0]);
        EXPECT_EQ(list.GetNextCall(), calls[1]);
    }
}

TEST(CallList, SortMixesRecordSources) {
    // A CDR file record (UTC seconds), a trace record (shifted to the trace clock),
    // a SIP record (origination counted from 1904) and one without any time.
    auto fromFile = CdrDataStruct::FromCdrFileLine("1,1,1,1,1700000000");  // 22:13:20
    auto fromTrace = CdrDataStruct::FromTraceLine(
        "11/14/2023 21:00:00.000 |CDR data (c)-1,1,1,1,999", "", false, "8.0");  // 999 s after 1970
    auto fromSip = std::make_shared<CdrDataStruct>();
    fromSip->dateTimeOriginationMsec = qv::ToMsec1904(2023, 11, 14, 22, 0, 0);
    fromSip->dateTimeOrigination(std::to_string(fromSip->dateTimeOriginationMsec / 1000));
    auto noTime = CdrDataStruct::FromCdrFileLine("1");
    ASSERT_TRUE(fromTrace);

    CallList list;
    list.AddCall(fromFile);
    list.AddCall(fromSip);
    list.AddCall(fromTrace);
    list.AddCall(noTime);
    list.SortByTimestamp();
    EXPECT_EQ(list.GetCallN(1), noTime);
    EXPECT_EQ(list.GetCallN(2), fromTrace);
    EXPECT_EQ(list.GetCallN(3), fromSip);  // its text (3782844000) would sort after "999" and "1700000000"
    EXPECT_EQ(list.GetCallN(4), fromFile);

    // Same text length, different magnitude: 999 seconds sorts before 1000 seconds.
    auto small = CdrDataStruct::FromCdrFileLine("1,1,1,1,999");
    auto large = CdrDataStruct::FromCdrFileLine("1,1,1,1,1000");
    CallList two;
    two.AddCall(large);
    two.AddCall(small);
    two.SortByTimestamp();
    EXPECT_EQ(two.GetCallN(1), small);
}

TEST(CallComparator, Orders) {
    CallComparator cmp;
    auto a = MakeCall(5), b = MakeCall(7);
    EXPECT_EQ(cmp.Compare(a, b), -1);
    EXPECT_EQ(cmp.Compare(b, a), 1);
    EXPECT_EQ(cmp.Compare(a, MakeCall(5)), 0);
    EXPECT_EQ(cmp.Compare(a, std::string_view("x")), 0);
    EXPECT_EQ(cmp.Compare(CdrDataPtr(), a), -1);
    EXPECT_EQ(cmp.Compare(CdrDataPtr(), CdrDataPtr()), 0);
}

}  // namespace call_list_test
}  // namespace
