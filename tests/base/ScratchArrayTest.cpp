#include "base/ScratchArray.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

namespace {
namespace scratch_array_test {

namespace {

struct Pair {
    int64_t key;
    uint64_t value;
};

// Small tables come from the heap, large ones are mapped, and those of a few
// megabytes on large-page boundaries with a tail of small pages: all hold
// what is written up to the last element, keep it through a move, and sort
// like any range.
TEST(ScratchArray, HoldsWrittenValuesAtEverySize) {
    const size_t mapFrom = qv::ScratchArray<Pair>::kMapFromBytes / sizeof(Pair);
    const size_t megabytes = (size_t(5) << 20) / sizeof(Pair);
    for (size_t n : {size_t(1), size_t(1000), mapFrom - 1, mapFrom, mapFrom * 3 + 7, megabytes + 3}) {
        SCOPED_TRACE(n);
        qv::ScratchArray<Pair> a(n);
        ASSERT_EQ(a.size(), n);
        EXPECT_EQ(a.mapped(), n >= mapFrom);
        for (size_t i = 0; i < n; ++i) a[i] = Pair{int64_t(n - i), i};
        std::sort(a.begin(), a.end(), [](const Pair& x, const Pair& y) { return x.key < y.key; });
        qv::ScratchArray<Pair> b(std::move(a));
        EXPECT_TRUE(a.empty());
        ASSERT_EQ(b.size(), n);
        for (size_t i = 0; i < n; ++i) {
            ASSERT_EQ(b[i].key, int64_t(i + 1));
            ASSERT_EQ(b[i].value, n - 1 - i);
        }
        b.reset();
        EXPECT_TRUE(b.empty());
        EXPECT_EQ(b.begin(), b.end());
    }
}

TEST(ScratchArray, EmptyAndMovedOverTables) {
    qv::ScratchArray<int64_t> none(0);
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(none.begin(), none.end());

    qv::ScratchArray<int64_t> big(qv::ScratchArray<int64_t>::kMapFromBytes);  // 8 bytes each: mapped
    big[big.size() - 1] = 42;
    qv::ScratchArray<int64_t> small(3);
    small = std::move(big);  // the small table's memory goes, the big one's moves
    EXPECT_TRUE(small.mapped());
    EXPECT_EQ(small[small.size() - 1], 42);
    EXPECT_TRUE(big.empty());
}

}  // namespace

}  // namespace scratch_array_test
}  // namespace
