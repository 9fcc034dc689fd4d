// A big list sorted by time on many threads ends in exactly the order one
// thread gives, the stable order by time: whatever the shape of the times
// (in order, out of order only where the threads' stretches meet, a
// moment's calls interleaved, files one after another, times far apart);
// and the same order given as positions, the list left as it is.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/WorkerPool.h"
#include "model/MessageList.h"
#include "model/MessageSort.h"
#include "model/MessageBlocks.h"

namespace {
namespace message_list_sort_threads_test {

using qv::Message;
using qv::MessageList;
using qv::MessagePtr;

namespace {

class TimedMessage : public Message {
public:
    TimedMessage(int64_t local, int64_t gmt) {
        epochMsecTimestamp = local;
        SetNewGmtOffset((local - gmt) / 1000);
    }
};

// Enough slots for four stretches of the size a thread takes.
constexpr size_t kCount = size_t(4) << 16;

struct Shape {
    const char* name;
    int64_t (*time)(size_t slot);
};

const Shape kShapes[] = {
    // In order, with ties: nothing moves.
    {"in order", [](size_t s) { return int64_t(s / 3); }},
    // In order but for the first slot of the second stretch, which is
    // earlier than the last of the first: only the look across the
    // stretches' meeting point sees it.
    {"out of order where stretches meet",
     [](size_t s) { return s == kCount / 4 ? int64_t(kCount / 4) - 10 : int64_t(s); }},
    // Fifty calls a second, each a dozen messages a few ms apart: many
    // ties, few distinct times.
    {"calls of one moment interleaved",
     [](size_t s) { return int64_t((s / 12) / 50 * 1000 + (s % 12) * 80 + (s / 12) % 2); }},
    // Eight files one after another, their times interleaving.
    {"files whose times interleave",
     [](size_t s) { return int64_t((s % (kCount / 8)) * 1000 + s / (kCount / 8)); }},
    // Times far apart in no order, some equal.
    {"times far apart",
     [](size_t s) { return int64_t(((s * 2654435761u) % 100003) * 1000003 + (s % 2)); }},
};

// The messages, each at `time(slot)` GMT and at a local time that runs in
// another order.
std::vector<MessagePtr> Messages(const Shape& shape) {
    std::vector<MessagePtr> messages;
    messages.reserve(kCount);
    for (size_t s = 0; s < kCount; ++s) {
        const int64_t t = shape.time(s);
        // The local time differs from it by whole seconds, as a trace's
        // offsets do, scattered so that it runs in another order: each
        // sort keys on its own one.
        const int64_t offsetSeconds = int64_t((s * 2246822519u) % 2000001) - 1000000;
        messages.push_back(qv::MakeMessage<TimedMessage>(t + offsetSeconds * 1000, t));
    }
    return messages;
}

// The stable order by the one time or the other.
std::vector<const Message*> StableByTime(const std::vector<MessagePtr>& messages, bool withTimezone) {
    std::vector<const Message*> want;
    for (const MessagePtr& m : messages) want.push_back(m.get());
    std::stable_sort(want.begin(), want.end(), [withTimezone](const Message* a, const Message* b) {
        return withTimezone ? a->GetEpochTimestampGMT() < b->GetEpochTimestampGMT()
                            : a->GetEpochTimestamp() < b->GetEpochTimestamp();
    });
    return want;
}

std::vector<const Message*> Order(const MessageList& l) {
    std::vector<const Message*> out;
    l.ForEachMessage([&](const MessagePtr& m) { out.push_back(m.get()); });
    return out;
}

}  // namespace

TEST(MessageListSortThreads, AnyNumberOfThreadsGivesTheStableOrderByTime) {
    for (const Shape& shape : kShapes) {
        const std::vector<MessagePtr> messages = Messages(shape);
        for (bool withTimezone : {true, false}) {
            const std::vector<const Message*> want = StableByTime(messages, withTimezone);
            for (unsigned threads : {1u, 3u, 8u}) {
                MessageList l;
                for (const MessagePtr& m : messages) l.AddMessage(m);
                qv::WorkerPool pool(threads);
                l.SortByTimestamp(withTimezone, pool);
                ASSERT_EQ(l.GetNumMessages(), int64_t(kCount));
                EXPECT_TRUE(Order(l) == want) << shape.name << ", " << threads << " threads, "
                                              << (withTimezone ? "GMT" : "local");
                EXPECT_EQ(l.GetMessageIndexN(int64_t(kCount)), int64_t(kCount));
            }
        }
    }
}

// The time order as a view: the list stays as it is, and a list in order
// already gives no positions at all (it is its own time order).
TEST(MessageListSortThreads, TheTimeOrderOfAListLeavesItAsItIs) {
    for (const Shape& shape : kShapes) {
        const std::vector<MessagePtr> messages = Messages(shape);
        MessageList l;
        for (const MessagePtr& m : messages) l.AddMessage(m);
        for (bool withTimezone : {true, false}) {
            const std::vector<const Message*> want = StableByTime(messages, withTimezone);
            const bool inOrder = std::equal(want.begin(), want.end(), messages.begin(),
                                            [](const Message* a, const MessagePtr& b) { return a == b.get(); });
            for (unsigned threads : {1u, 3u, 8u}) {
                qv::WorkerPool pool(threads);
                const std::vector<int64_t> positions = qv::PositionsByTime(l, withTimezone, pool);
                SCOPED_TRACE(std::string(shape.name) + ", " + std::to_string(threads) + " threads, " +
                             (withTimezone ? "GMT" : "local"));
                if (inOrder) {
                    EXPECT_TRUE(positions.empty());
                    continue;
                }
                ASSERT_EQ(positions.size(), kCount);
                std::vector<const Message*> viewed;
                for (int64_t p : positions) viewed.push_back(l.GetMessageN(p).get());
                EXPECT_TRUE(viewed == want);
            }
        }
        std::vector<const Message*> listed;
        for (const MessagePtr& m : messages) listed.push_back(m.get());
        EXPECT_TRUE(Order(l) == listed) << shape.name;
    }
}

}  // namespace message_list_sort_threads_test
}  // namespace
