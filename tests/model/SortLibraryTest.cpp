/*
 * Checks that StableSort puts items in ascending order without swapping equal ones, and that the
 * two message comparators rank messages by local or by GMT time. Each item carries its starting
 * index as a tag, so a finished vector shows by itself whether equal keys kept their order. The
 * counting comparator also pins how many comparisons a sort spends, and the last test pins how a
 * null message ends one.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "model/SortLibrary.h"
#include "model/MessageBlocks.h"

namespace {
namespace sort_library_test {

using qv::Comparator;
using qv::Message;
using qv::MessageComparator;
using qv::MessageComparatorGMT;
using qv::MessagePtr;

namespace {

struct Item {
    int key;
    int tag;  // original position, to check stability
};

class CountingComparator : public Comparator<Item> {
public:
    int64_t Compare(const Item& a, const Item& b) override {
        ++calls;
        return a.key == b.key ? 0 : (a.key > b.key ? 1 : -1);
    }
    int calls = 0;
};

std::vector<Item> Items(const std::vector<int>& keys) {
    std::vector<Item> r;
    for (size_t i = 0; i < keys.size(); ++i) r.push_back({keys[i], int(i)});
    return r;
}

// Needs tags that rise with the starting position, as Items hands them out; comparing neighbours
// is then enough to prove the order of the whole vector.
bool SortedAndStable(const std::vector<Item>& v) {
    for (size_t i = 1; i < v.size(); ++i) {
        if (v[i - 1].key > v[i].key) return false;
        if (v[i - 1].key == v[i].key && v[i - 1].tag > v[i].tag) return false;
    }
    return true;
}

MessagePtr Timed(int64_t local, int64_t gmt) {
    auto m = qv::MakeMessage<Message>();
    m->epochMsecTimestamp = local;
    // The offset is in seconds: Timed(1000, 5000) passes -4, so GMT reads as 1000 + 4000 = 5000.
    // The division drops anything below a second, so callers keep the two times whole seconds
    // apart.
    m->SetNewGmtOffset((local - gmt) / 1000);
    return m;
}

}  // namespace

TEST(SortLibrary, SortsAndKeepsEqualsInOrder) {
    std::vector<std::vector<int>> inputs = {
        {},
        {5},
        {3, 1, 2, 1, 3, 1, 2, 0, 0, 9, 1},                    // 11: insertion only
        {3, 1, 2, 1, 3, 1, 2, 0, 0, 9, 1, 2},                 // 12: two halves and a merge
        {20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2},
        std::vector<int>(40, 4),
    };
    std::vector<int> big;
    // 7919 leaves 1 when divided by 37, so the keys run 0 to 36 over and over, and each occurs at
    // least 27 times.
    for (int i = 0; i < 1000; ++i) big.push_back((i * 7919) % 37);
    inputs.push_back(big);
    for (const auto& keys : inputs) {
        auto v = Items(keys);
        CountingComparator cmp;
        qv::SortLibrary::StableSort(v, cmp);
        EXPECT_TRUE(SortedAndStable(v)) << keys.size();
        EXPECT_EQ(v.size(), keys.size());
        if (keys.size() < 2) {
            EXPECT_EQ(cmp.calls, 0);
        }
    }
}

TEST(SortLibrary, AlreadySortedCostsLinearComparisons) {
    std::vector<int> keys;
    for (int i = 0; i < 24; ++i) keys.push_back(i);
    auto v = Items(keys);
    CountingComparator cmp;
    qv::SortLibrary::StableSort(v, cmp);
    // Four insertion pieces of 6 (5 comparisons each) and three merges of one comparison.
    EXPECT_EQ(cmp.calls, 4 * 5 + 3);
    EXPECT_TRUE(SortedAndStable(v));
}

TEST(SortLibrary, RangeFormLeavesTheRestAlone) {
    auto v = Items({9, 8, 7, 6, 5, 4, 3, 2, 1, 0});
    CountingComparator cmp;
    // Both bounds are inclusive: indexes 3 to 7 hold 6, 5, 4, 3, 2 and come back as 2 to 6.
    qv::SortLibrary::StableSort(v, cmp, 3, 7);
    std::vector<int> keys;
    for (auto& i : v) keys.push_back(i.key);
    EXPECT_EQ(keys, (std::vector<int>{9, 8, 7, 2, 3, 4, 5, 6, 1, 0}));
}

TEST(MessageComparators, OrderByTheirTime) {
    auto early = Timed(1000, 5000);
    auto late = Timed(2000, 4000);
    MessageComparator local;
    MessageComparatorGMT gmt;
    EXPECT_EQ(local.Compare(early, late), -1);
    EXPECT_EQ(local.Compare(late, early), 1);
    EXPECT_EQ(local.Compare(early, early), 0);
    EXPECT_EQ(gmt.Compare(early, late), 1);
    EXPECT_EQ(gmt.Compare(Timed(7000, 1000), Timed(7000, 2000)), -1);
    EXPECT_EQ(local.Compare(Timed(7000, 1000), Timed(7000, 2000)), 0);
    EXPECT_EQ(local.Compare(nullptr, "key"), 0);
    EXPECT_EQ(gmt.Compare(early, "key"), 0);
}

TEST(MessageComparators, NullMessageEndsTheSortWithAnError) {
    std::vector<MessagePtr> v = {Timed(2, 2), nullptr, Timed(1, 1)};
    MessageComparatorGMT cmp;
    EXPECT_THROW(qv::SortLibrary::StableSort(v, cmp), std::invalid_argument);
}

}  // namespace sort_library_test
}  // namespace
