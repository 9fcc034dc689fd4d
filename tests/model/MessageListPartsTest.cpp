// Appending many lists at once (a load's files) must leave exactly what
// appending them one after another leaves: the same entries in the same
// order, the same stored indexes and lookups, the same protocols known, and
// every part emptied; whatever the target held and however many threads
// move the entries.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/WorkerPool.h"
#include "model/MessageList.h"
#include "model/MessageBlocks.h"

namespace {
namespace message_list_parts_test {

using qv::Message;
using qv::MessageList;
using qv::MessagePtr;

namespace {

MessagePtr Typed(int64_t type) {
    auto m = qv::MakeMessage<Message>();
    m->msgType = int8_t(type);
    return m;
}

// What a list shows its readers: each position's message and stored index,
// the positions its stored indexes lead to, and the protocols it may hold.
struct Shown {
    std::vector<const Message*> messages;
    std::vector<int64_t> indexes;
    std::vector<int64_t> positionsByIndex;
    std::vector<bool> mayHold;
    bool operator==(const Shown&) const = default;
};

Shown Show(MessageList& l) {
    Shown s;
    for (int64_t n = 1; n <= l.GetNumMessages(); ++n) {
        s.messages.push_back(l.GetMessageN(n).get());
        s.indexes.push_back(l.GetMessageIndexN(n));
    }
    // A sample of indexes is enough on a big list; all of them on a small one.
    const int64_t step = l.GetNumMessages() > 1000 ? 997 : 1;
    for (int64_t index = 0; index <= l.GetNumMessages() + 2; index += step)
        s.positionsByIndex.push_back(l.GetMessageNumByIndex(index));
    for (int64_t type = -1; type < 12; ++type) s.mayHold.push_back(l.MayHold(type));
    return s;
}

// How a list of a case is made: `count` entries cycling through `pool`,
// with a stored index that is no position when `ownIndexes`, and every
// `holeEvery`-th entry removed (0: none).
struct ListShape {
    size_t count = 0;
    bool ownIndexes = false;
    size_t holeEvery = 0;
};

void Fill(MessageList& l, const ListShape& shape, const std::vector<MessagePtr>& pool, size_t& next) {
    for (size_t i = 0; i < shape.count; ++i) {
        const MessagePtr& m = pool[next++ % pool.size()];
        if (shape.ownIndexes) l.AddMessageWithIndex(m, int64_t(1000 + 3 * i));
        else l.AddMessage(m);
    }
    if (shape.holeEvery == 0) return;
    l.RemoveWhere([&](const MessagePtr&, int64_t position) { return size_t(position) % shape.holeEvery == 0; });
}

struct PartsCase {
    const char* name;
    ListShape target;
    std::vector<ListShape> parts;
};

}  // namespace

TEST(MessageListPartsTest, AppendingPartsAtOnceMatchesAppendingThemOneByOne) {
    std::vector<MessagePtr> pool;
    for (int64_t type : {qv::kMsgTypeSip, qv::kMsgTypeSccp, qv::kMsgTypeQ931, qv::kMsgTypeH245, qv::kMsgTypeMgcp})
        for (int k = 0; k < 7; ++k) pool.push_back(Typed(type));
    // Big enough for the new list to span many pages, which are then faulted
    // in on several threads.
    constexpr size_t kBig = 150000;
    const std::vector<PartsCase> cases = {
        {"into an empty list", {}, {{3}, {5}, {1}}},
        {"a lone part into an empty list", {}, {{4}}},
        {"onto a list that holds entries", {6}, {{2}, {3}}},
        {"parts with holes and empty parts", {5, false, 2}, {{0}, {9, false, 3}, {0}, {4}}},
        {"onto a list with indexes of its own", {4, true}, {{3}, {2, true}}},
        {"parts with indexes of their own", {2}, {{3, true}, {5, true, 2}}},
        {"big parts", {kBig / 3}, {{kBig}, {kBig / 2, false, 5}, {7}, {kBig}}},
    };
    for (const PartsCase& c : cases) {
        for (unsigned threads : {1u, 4u})
        for (bool inRounds : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(threads) + (inRounds ? ", in rounds" : ""));
            size_t next = 0, nextAgain = 0;
            MessageList expected, actual;
            Fill(expected, c.target, pool, next);
            Fill(actual, c.target, pool, nextAgain);
            std::vector<std::unique_ptr<MessageList>> one, all;
            for (const ListShape& shape : c.parts) {
                one.push_back(std::make_unique<MessageList>());
                Fill(*one.back(), shape, pool, next);
                all.push_back(std::make_unique<MessageList>());
                Fill(*all.back(), shape, pool, nextAgain);
            }
            for (auto& part : one) expected.AppendAll(*part);
            std::vector<MessageList*> parts = {nullptr, &actual};  // passed over, both
            for (auto& part : all) parts.push_back(part.get());
            // Between two rounds, the parts moved so far are empty already
            // (their memory can be handed back) and the others still whole.
            std::vector<size_t> emptiedAtCall;
            auto emptied = [&] {
                size_t n = 0;
                for (auto& part : all) n += part->GetNumMessages() == 0 ? 1 : 0;
                return n;
            };
            const size_t emptyAtStart = emptied();
            qv::WorkerPool workers(threads);
            if (inRounds) actual.AppendParts(parts, workers, [&] { emptiedAtCall.push_back(emptied()); });
            else actual.AppendParts(parts, workers);
            EXPECT_LT(emptiedAtCall.size(), MessageList::kJoinRounds);
            for (size_t k = 0; k < emptiedAtCall.size(); ++k) {
                EXPECT_GT(emptiedAtCall[k], k == 0 ? emptyAtStart : emptiedAtCall[k - 1]);
                EXPECT_LT(emptiedAtCall[k], all.size());
            }
            if (inRounds && std::string(c.name) == "big parts") {
                EXPECT_FALSE(emptiedAtCall.empty());
            }

            ASSERT_TRUE(Show(actual) == Show(expected));
            for (auto& part : all) {
                EXPECT_EQ(part->GetNumMessages(), 0);
                EXPECT_FALSE(part->MayHold(qv::kMsgTypeSip));
            }
            // The list goes on as any other: appends and a sort after the parts.
            expected.AddMessage(pool[0]);
            actual.AddMessage(pool[0]);
            expected.SortByTimestamp();
            actual.SortByTimestamp();
            EXPECT_TRUE(Show(actual) == Show(expected));
        }
    }
}

}  // namespace message_list_parts_test
}  // namespace
