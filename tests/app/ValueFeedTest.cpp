// The value sets take each load's values after it, in load order, off the
// thread that asks; a result's lists are the sets as they stood after its
// own load, whoever asks first and from whichever thread.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/LoadResult.h"
#include "app/ValueFeed.h"
#include "model/MessageList.h"
#include "model/ReadOrder.h"
#include "model/ValueSets.h"
#include "model/MessageBlocks.h"
#include "base/WorkerPool.h"

namespace {
namespace value_feed_test {

using qv::app::FilterValueLists;
using qv::Message;
using qv::MessageList;
using qv::MessageValueSets;

namespace {

class NamedMessage : public Message {
public:
    explicit NamedMessage(std::string name) : name_(std::move(name)) {}
    std::string GetMsgName() override { return name_; }

private:
    std::string name_;
};

using Texts = std::vector<std::string>;

// A load of messages with these names, its list held by the order.
qv::ReadOrder Load(const Texts& names, std::weak_ptr<MessageList>* list = nullptr) {
    auto l = std::make_shared<MessageList>();
    for (const std::string& n : names) l->AddMessage(qv::MakeMessage<NamedMessage>(n));
    qv::ReadOrder order;
    order.AddFile(*l, MessageList(), {});
    order.Keep(l);
    if (list) *list = l;
    return order;
}

Texts Names(const qv::app::FilterValues& v) { return v.Get().messageName.Get(); }

struct FeedFixture {
    qv::WorkerPool pool{2};
    std::shared_ptr<MessageValueSets> sets = MessageValueSets::MakeEmpty();
    std::shared_ptr<qv::app::ValueSetFeed> feed = std::make_shared<qv::app::ValueSetFeed>(*sets, pool);
};

}  // namespace

TEST(ValueSetFeed, NothingIsTakenUntilAskedAndEachResultSeesItsOwnLoad) {
    FeedFixture fx;
    std::weak_ptr<MessageList> firstList;
    const qv::app::FilterValues first = fx.feed->Queue(Load({"b", "a", "b"}, &firstList));
    const qv::app::FilterValues second = fx.feed->Queue(Load({"c", "a"}));
    // Queued only: the sets have not been touched.
    EXPECT_EQ(fx.feed->Pending(), 2u);
    EXPECT_FALSE(first.Ready());
    EXPECT_FALSE(second.Ready());
    EXPECT_EQ(fx.sets->messageName->Size(), 0u);
    EXPECT_FALSE(firstList.expired());
    // The later result asked first: both loads are taken, in order.
    EXPECT_EQ(Names(second), (Texts{"b", "a", "c"}));
    EXPECT_EQ(Names(first), (Texts{"b", "a"}));
    EXPECT_TRUE(first.Ready());
    EXPECT_EQ(fx.feed->Pending(), 0u);
    // What a load held for the sets goes once they have taken it.
    EXPECT_TRUE(firstList.expired());
    // A result built with nothing new gives the sets as they stand, at once.
    const qv::app::FilterValues none = fx.feed->Queue(qv::ReadOrder());
    EXPECT_TRUE(none.Ready());
    EXPECT_EQ(Names(none), (Texts{"b", "a", "c"}));
}

TEST(ValueSetFeed, PreparedListsAreMadeOffTheAskingThread) {
    FeedFixture fx;
    const qv::app::FilterValues values = fx.feed->Queue(Load({"x", "y"}));
    values.Prepare();
    fx.feed->TakeAll();
    EXPECT_TRUE(values.Ready());
    EXPECT_EQ(fx.sets->messageName->GetList(), (Texts{"x", "y"}));
    EXPECT_EQ(Names(values), (Texts{"x", "y"}));
    // Empty lists and given lists need no feed.
    EXPECT_TRUE(qv::app::FilterValues().Ready());
    EXPECT_TRUE(qv::app::FilterValues().Get().messageName.empty());
    FilterValueLists given;
    given.nodeId = Texts{"n"};
    EXPECT_EQ(qv::app::FilterValues(given).Get().nodeId.Get(), (Texts{"n"}));
}

// Several windows ask for the lists of several results at once, while
// further loads are queued: each gets its own lists, made once.
// (Under ThreadSanitizer any unguarded write shows here.)
TEST(ValueSetFeed, ManyThreadsAskAtOnce) {
    FeedFixture fx;
    std::vector<qv::app::FilterValues> results;
    Texts all;
    for (int i = 0; i < 6; ++i) {
        Texts names;
        for (int k = 0; k < 200; ++k) {
            std::string name = "m";
            name += std::to_string(i * 100 + k);
            // Loads overlap by half: each adds 100 new names.
            if (i == 0 || k >= 100) all.push_back(name);
            names.push_back(std::move(name));
        }
        results.push_back(fx.feed->Queue(Load(names)));
    }
    std::vector<const FilterValueLists*> seen(results.size() * 4);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (size_t k = 0; k < results.size(); ++k) {
                const size_t r = (k + t) % results.size();
                seen[t * results.size() + r] = &results[r].Get();
            }
        });
    for (auto& t : threads) t.join();
    for (size_t r = 0; r < results.size(); ++r) {
        for (size_t t = 1; t < 4; ++t) EXPECT_EQ(seen[t * results.size() + r], seen[r]);
        EXPECT_EQ(results[r].Get().messageName.size(), 200 + 100 * r);
    }
    EXPECT_EQ(results.back().Get().messageName.Get(), all);
}

}  // namespace value_feed_test
}  // namespace
