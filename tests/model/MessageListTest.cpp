#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/WorkerPool.h"
#include "model/MessageList.h"
#include "model/MessageBlocks.h"

namespace {
namespace message_list_test {

using qv::Message;
using qv::MessageList;
using qv::MessagePtr;
using qv::kMsgTypeH245;
using qv::kMsgTypeMgcp;
using qv::kMsgTypeNone;
using qv::kMsgTypeQ931;
using qv::kMsgTypeSccp;
using qv::kMsgTypeSip;

namespace {

// A message with a name and a time, for list tests.
class NamedMessage : public Message {
public:
    NamedMessage(std::string name, int64_t local = 0, int64_t gmt = 0) : name_(std::move(name)) {
        epochMsecTimestamp = local;
        SetNewGmtOffset((local - gmt) / 1000);
    }
    std::string GetMsgName() override { return name_; }

private:
    std::string name_;
};

MessagePtr Msg(const std::string& name, int64_t local = 0, int64_t gmt = 0) {
    return qv::MakeMessage<NamedMessage>(name, local, gmt);
}

std::string Name(const MessagePtr& m) { return m ? m->GetMsgName() : "<none>"; }

// Names in list order, walked by position.
std::string ByPosition(MessageList& l) {
    std::string r;
    for (int64_t i = 1; i <= l.GetNumMessages(); ++i) r += Name(l.GetMessageN(i));
    return r;
}

// Sorts `l` by time and checks it against a stable sort of `expected`
// (time, name): each name at its position, the stored indexes renumbered in
// list order, and the walk over SIP messages (the names "m<n>" with n a
// multiple of `sipEvery`) in the same order.
void SortAndExpectStableOrder(MessageList& l, std::vector<std::pair<int64_t, std::string>> expected, int sipEvery,
                              unsigned threads = 1) {
    std::stable_sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    qv::WorkerPool pool(threads);
    l.SortByTimestamp(true, pool);
    ASSERT_EQ(l.GetNumMessages(), int64_t(expected.size()));
    std::string sips, wantSips;
    for (size_t i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(Name(l.GetMessageN(int64_t(i) + 1)), expected[i].second) << "position " << i + 1;
        ASSERT_EQ(l.GetMessageIndexN(int64_t(i) + 1), int64_t(i) + 1);
        if (std::stoi(expected[i].second.substr(1)) % sipEvery == 0) (wantSips += expected[i].second) += ' ';
    }
    l.ForEachMessageOf({kMsgTypeSip}, [&](const MessagePtr& m) { (sips += Name(m)) += ' '; });
    EXPECT_EQ(sips, wantSips);
}

class MessageListTest : public ::testing::Test {};

}  // namespace

TEST_F(MessageListTest, EmptyList) {
    MessageList l;
    EXPECT_EQ(l.GetNumMessages(), 0);
    l.RemoveMessageN(1);
    l.RemoveWhere([](const MessagePtr&, int64_t) { return true; });
    l.SortByTimestamp();
    EXPECT_EQ(l.GetNumMessages(), 0);
    EXPECT_EQ(l.GetMessageN(0), nullptr);
    EXPECT_EQ(l.GetMessageN(1), nullptr);
    EXPECT_EQ(l.GetMessageIndexN(1), 0);
    l.AddMessage(nullptr);
    l.AddMessageWithIndex(nullptr, 3);
    EXPECT_EQ(l.GetNumMessages(), 0);
}

TEST_F(MessageListTest, WalksGoInListOrderWithTheStoredIndexes) {
    MessageList l;
    l.AddMessage(Msg("A"));
    l.AddMessageWithIndex(Msg("B"), 7);
    l.AddMessage(Msg("C"));
    std::string seen;
    l.ForEachMessageWithIndex([&](const MessagePtr& m, int64_t index) { seen += Name(m) + std::to_string(index); });
    EXPECT_EQ(seen, "A1B7C3");
    seen.clear();
    l.ForEachMessageIn(1, 9, [&](const MessagePtr& m) { seen += Name(m); });
    EXPECT_EQ(seen, "BC");
}

TEST_F(MessageListTest, RemoveMessageN) {
    struct Case {
        std::string names;
        int64_t position;
        std::string left;
    };
    for (const Case& c : std::vector<Case>{
             {"ABC", 2, "AC"},   // middle
             {"AB", 1, "B"},     // first
             {"ABC", 3, "AB"},   // last
             {"A", 1, ""},       // only
             {"AB", 0, "AB"},    // before the first: nothing
             {"AB", 3, "AB"},    // past the last: nothing
         }) {
        SCOPED_TRACE(c.names + " at " + std::to_string(c.position));
        MessageList l;
        for (char ch : c.names) l.AddMessage(Msg(std::string(1, ch)));
        l.RemoveMessageN(c.position);
        EXPECT_EQ(l.GetNumMessages(), int64_t(c.left.size()));
        EXPECT_EQ(ByPosition(l), c.left);
    }
}

TEST_F(MessageListTest, LookupsStayConsistentAfterRemoval) {
    MessageList l;
    l.AddMessageWithIndex(Msg("A"), 10);
    l.AddMessageWithIndex(Msg("B"), 20);
    l.AddMessageWithIndex(Msg("C"), 30);
    l.RemoveMessageN(2);  // B
    EXPECT_EQ(Name(l.GetMessageN(2)), "C");
    EXPECT_EQ(l.GetMessageIndexN(2), 30);
    EXPECT_EQ(l.GetMessageN(3), nullptr);
    EXPECT_EQ(l.GetMessageNumByIndex(30), 2);
    EXPECT_EQ(l.GetMessageByIndex(20), nullptr);
    EXPECT_EQ(l.GetMessageNumByIndex(20), 0);
    // Appending after a removal keeps positions in step.
    l.AddMessage(Msg("D"));
    EXPECT_EQ(ByPosition(l), "ACD");
    EXPECT_EQ(l.GetMessageIndexN(3), 3);
    EXPECT_EQ(Name(l.GetMessageByIndex(3)), "D");
    // Removing every message of a list in one walk, as the pairing pass may.
    l.RemoveWhere([](const MessagePtr&, int64_t) { return true; });
    EXPECT_EQ(l.GetNumMessages(), 0);
    EXPECT_EQ(l.GetMessageN(1), nullptr);
}

TEST_F(MessageListTest, IndexesAndPositions) {
    MessageList l;
    auto x = Msg("X");
    l.AddMessageWithIndex(x, 7);
    EXPECT_EQ(l.GetMessageNumByIndex(7), 1);
    EXPECT_EQ(l.GetMessageByIndex(7), x);
    EXPECT_EQ(l.GetMessageIndexN(1), 7);
    EXPECT_EQ(l.GetMessageNumByIndex(1), 0);
    EXPECT_EQ(l.GetMessageNumByIndex(0), 0);
    // A second message with the same index takes the entry over.
    l.AddMessageWithIndex(Msg("Y"), 7);
    EXPECT_EQ(l.GetMessageNumByIndex(7), 2);
    l.SortByTimestamp();
    EXPECT_EQ(l.GetMessageIndexN(1), 1);
    EXPECT_EQ(l.GetMessageIndexN(2), 2);
}

TEST_F(MessageListTest, CopyKeepsIndexes) {
    MessageList src;
    src.AddMessageWithIndex(Msg("A"), 3);
    src.AddMessageWithIndex(Msg("B"), 5);
    src.AddMessageWithIndex(Msg("C"), 9);
    MessageList copy;
    copy.AddMessage(Msg("old"));
    copy.CopyFromMessageList(src);
    EXPECT_EQ(ByPosition(copy), "ABC");
    EXPECT_EQ(copy.GetMessageNumByIndex(5), 2);
    EXPECT_EQ(copy.GetMessageIndexN(3), 9);
    EXPECT_EQ(copy.GetMessageN(1), src.GetMessageN(1));  // shared, not copied
}

TEST_F(MessageListTest, SortByTimestampIsStableByGmtOrLocalTime) {
    // B: earlier GMT but later local time than A.
    auto make = [] {
        auto l = std::make_shared<MessageList>();
        l->AddMessage(Msg("A", 2000, 2000));
        l->AddMessage(Msg("B", 3000, 1000));
        l->AddMessage(Msg("C", 2000, 2000));  // ties with A both ways
        l->AddMessage(Msg("D", 500, 500));
        return l;
    };
    struct Case {
        std::optional<bool> withTimezone;  // none: the default
        std::string order;
    };
    for (const Case& c : std::vector<Case>{{std::nullopt, "DBAC"}, {true, "DBAC"}, {false, "DACB"}}) {
        auto l = make();
        if (c.withTimezone)
            l->SortByTimestamp(*c.withTimezone);
        else
            l->SortByTimestamp();
        EXPECT_EQ(ByPosition(*l), c.order);
        for (int64_t i = 1; i <= 4; ++i) EXPECT_EQ(l->GetMessageIndexN(i), i);
    }
}

TEST_F(MessageListTest, SortOfSortedRunsMatchesAStableSort) {
    // A list made of runs each in time order (the files of a load one after
    // another), overlapping in time and tying across runs: the earlier run's
    // entry comes first at equal times. Also lists of too many or too short
    // runs, and times on both sides of zero and far apart.
    struct Case {
        int runs;
        int length;
        int64_t step;
        int64_t base;
    };
    for (const Case& c : {Case{2, 500, 1, 0}, Case{3, 400, 0, 1000}, Case{40, 100, 3, -500},
                          Case{300, 80, 1, 0}, Case{50, 10, 2, 0}, Case{5, 300, INT64_MAX / 4096, INT64_MIN / 2}}) {
        SCOPED_TRACE(std::to_string(c.runs) + " runs of " + std::to_string(c.length));
        MessageList l;
        std::vector<std::pair<int64_t, std::string>> expected;
        uint32_t seed = 777;
        int n = 0;
        for (int r = 0; r < c.runs; ++r) {
            int64_t t = c.base;
            for (int i = 0; i < c.length; ++i, ++n) {
                seed = seed * 1103515245u + 12345u;
                t += int64_t((seed >> 16) % 3) * c.step;
                std::string name = std::to_string(n);
                name.insert(0, 1, 'm');
                auto m = Msg(name, t, t);
                m->msgType = n % 3 == 0 ? kMsgTypeSip : kMsgTypeSccp;
                l.AddMessage(m);
                expected.emplace_back(t, name);
            }
        }
        SortAndExpectStableOrder(l, expected, 3);
    }
}

TEST_F(MessageListTest, SortOfAShuffledListWithRemovedEntriesMatchesAStableSort) {
    // Many ties and long permutation cycles: every entry must land where a
    // stable sort by time puts it, the removed ones gone. Forty distinct
    // times, spread over a span short for the list, a long one, and one too
    // wide for a time and a position to share a word.
    for (const int64_t step : {int64_t(1), int64_t(100000), INT64_MAX / 64}) {
        SCOPED_TRACE(step);
        MessageList l;
        std::vector<std::pair<int64_t, std::string>> expected;
        uint32_t seed = 12345;
        for (int i = 0; i < 3000; ++i) {
            seed = seed * 1103515245u + 12345u;
            const int64_t t = int64_t((seed >> 16) % 40) * step;
            const std::string name = "m" + std::to_string(i);
            auto m = Msg(name, t, t);
            // The kinds row is moved by the sort along with the messages.
            m->msgType = i % 5 == 0 ? kMsgTypeSip : kMsgTypeSccp;
            l.AddMessage(m);
            if (i % 7 != 3) expected.emplace_back(t, name);
        }
        l.RemoveWhere([](const MessagePtr&, int64_t position) { return (position - 1) % 7 == 3; });
        SortAndExpectStableOrder(l, expected, 5);
    }
}

TEST_F(MessageListTest, BigListsSortOnThreadsAsAStableSort) {
    // Lists big enough to be sorted on several threads: files one after
    // another each nearly in order (small steps back, as call-manager traces
    // have), times crowded into few milliseconds or spread over many, and
    // times bunched at both ends of the span; removed entries among them.
    struct Case {
        const char* name;
        int64_t spread;  // the span of a file's times, in milliseconds
        bool bunched;
    };
    for (const Case& c : {Case{"crowded", 20000, false}, Case{"spread", 5000000, false},
                          Case{"bunched at the ends", 300000, true}}) {
        for (unsigned threads : {2u, 8u}) {
            SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(threads));
            MessageList l;
            std::vector<std::pair<int64_t, std::string>> expected;
            uint32_t seed = 99;
            constexpr int kFiles = 4, kPerFile = 60000;
            for (int i = 0; i < kFiles * kPerFile; ++i) {
                seed = seed * 1103515245u + 12345u;
                const int64_t at = int64_t(i % kPerFile) * c.spread / kPerFile;
                int64_t t = at - int64_t((seed >> 16) % 4 == 0 ? (seed >> 20) % 900 : 0);
                if (c.bunched) t = (seed >> 16) % 2 == 0 ? int64_t((seed >> 18) % 50) : c.spread - int64_t((seed >> 18) % 50);
                std::string name = "m";
                name += std::to_string(i);
                auto m = Msg(name, t, t);
                m->msgType = i % 3 == 0 ? kMsgTypeSip : kMsgTypeSccp;
                l.AddMessage(m);
                if (i % 11 != 5) expected.emplace_back(t, name);
            }
            l.RemoveWhere([](const MessagePtr&, int64_t position) { return (position - 1) % 11 == 5; });
            SortAndExpectStableOrder(l, expected, 3, threads);
        }
    }
}

TEST_F(MessageListTest, SortFindsTheFirstMessageOutOfOrderWherever) {
    // Out of order at the first pair, at the last, after a long run in
    // order, only by ties, or not at all; times far apart.
    std::vector<int64_t> longRun;
    for (int64_t t = 0; t < 500; ++t) longRun.push_back(t / 3);
    longRun.push_back(7);
    const std::vector<std::vector<int64_t>> cases = {
        {}, {4}, {1, 2, 3, 4}, {2, 1, 3, 4}, {1, 2, 3, 0}, {5, 5, 5, 1, 5}, {3, 3, 3, 3}, longRun,
        {INT64_MAX, 0, INT64_MIN, 5, INT64_MIN}, {int64_t(1) << 62, 1, 2, 1}};
    for (const auto& times : cases) {
        MessageList l;
        std::vector<std::pair<int64_t, std::string>> expected;
        for (size_t i = 0; i < times.size(); ++i) {
            const std::string name = "<" + std::to_string(i) + ">";
            l.AddMessage(Msg(name, times[i], times[i]));
            expected.emplace_back(times[i], name);
        }
        std::stable_sort(expected.begin(), expected.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        std::string want;
        for (const auto& e : expected) want += e.second;
        for (bool withTimezone : {true, false}) {
            l.SortByTimestamp(withTimezone);
            EXPECT_EQ(ByPosition(l), want) << times.size();
            for (int64_t i = 1; i <= l.GetNumMessages(); ++i) ASSERT_EQ(l.GetMessageIndexN(i), i);
        }
    }
}

TEST_F(MessageListTest, RemovalsKeepWalksLookupsAndSortInStep) {
    MessageList l;
    const std::string names = "ABCDEFGH";
    for (size_t i = 0; i < names.size(); ++i)
        l.AddMessage(Msg(std::string(1, names[i]), 0, int64_t(names.size() - i) / 3 * 1000));  // gmt 2 2 2 1 1 1 0 0 s
    // Remove B, C, F in one walk.
    l.RemoveWhere([](const MessagePtr& m, int64_t) {
        const std::string n = Name(m);
        return n == "B" || n == "C" || n == "F";
    });
    EXPECT_EQ(l.GetNumMessages(), 5);
    std::string walked;
    l.ForEachMessage([&](const MessagePtr& m) { walked += Name(m); });
    EXPECT_EQ(walked, "ADEGH");
    EXPECT_EQ(ByPosition(l), "ADEGH");
    EXPECT_EQ(l.GetMessageIndexN(2), 4);
    EXPECT_EQ(l.GetMessageNumByIndex(4), 2);
    EXPECT_EQ(l.GetMessageNumByIndex(2), 0);
    // A stored index used twice: the later entry answers for it.
    l.AddMessageWithIndex(Msg("I"), 4);
    EXPECT_EQ(l.GetMessageNumByIndex(4), 6);
    EXPECT_EQ(l.GetMessageNumByIndex(1), 1);
    l.SortByTimestamp();
    EXPECT_EQ(ByPosition(l), "GHIDEA");
    for (int64_t p = 1; p <= l.GetNumMessages(); ++p) {
        EXPECT_EQ(l.GetMessageIndexN(p), p);
        EXPECT_EQ(l.GetMessageNumByIndex(p), p);
    }
}

// Appending a list keeps order and indexes = positions whether the target is
// empty, holds messages, or keeps a stored-index table; the protocols seen
// follow the messages in and are forgotten when the list is cleared.
TEST_F(MessageListTest, AppendAllMovesEntriesAndKnowsTheProtocolsItHolds) {
    auto typed = [](const std::string& name, int64_t type) {
        auto m = Msg(name);
        m->msgType = type;
        return m;
    };
    MessageList a, b, c;
    EXPECT_FALSE(a.MayHold(kMsgTypeSip));
    a.AddMessage(typed("A", kMsgTypeSip));
    b.AddMessage(typed("B", kMsgTypeSccp));
    b.AddMessage(typed("C", kMsgTypeSip));
    c.AddMessageWithIndex(typed("D", kMsgTypeQ931), 7);  // a stored index that is no position
    EXPECT_TRUE(a.MayHold(kMsgTypeSip));
    EXPECT_FALSE(a.MayHold(kMsgTypeSccp));

    a.AppendAll(b);
    EXPECT_EQ(ByPosition(a), "ABC");
    EXPECT_EQ(b.GetNumMessages(), 0);
    EXPECT_FALSE(b.MayHold(kMsgTypeSccp));
    EXPECT_TRUE(a.MayHold(kMsgTypeSccp));
    EXPECT_FALSE(a.MayHold(kMsgTypeQ931));
    c.AppendAll(a);
    EXPECT_EQ(ByPosition(c), "DABC");
    EXPECT_EQ(c.GetMessageIndexN(1), 7);
    EXPECT_EQ(c.GetMessageIndexN(4), 4);
    EXPECT_EQ(Name(c.GetMessageByIndex(3)), "B");
    EXPECT_TRUE(c.MayHold(kMsgTypeQ931) && c.MayHold(kMsgTypeSccp) && c.MayHold(kMsgTypeSip));
    EXPECT_FALSE(c.MayHold(kMsgTypeMgcp));
    c.SortByTimestamp();  // rebuilds the entries: what the list holds is still known
    EXPECT_TRUE(c.MayHold(kMsgTypeQ931) && c.MayHold(kMsgTypeSccp) && c.MayHold(kMsgTypeSip));
    MessageList empty;
    empty.AppendAll(c);
    EXPECT_EQ(ByPosition(empty), "DABC");
    EXPECT_TRUE(empty.MayHold(kMsgTypeQ931));
    empty.ClearList();
    EXPECT_FALSE(empty.MayHold(kMsgTypeQ931));
    EXPECT_FALSE(empty.MayHold(999));
}

// A walk by kind sees exactly the messages of those kinds that a full walk
// sees, in the same order, whichever road the entries came by: appended,
// given an index, moved over from other lists, removed, sorted.
TEST_F(MessageListTest, WalkByKindSeesWhatAFullWalkSeesOfThoseKinds) {
    const int64_t kinds[] = {kMsgTypeSip, kMsgTypeSccp, kMsgTypeQ931, kMsgTypeH245, kMsgTypeNone};
    auto typed = [&](int n) {
        auto m = Msg(std::string(1, char('a' + n % 26)) + std::to_string(n), (n * 7919) % 101, (n * 104729) % 97);
        m->msgType = int8_t(kinds[n % 5]);
        return m;
    };
    MessageList list, other, single;
    for (int n = 0; n < 40; ++n) list.AddMessage(typed(n));
    for (int n = 40; n < 80; ++n) other.AddMessageWithIndex(typed(n), 1000 + n);
    list.AppendAll(other);
    single.AppendAll(list);  // into an empty list: the entries are taken as they are
    for (int n = 80; n < 90; ++n) single.AddMessage(typed(n));
    single.RemoveMessageN(30);
    single.RemoveMessageN(30);

    auto check = [&](const char* when) {
        const std::vector<std::vector<int64_t>> cases = {
            {kMsgTypeSip}, {kMsgTypeSccp, kMsgTypeH245}, {kMsgTypeQ931}, {kMsgTypeMgcp}, {kMsgTypeNone, kMsgTypeSip}};
        for (const auto& wanted : cases) {
            std::string full, byKind;
            single.ForEachMessage([&](const MessagePtr& m) {
                for (int64_t t : wanted)
                    if (m->getMsgType() == t) full += Name(m) + " ";
            });
            const std::initializer_list<int64_t> one = {wanted[0]};
            if (wanted.size() == 1)
                single.ForEachMessageOf(one, [&](const MessagePtr& m) { byKind += Name(m) + " "; });
            else
                single.ForEachMessageOf({wanted[0], wanted[1]}, [&](const MessagePtr& m) { byKind += Name(m) + " "; });
            EXPECT_EQ(byKind, full) << when << ", first kind " << wanted[0];
        }
    };
    check("before the sort");
    single.SortByTimestamp();
    check("after the sort");
    single.SortByTimestamp(false);
    check("after the sort by local time");
}

// The slots collected of some kinds, with or without a test of each
// message, are those a walk meets, in its order, on any number of threads:
// over stretches of a big list, some entries removed.
TEST_F(MessageListTest, CollectedSlotsAreThoseAWalkMeets) {
    const int64_t kinds[] = {kMsgTypeSip, kMsgTypeSccp, kMsgTypeQ931, kMsgTypeH245, kMsgTypeNone};
    MessageList list;
    constexpr int kCount = 3 * 65536 + 777;
    for (int n = 0; n < kCount; ++n) {
        auto m = Msg(std::to_string(n));
        m->msgType = int8_t(kinds[(n * 7) % 11 % 5]);
        list.AddMessage(m);
    }
    list.RemoveMessageN(70000);
    list.RemoveMessageN(70000 + 65536);
    const std::vector<std::vector<int64_t>> cases = {{kMsgTypeSccp, kMsgTypeH245}, {kMsgTypeQ931}, {kMsgTypeMgcp}};
    for (const auto& wanted : cases) {
        std::vector<const Message*> walked, kept;
        list.ForEachMessage([&](const MessagePtr& m) {
            if (std::find(wanted.begin(), wanted.end(), m->getMsgType()) == wanted.end()) return;
            walked.push_back(m.get());
            if (Name(m).back() == '3') kept.push_back(m.get());
        });
        for (unsigned threads : {1u, 3u, 8u}) {
            qv::WorkerPool pool(threads);
            auto collect = [&](auto&&... keep) {
                const std::vector<const MessagePtr*> slots =
                    wanted.size() == 1 ? list.CollectOf({wanted[0]}, pool, keep...)
                                       : list.CollectOf({wanted[0], wanted[1]}, pool, keep...);
                std::vector<const Message*> out;
                for (const MessagePtr* slot : slots) out.push_back(slot->get());
                return out;
            };
            EXPECT_EQ(collect(), walked) << wanted[0] << " on " << threads;
            EXPECT_EQ(collect([](const MessagePtr& m) { return Name(m).back() == '3'; }), kept)
                << wanted[0] << " on " << threads;
        }
    }
}

// A pass that must not write a shown message hands the list a copy: the
// copy takes the entry's slot and stored index, nothing else moves, and an
// entry of another list (or none) is refused.
TEST_F(MessageListTest, ReplaceEntryKeepsTheSlotAndIndex) {
    MessageList l;
    l.AddMessage(Msg("A"));
    l.AddMessageWithIndex(Msg("B"), 7);
    l.AddMessage(Msg("C"));
    qv::WorkerPool pool(1);
    const std::vector<const MessagePtr*> slots = l.CollectOf({kMsgTypeNone}, pool);
    ASSERT_EQ(slots.size(), 3u);
    const MessagePtr shown = *slots[1];
    EXPECT_TRUE(l.ReplaceEntry(slots[1], Msg("B2")));
    EXPECT_EQ(ByPosition(l), "AB2C");
    EXPECT_EQ(Name(l.GetMessageByIndex(7)), "B2");
    EXPECT_EQ(Name(shown), "B");  // the one replaced is left as it was

    MessageList other;
    other.AddMessage(Msg("X"));
    const MessagePtr outside = other.GetMessageN(1);
    EXPECT_FALSE(l.ReplaceEntry(&outside, Msg("Y")));
    EXPECT_FALSE(l.ReplaceEntry(nullptr, Msg("Y")));
    EXPECT_FALSE(l.ReplaceEntry(slots[0], nullptr));
    EXPECT_EQ(ByPosition(l), "AB2C");
}

// Taking the contents leaves the list as ClearList does (still usable) and
// the taken list exactly as the original was, stored-index table included.
TEST_F(MessageListTest, TakeContentsEmptiesTheListAndKeepsEverythingInTheTakenOne) {
    MessageList l;
    for (const char* n : {"A", "B", "C", "D"}) l.AddMessage(Msg(n));
    l.AddMessageWithIndex(Msg("E"), 9);
    l.RemoveMessageN(2);
    // Held here only to see whether the list lets go of it.
    MessagePtr first = l.GetMessageN(1);

    std::unique_ptr<MessageList> taken = l.TakeContents();
    EXPECT_EQ(l.GetNumMessages(), 0);
    EXPECT_EQ(l.GetMessageN(1), nullptr);
    EXPECT_FALSE(l.MayHold(kMsgTypeNone));
    EXPECT_EQ(ByPosition(*taken), "ACDE");
    EXPECT_EQ(Name(taken->GetMessageByIndex(9)), "E");
    EXPECT_EQ(taken->GetMessageNumByIndex(3), 2);

    l.AddMessage(Msg("F"));
    EXPECT_EQ(ByPosition(l), "F");
    EXPECT_EQ(l.GetMessageIndexN(1), 1);
    taken.reset();
    EXPECT_EQ(first.use_count(), 1);
}

// The kind of each message and its stored index move with it: through a sort
// that reorders the list, and through a removal from a list
// whose indexes were its positions until then.
TEST_F(MessageListTest, KindsAndStoredIndexesFollowTheirMessages) {
    struct Case {
        const char* what;
        bool sort;
        int removeAt;  // 1-based position removed before the checks (0: none)
        std::string order, sips, indexes;
    };
    for (const Case& c : std::vector<Case>{
             {"sorted", true, 0, "CBAD", "BA", "1234"},
             {"first removed", false, 1, "BCD", "B", "234"},
             {"middle removed", false, 2, "ACD", "A", "134"},
             {"last removed", false, 4, "ABC", "AB", "123"},
         }) {
        SCOPED_TRACE(c.what);
        MessageList l;
        const std::pair<const char*, int64_t> made[] = {{"A", 30}, {"B", 20}, {"C", 10}, {"D", 40}};
        for (const auto& [name, time] : made) {
            auto m = Msg(name, time, time);
            m->msgType = (name[0] == 'A' || name[0] == 'B') ? kMsgTypeSip : kMsgTypeSccp;
            l.AddMessage(m);
        }
        if (c.sort) l.SortByTimestamp();
        if (c.removeAt > 0) l.RemoveMessageN(c.removeAt);
        EXPECT_EQ(ByPosition(l), c.order);
        std::string sips, indexes;
        l.ForEachMessageOf({kMsgTypeSip}, [&](const MessagePtr& m) { sips += Name(m); });
        EXPECT_EQ(sips, c.sips);
        for (int64_t p = 1; p <= l.GetNumMessages(); ++p) {
            const int64_t index = l.GetMessageIndexN(p);
            indexes += std::to_string(index);
            EXPECT_EQ(l.GetMessageNumByIndex(index), p);
        }
        EXPECT_EQ(indexes, c.indexes);
        // A new message is numbered by its position, whatever came before.
        l.AddMessage(Msg("E"));
        EXPECT_EQ(l.GetMessageIndexN(l.GetNumMessages()), l.GetNumMessages());
        EXPECT_EQ(Name(l.GetMessageByIndex(l.GetNumMessages())), "E");
    }
}

}  // namespace message_list_test
}  // namespace
