// The memory report built from a snapshot of the live-object counters, and
// the counter base itself.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/LiveObjects.h"

namespace {
namespace live_objects_test {

using qv::BuildMemoryReport;
using qv::LiveObjectSnapshot;

namespace {

// Counts and memory are handed in rather than read from the running process, so the report's exact
// text can be compared. The classes keep the order given here, which lets a case pass them
// unsorted.
LiveObjectSnapshot Snap(std::vector<std::pair<std::string, int64_t>> classes, uint64_t memory) {
    LiveObjectSnapshot s;
    s.classes = std::move(classes);
    s.memoryUsed = memory;
    return s;
}

}  // namespace

TEST(MemoryReport, LinesInCountThenNameOrder) {
    struct Case {
        const char* what;
        LiveObjectSnapshot snapshot;
        std::string report;
    };
    // The first header line is the sum of the counts, as in 42 + 3 + 3 = 48. Below it, lines rise
    // by count and ties go by name, with counts padded to six digits and wider ones left whole.
    // Sorted as text, 1234567 would land before 999999.
    const std::vector<Case> cases = {
        {"equal counts list in name order",
         Snap({{"SIPMessage", 42}, {"MessageList", 3}, {"CallList", 3}}, 1024),
         "Object Count: 48\r\nMemory Used: 1,024\r\n\r\n"
         "000003 CallList\r\n000003 MessageList\r\n000042 SIPMessage\r\n"},
        {"one live object is 000001",
         Snap({{"CallList", 1}}, 0),
         "Object Count: 1\r\nMemory Used: 0\r\n\r\n000001 CallList\r\n"},
        {"a count of seven digits sorts by value, not as text",
         Snap({{"SIPMessage", 1234567}, {"Q931Message", 999999}, {"CallList", 1}, {"FilterData", 10}}, 999),
         "Object Count: 2234577\r\nMemory Used: 999\r\n\r\n"
         "000001 CallList\r\n000010 FilterData\r\n999999 Q931Message\r\n1234567 SIPMessage\r\n"},
        {"memory grouped by thousands, object count never",
         Snap({{"MessageList", 3}, {"CallList", 1}, {"SIPMessage", 52307}}, 48213504),
         "Object Count: 52311\r\nMemory Used: 48,213,504\r\n\r\n"
         "000001 CallList\r\n000003 MessageList\r\n052307 SIPMessage\r\n"},
        {"classes without live objects are not listed",
         Snap({{"H245Message", 0}, {"CallList", 2}}, 1000),
         "Object Count: 2\r\nMemory Used: 1,000\r\n\r\n000002 CallList\r\n"},
        {"nothing live", Snap({}, 100), "Object Count: 0\r\nMemory Used: 100\r\n\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(BuildMemoryReport(c.snapshot), c.report);
    }
}

TEST(MemoryReport, CrLfOnlyAndTwoReportsFollowEachOther) {
    const std::string one = BuildMemoryReport(Snap({{"CallList", 1}, {"SIPMessage", 12}}, 123456789));
    // Stops the test here if the report is too short, since size() - 2 below would wrap around and
    // make substr throw.
    ASSERT_GE(one.size(), 2u);
    EXPECT_EQ(one.substr(one.size() - 2), "\r\n");
    for (size_t i = 0; i < one.size(); ++i) {
        if (one[i] == '\n') {
            EXPECT_EQ(one[i - 1], '\r') << "at " << i;
        }
        if (one[i] == '\r') {
            // At the last character this reads the terminating null that std::string guarantees,
            // so a report ending in a lone carriage return fails instead of reading out of bounds.
            EXPECT_EQ(one[i + 1], '\n') << "at " << i;
        }
    }
    // Appended reports: the second starts on the line after the first's last
    // line, with no empty line between them.
    const std::string two = one + one;
    // The searched text spans the seam between the two copies; 13 is 1 + 12 from the snapshot
    // above.
    EXPECT_NE(two.find("000012 SIPMessage\r\nObject Count: 13\r\n"), std::string::npos);
}

TEST(MemoryReport, GroupThousands) {
    // The values cover zero, both sides of the first separator, and the largest uint64_t, whose
    // leading group has only two digits.
    const std::pair<uint64_t, const char*> cases[] = {
        {0, "0"},           {7, "7"},           {999, "999"},
        {1000, "1,000"},    {65536, "65,536"},  {100000, "100,000"},
        {48213504, "48,213,504"}, {18446744073709551615ull, "18,446,744,073,709,551,615"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(qv::GroupThousands(value), text);
}

namespace {

// Stand-ins shaped like the counted classes: polymorphic, with data.
struct Plain {
    virtual ~Plain() = default;
    int64_t a = 0;
    std::string b;
};
// The counter is a private base, so the using-declaration is what lets the tests call LiveCount on
// this type. The string argument is the name they look up in the snapshot.
struct Counted : Plain, private qv::LiveCounted<"LiveObjectsTestCounted"> {
    using qv::LiveCounted<"LiveObjectsTestCounted">::LiveCount;
};

// Returns -1 when the name is not listed, which keeps a missing class apart from one listed with a
// count of zero.
int64_t InSnapshot(const std::string& name) {
    int64_t found = -1;
    for (const auto& [n, count] : qv::TakeLiveObjectSnapshot().classes) {
        if (n == name) {
            EXPECT_EQ(found, -1) << name << " is listed twice";
            found = count;
        }
    }
    return found;
}

}  // namespace

TEST(LiveCounted, FollowsEveryConstructorAndDestructorAndCostsNoByte) {
    // Holds only while the counter base is empty and takes no room in the object; a data member or
    // virtual function added there could stop the build here.
    static_assert(sizeof(Counted) == sizeof(Plain));
    // Every expectation is relative to this starting count, so the test does not depend on it
    // being zero.
    const int64_t base = Counted::LiveCount();
    {
        Counted a;
        EXPECT_EQ(Counted::LiveCount(), base + 1);
        Counted b = a;
        EXPECT_EQ(Counted::LiveCount(), base + 2);
        Counted c = std::move(b);  // the moved-from object still exists
        EXPECT_EQ(Counted::LiveCount(), base + 3);
        a = c;             // assignment makes no object
        c = std::move(a);
        EXPECT_EQ(Counted::LiveCount(), base + 3);
        EXPECT_EQ(InSnapshot("LiveObjectsTestCounted"), base + 3);
        // The vector default-constructs its five elements in place, with no temporaries left over:
        // 3 + 5 = 8.
        std::vector<Counted> many(5);
        EXPECT_EQ(Counted::LiveCount(), base + 8);
    }
    EXPECT_EQ(Counted::LiveCount(), base);
    // If base is 0, this also requires the class to stay listed with a zero count, as an absent
    // one would give -1.
    EXPECT_EQ(InSnapshot("LiveObjectsTestCounted"), base);
}

// Objects made on one thread and destroyed on another (as a load's messages
// are) leave the count right, whichever shards the threads count in.
TEST(LiveCounted, CountsFromManyThreadsAddUp) {
    const int64_t base = Counted::LiveCount();
    constexpr int kThreads = 20;  // more threads than shards
    // The outer vector gets its full size before any thread starts and never grows, so each thread
    // can fill its own inner vector without a lock.
    std::vector<std::vector<std::unique_ptr<Counted>>> made(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&made, t] {
            for (int i = 0; i < 1000; ++i) made[size_t(t)].push_back(std::make_unique<Counted>());
        });
    for (auto& th : threads) th.join();
    // Joined threads must be removed before the second round, because joining one of them again
    // would throw.
    threads.clear();
    EXPECT_EQ(Counted::LiveCount(), base + kThreads * 1000);
    // Half of each thread's objects die on another thread.
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&made, t] { made[size_t((t + 1) % kThreads)].resize(500); });
    // The shift by one gives each vector exactly one thread, again without a lock: thread 0
    // shrinks vector 1, and thread 19 wraps to vector 0. That leaves 20 * 500 = 10000 objects.
    for (auto& th : threads) th.join();
    EXPECT_EQ(Counted::LiveCount(), base + kThreads * 500);
    EXPECT_EQ(InSnapshot("LiveObjectsTestCounted"), base + kThreads * 500);
    // The remaining objects die on the main thread, which made none of them, and the total must
    // still return to base.
    made.clear();
    EXPECT_EQ(Counted::LiveCount(), base);
}

}  // namespace live_objects_test
}  // namespace
