#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/WorkerPool.h"
#include "base/CivilTime.h"
#include "base/Clock.h"
#include "base/OrderedMap.h"
#include "text/TextHash.h"
#include "../support/StdHashCollisions.h"

namespace {
namespace base_test {

using namespace qv;

TEST(CivilTime, KnownInstants) {
    EXPECT_EQ(ToMsec1904(1904, 1, 1), 0);
    EXPECT_EQ(ToMsec1904(1970, 1, 1), kMsec1904To1970);
    EXPECT_EQ(ToMsec1904(2024, 2, 29, 23, 59, 59, 999) - kMsec1904To1970, 1709251199999LL);
    // Past 2038 stays positive and exact.
    EXPECT_EQ(ToMsec1904(2106, 2, 7, 6, 28, 15) - kMsec1904To1970, 4294967295000LL);
}

TEST(CivilTime, RoundTripsAndFormats) {
    for (int64_t ms : {int64_t(0), kMsec1904To1970 + 1, int64_t(3786825600123LL), int64_t(-1)}) {
        EXPECT_EQ(ToMsec1904(FromMsec1904(ms)), ms);
    }
    EXPECT_EQ(FormatDisplayTime(ToMsec1904(2023, 7, 4, 9, 5, 3, 7)), "07/04/2023 09:05:03.007");
}

// Every time on the scale, out to both ends, converts without overflow and
// comes back; fields past the scale give its ends; day counts of any size
// are safe. (A filter file's "TimestampStart" of the lowest int64 overflowed
// when the filter was shown.)
TEST(CivilTime, AnyTimeConvertsWithoutOverflow) {
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    for (int64_t ms : {kMin, kMin + 1, kMin + 86'399'999, -kMsec1904To1970 - 1, kMax - 1, kMax}) {
        const CivilDateTime c = FromMsec1904(ms);
        EXPECT_TRUE(IsValidCivil(c)) << ms;
        EXPECT_EQ(ToMsec1904(c), ms) << ms;
    }
    EXPECT_EQ(FormatDisplayTime(kMin), "05/15/-292275121 16:47:04.192");
    EXPECT_EQ(FormatDisplayTime(kMax), "08/16/292278928 07:12:55.807");
    EXPECT_EQ(FormatDisplayTime(-1), "12/31/1903 23:59:59.999");

    constexpr int kIntMax = std::numeric_limits<int>::max();
    constexpr int kIntMin = std::numeric_limits<int>::min();
    EXPECT_EQ(ToMsec1904(kIntMax, kIntMax, kIntMax, kIntMax, kIntMax, kIntMax, kIntMax), kMax);
    EXPECT_EQ(ToMsec1904(kIntMin, kIntMin, kIntMin, kIntMin, kIntMin, kIntMin, kIntMin), kMin);
    EXPECT_EQ(ToMsec1904(293'000'000, 1, 1), kMax);
    EXPECT_EQ(ToMsec1904(-293'000'000, 1, 1), kMin);
    EXPECT_GT(DaysFromCivil(kMax, kMax, kMax), 0);
    EXPECT_LT(DaysFromCivil(kMin, kMin, kMin), 0);
    int y = 0, m = 0, d = 0;
    CivilFromDays(kMax, y, m, d);
    EXPECT_GT(y, 1'900'000'000);
    CivilFromDays(kMin, y, m, d);
    EXPECT_LT(y, -1'900'000'000);
}

TEST(CivilTime, Validity) {
    EXPECT_TRUE(IsValidCivil({2024, 2, 29, 0, 0, 0, 0}));
    EXPECT_FALSE(IsValidCivil({2023, 2, 29, 0, 0, 0, 0}));
    EXPECT_FALSE(IsValidCivil({2023, 13, 1, 0, 0, 0, 0}));
    EXPECT_EQ(MonthFromAbbrev("Sep"), 9);
    EXPECT_EQ(MonthFromAbbrev("xyz"), 0);
}

TEST(Clock, CanBePinned) {
    Clock::SetFixedYear(2031);
    EXPECT_EQ(Clock::CurrentYear(), 2031);
    Clock::SetFixedYear(std::nullopt);
    EXPECT_GE(Clock::CurrentYear(), 2024);
}

// Debug rows are stamped with the time to the millisecond.
TEST(Clock, NowHasItsMilliseconds) {
    std::set<int64_t> millis;
    for (int i = 0; i < 30; ++i) {
        millis.insert(Clock::NowMsec1904Local() % 1000);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_GT(millis.size(), 1u);
    Clock::SetFixedNow(qv::ToMsec1904(2024, 3, 1, 12, 0, 5, 789));
    EXPECT_EQ(qv::DateTimeText(), "03/01/2024 12:00:05.789");
    Clock::SetFixedNow(std::nullopt);
}

TEST(OrderedMap, KeepsFirstPlaceAndCase) {
    OrderedMap<int> m;
    m.Set("b", 1);
    m.Set("a", 2);
    m.Set("B", 3);
    m.Set("b", 4);
    EXPECT_EQ(m.Keys(), (std::vector<std::string>{"b", "a", "B"}));
    EXPECT_EQ(*m.Find("b"), 4);
    EXPECT_TRUE(m.Erase("a"));
    EXPECT_EQ(m.Keys(), (std::vector<std::string>{"b", "B"}));
    EXPECT_EQ(*m.Find("B"), 3);
    OrderedSet<> s;
    EXPECT_TRUE(s.Add("x"));
    EXPECT_FALSE(s.Add("x"));
    EXPECT_TRUE(s.Add(""));
    EXPECT_EQ(s.Size(), 2u);
}

namespace {
// The body of the test below, for a map of either kind of index.
template <class Map>
void FindKeysBeforeAndAfterTheIndexIsMade() {
    for (int reserveAt : {-1, 0, 5, 20, 100, 105, 120}) {
        SCOPED_TRACE(reserveAt);
        // Past 100: the same room made with nothing to spare.
        const bool exactly = reserveAt >= 100;
        Map m;
        std::vector<std::string> order;
        for (int i = 0; i < 40; ++i) {
            if (i == reserveAt % 100) exactly ? m.ReserveExactly(64) : m.Reserve(64);
            const std::string key = "k" + std::to_string(i * 7 % 40);
            if (i % 2) m.Set(key, i);
            else m[key] = i;
            order.push_back(key);
            for (int j = 0; j <= i; ++j) ASSERT_EQ(*m.Find(order[j]), j) << order[j];
            EXPECT_EQ(m.Find("k" + std::to_string(i + 40)), nullptr);
        }
        m.Set("k0", 100);  // already there: keeps its place
        EXPECT_TRUE(m.Erase("k7"));
        order.erase(order.begin() + 1);
        EXPECT_EQ(m.Keys(), order);
        EXPECT_EQ(*m.Find("k0"), 100);
        EXPECT_FALSE(m.Contains("k7"));
        EXPECT_EQ(*m.Find(order.back()), 39);
    }
}
}  // namespace

// A map reads no hash while it is small and searches front to back: every
// way in (Set, [], a Reserve made early or late, exactly or with room to
// spare, an Erase) finds its keys on either side of the size where the index
// starts, with the index of positions and hashes as with the smaller one
// that reads the keys again when it grows.
TEST(OrderedMap, FindsItsKeysBeforeAndAfterItsIndexIsMade) {
    {
        SCOPED_TRACE("PositionIndex");
        FindKeysBeforeAndAfterTheIndexIsMade<OrderedMap<int>>();
    }
    {
        SCOPED_TRACE("SetIndex");
        FindKeysBeforeAndAfterTheIndexIsMade<OrderedMap<int, std::string, SetIndex>>();
    }
}

// Entries appended at once, on one thread or several, land after the
// map's own in the order given, and every key is found through the index
// the append makes: whether the map had no index yet, an index, or room
// reserved so that its list is not moved.
TEST(OrderedMap, AppendedEntriesFollowInOrderAndAreFound) {
    struct Case {
        size_t before, added, room;
        unsigned threads;
    };
    for (const Case c : {Case{0, 5, 0, 4}, Case{3, 4, 0, 4}, Case{5, 40, 0, 1}, Case{5, 40, 0, 3},
                         Case{2000, 30000, 0, 8}, Case{2000, 30000, 40000, 8}, Case{30000, 1, 0, 2}}) {
        SCOPED_TRACE(std::to_string(c.before) + "+" + std::to_string(c.added) + " on " + std::to_string(c.threads));
        OrderedMap<size_t> m;
        if (c.room) m.ReserveExactly(c.room);
        std::vector<std::string> keys;
        for (size_t i = 0; i < c.before + c.added; ++i) keys.push_back("10.0." + std::to_string(i * 7919 % 100003));
        for (size_t i = 0; i < c.before; ++i) m.Set(keys[i], i);
        qv::WorkerPool pool(c.threads);
        m.AppendNew(
            c.added, pool, [&](size_t i) { return std::pair<std::string, size_t>(keys[c.before + i], c.before + i); },
            [&](size_t i) { return OrderedMap<size_t>::HashOf(keys[c.before + i]); });
        ASSERT_EQ(m.Keys(), keys);
        for (size_t i = 0; i < keys.size(); ++i) {
            const size_t* v = m.Find(keys[i]);
            ASSERT_NE(v, nullptr) << keys[i];
            EXPECT_EQ(*v, i);
        }
        EXPECT_EQ(m.Find("10.1.0"), nullptr);
        // The map goes on as any other.
        m.Set("10.1.0", 1);
        EXPECT_EQ(m.Keys().back(), "10.1.0");
        EXPECT_EQ(*m.Find(keys.front()), 0u);
    }
}

// Copies, moves and swaps of a set carry the lookup along with the keys; a
// set moved from reads as empty and takes keys again.
TEST(OrderedSet, CopiesMovesAndSwapsKeepTheLookup) {
    OrderedSet<> a;
    for (int i = 0; i < 1000; ++i) a.Add("key" + std::to_string(i % 700));
    EXPECT_EQ(a.Size(), 700u);
    EXPECT_EQ(a.Items()[699], "key699");
    EXPECT_TRUE(a.Contains("key5"));
    EXPECT_FALSE(a.Contains("key700"));

    OrderedSet<> copy(a);
    EXPECT_FALSE(copy.Add("key1"));
    EXPECT_TRUE(copy.Add("extra"));
    EXPECT_FALSE(a.Contains("extra"));

    OrderedSet<> b;
    b.Add("other");
    std::swap(a, b);
    EXPECT_TRUE(a.Contains("other"));
    EXPECT_FALSE(a.Contains("key1"));
    EXPECT_TRUE(b.Contains("key1"));
    EXPECT_FALSE(b.Add("key699"));

    OrderedSet<> moved(std::move(b));
    EXPECT_TRUE(moved.Contains("key3"));
    EXPECT_TRUE(b.Empty());  // NOLINT: a set moved from reads as empty...
    EXPECT_FALSE(b.Contains("key3"));
    EXPECT_TRUE(b.Add("key3"));  // ...and takes keys again
    EXPECT_EQ(b.Items(), std::vector<std::string>{"key3"});

    copy = moved;
    EXPECT_EQ(copy.Items(), moved.Items());
    copy.Clear();
    EXPECT_TRUE(copy.Empty());
    EXPECT_TRUE(copy.Add("key3"));
    EXPECT_TRUE(moved.Contains("key3"));
}

TEST(OrderedSet, TakeFromAddsTheNewKeysInOrderAndEmptiesTheOther) {
    // Sizes either side of where the set starts keeping a hash index.
    for (int n : {3, 40, 400}) {
        SCOPED_TRACE(n);
        OrderedSet<> a, b, expected;
        for (int i = 0; i < n; ++i) a.Add("a" + std::to_string(i)), expected.Add("a" + std::to_string(i));
        for (int i = 0; i < n; ++i) {
            const std::string key = i % 2 ? "a" + std::to_string(i) : "b" + std::to_string(i);
            b.Add(key);
            expected.Add(key);
        }
        a.TakeFrom(b);
        EXPECT_EQ(a.Items(), expected.Items());
        EXPECT_TRUE(b.Empty());
        EXPECT_TRUE(b.Add("a1"));  // the emptied set works on
        for (const auto& k : expected.Items()) EXPECT_TRUE(a.Contains(k)) << k;
        EXPECT_FALSE(a.Add("b0"));
        OrderedSet<> empty;
        empty.TakeFrom(a);
        EXPECT_EQ(empty.Items(), expected.Items());
        EXPECT_TRUE(empty.Contains("b0"));
        EXPECT_TRUE(a.Empty());
        EXPECT_FALSE(a.Contains("b0"));
    }
    OrderedMap<int> m;
    std::string key = "moved";
    m.Set(std::move(key), 1);
    m.Set(std::string("moved"), 2);
    EXPECT_EQ(m.Size(), 1u);
    EXPECT_EQ(*m.Find("moved"), 2);
}

// The smaller index hashes the keys again at each growth, at an exact
// reserve and after an erase: every key is still found, in copies too.
TEST(OrderedMap, SmallerIndexFindsEveryKeyOfALargeMap) {
    OrderedMap<size_t, std::string, SetIndex> m;
    for (size_t i = 0; i < 1000; ++i) {
        if (i == 300) m.ReserveExactly(1500);
        m.Set("key-" + std::to_string(i), i);
    }
    EXPECT_TRUE(m.Erase("key-1"));
    using Map = OrderedMap<size_t, std::string, SetIndex>;
    const Map copy = m;
    for (const Map* map : {static_cast<const Map*>(&m), &copy}) {
        EXPECT_EQ(map->Size(), 999u);
        for (size_t i = 0; i < 1000; ++i) {
            const size_t* v = map->Find("key-" + std::to_string(i));
            if (i == 1) {
                EXPECT_EQ(v, nullptr);
                continue;
            }
            ASSERT_NE(v, nullptr);
            EXPECT_EQ(*v, i);
        }
        EXPECT_EQ(map->Find("key-1000"), nullptr);
    }
    EXPECT_EQ(m.Keys()[1], "key-2");
}

TEST(OrderedMap, LargeMapsFindEveryKeyThroughCopiesErasesAndClears) {
    // Past a handful of keys the maps look keys up through an index of
    // positions: it must follow growth, erasure (positions shift), copies
    // and moves.
    for (size_t n : {size_t(3), size_t(9), size_t(1000)}) {
        SCOPED_TRACE(n);
        OrderedMap<size_t> m;
        OrderedSet<> s;
        for (size_t i = 0; i < n; ++i) {
            m.Set("key-" + std::to_string(i), i);
            EXPECT_TRUE(s.Add("key-" + std::to_string(i)));
        }
        EXPECT_TRUE(m.Erase("key-1"));
        EXPECT_FALSE(m.Erase("key-1"));
        OrderedMap<size_t> copy = m;
        OrderedMap<size_t> moved = std::move(m);
        for (const OrderedMap<size_t>* map : {&copy, &moved}) {
            EXPECT_EQ(map->Size(), n - 1);
            for (size_t i = 0; i < n; ++i) {
                const size_t* v = map->Find("key-" + std::to_string(i));
                if (i == 1) {
                    EXPECT_EQ(v, nullptr);
                } else {
                    ASSERT_NE(v, nullptr);
                    EXPECT_EQ(*v, i);
                }
            }
            EXPECT_EQ(map->Find("key-" + std::to_string(n)), nullptr);
        }
        EXPECT_EQ(copy.Keys().front(), "key-0");
        EXPECT_EQ(copy.Keys().back(), "key-" + std::to_string(n - 1));
        EXPECT_EQ(copy["key-2"], 2u);
        EXPECT_EQ(copy["new"], 0u);
        EXPECT_EQ(copy.Keys().back(), "new");
        OrderedSet<> sc = s;
        for (size_t i = 0; i < n; ++i) EXPECT_FALSE(sc.Add("key-" + std::to_string(i)));
        EXPECT_TRUE(sc.Contains("key-0"));
        EXPECT_FALSE(sc.Contains("key-x"));
        sc.Clear();
        EXPECT_FALSE(sc.Contains("key-0"));
        EXPECT_TRUE(sc.Add("key-0"));
        EXPECT_EQ(sc.Size(), 1u);
    }
}

// Every text a load hashes comes from a file, and a file can be made of
// texts that share one hash where the hash's constants are fixed: a lookup
// then walks all of them. Texts made to share the library's string hash, or
// to zero the first product of ours were its masks fixed, hash apart, and
// the maps keep them in their order.
TEST(OrderedMap, TextsMadeToShareAHashAreHashedApart) {
    auto fixedMaskWord = [](size_t size, size_t i) {
        std::string text(size, 'x');
        const uint64_t mask = text_hash_detail::kP1;
        std::memcpy(text.data(), &mask, 8);
        std::memcpy(text.data() + 8, &i, sizeof i);
        return text;
    };
    struct Family {
        const char* name;
        std::vector<std::string> texts;
    };
    const std::vector<std::string> colliding = qvtest::Colliding(2'000);
    std::vector<Family> families = {{"the library's string hash", colliding}, {"a 16-byte text's first product", {}},
                                    {"a 32-byte text's first block", {}}};
    for (size_t i = 0; i < 2'000; ++i) {
        families[1].texts.push_back(fixedMaskWord(16, i));
        families[2].texts.push_back(fixedMaskWord(32, i));
    }
    for (const Family& family : families) {
        SCOPED_TRACE(family.name);
        if (family.texts.empty()) continue;  // the library's hash is not the one known
        std::set<uint64_t> hashes, bucketHashes;
        OrderedSet<> set;
        for (const std::string& text : family.texts) {
            hashes.insert(TextHash(text));
            bucketHashes.insert(StringHash{}(text));
            EXPECT_TRUE(set.Add(text));
        }
        EXPECT_EQ(hashes.size(), family.texts.size());
        EXPECT_EQ(bucketHashes.size(), family.texts.size());
        ASSERT_EQ(set.Size(), family.texts.size());
        for (size_t i = 0; i < family.texts.size(); ++i) {
            EXPECT_EQ(set.Items()[i], family.texts[i]);
            EXPECT_FALSE(set.Add(family.texts[i]));
        }
    }
}

// The masks are the run's own: no file can be made for them.
TEST(OrderedMap, EveryRunDrawsItsOwnHashMasks) {
    const text_hash_detail::Secret a = text_hash_detail::DrawSecret(), b = text_hash_detail::DrawSecret();
    EXPECT_NE(a.start, b.start);
    EXPECT_NE(a.words, b.words);
    EXPECT_EQ(TextHash("10.1.2.20:5060"), TextHash(std::string("10.1.2.20:5060")));
}

}  // namespace base_test
}  // namespace
