#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/CompactString.h"
#include "correlation/SipIdentifierMaps.h"

namespace {
namespace sip_identifier_maps_test {

using qv::cdr::CdrDataStruct;
using qv::CallIdList;
using qv::CallIdListPtr;
using qv::IdentifierToCallIdMap;
using qv::IosCorrelationIdToSipCallIdMap;
using qv::IosTempCdrData;
using qv::SipAnalysisIdToCallIdMap;
using qv::SipRavivGuidToCallIdMap;

namespace {

std::vector<std::string> Ids(const CallIdListPtr& l) { return l ? l->Items() : std::vector<std::string>{}; }

// The three identifier maps share one behaviour; run the same cases on each.
struct MapUnderTest {
    const char* name;
    std::function<void(std::string_view, std::string_view)> add;
    std::function<CallIdListPtr(std::string_view)> get;
    std::function<void()> clear;
};

}  // namespace

TEST(SipIdentifierMaps, OrderDuplicatesAndNullLookups) {
    SipAnalysisIdToCallIdMap analysis;
    SipRavivGuidToCallIdMap raviv;
    IosCorrelationIdToSipCallIdMap ios;
    std::vector<MapUnderTest> maps = {
        {"analysis", [&](auto k, auto c) { analysis.AssignCallIdToAnalysisId(k, c); },
         [&](auto k) { return analysis.GetCallIdGivenAnalysisId(k); }, [&] { analysis.Clear(); }},
        {"raviv", [&](auto k, auto c) { raviv.AssignCallIdToRavivGuid(k, c); },
         [&](auto k) { return raviv.GetCallIdGivenRavivGuid(k); }, [&] { raviv.Clear(); }},
        {"ios", [&](auto k, auto c) { ios.AssignCallIdToIosCorrelationId(k, c); },
         [&](auto k) { return ios.GetCallIdsGivenCorrelationId(k); }, [&] { ios.Clear(); }},
    };
    for (auto& m : maps) {
        SCOPED_TRACE(m.name);
        EXPECT_EQ(m.get("k1"), nullptr);
        for (const char* c : {"c1", "c2", "c1", "c3"}) m.add("k1", c);
        EXPECT_EQ(Ids(m.get("k1")), (std::vector<std::string>{"c1", "c2", "c3"}));
        m.add("k2", "c1");
        EXPECT_EQ(Ids(m.get("k2")), (std::vector<std::string>{"c1"}));
        EXPECT_EQ(Ids(m.get("k1")).size(), 3u);
        // The handed-out list is the stored one, also for a key of one Call-ID.
        auto held = m.get("k1");
        m.add("k1", "c4");
        EXPECT_EQ(held->Items().back(), "c4");
        auto single = m.get("k2");
        m.add("k2", "c5");
        EXPECT_EQ(single->Items(), (std::vector<std::string>{"c1", "c5"}));
        // Empty texts are stored like others; keys are case-sensitive.
        m.add("", "");
        EXPECT_EQ(Ids(m.get("")), (std::vector<std::string>{""}));
        EXPECT_EQ(m.get("K1"), nullptr);
        m.clear();
        EXPECT_EQ(m.get("k1"), nullptr);
        EXPECT_EQ(m.get(""), nullptr);
        // What was handed out outlives the map's lists.
        EXPECT_EQ(held->Items(), (std::vector<std::string>{"c1", "c2", "c3", "c4"}));
    }
    // The gateway pass walks the correlation map's values in first-added order.
    ios.AssignCallIdToIosCorrelationId("corrB", "x");
    ios.AssignCallIdToIosCorrelationId("corrA", "y");
    std::vector<std::string> walked;
    for (const auto& [key, list] : ios.theMap) walked.push_back(key + "=" + list.Items().front());
    EXPECT_EQ(walked, (std::vector<std::string>{"corrB=x", "corrA=y"}));
}

TEST(IosTempCdrData, LastRecordWins) {
    IosTempCdrData t;
    auto r1 = std::shared_ptr<CdrDataStruct>(reinterpret_cast<CdrDataStruct*>(new int(1)), [](CdrDataStruct* p) {
        delete reinterpret_cast<int*>(p);
    });
    auto r2 = std::shared_ptr<CdrDataStruct>(reinterpret_cast<CdrDataStruct*>(new int(2)), [](CdrDataStruct* p) {
        delete reinterpret_cast<int*>(p);
    });
    EXPECT_EQ(t.GetCdrDataForSipCallid("call"), nullptr);
    t.AssignCdrToSipCallid("call", r1);
    t.AssignCdrToSipCallid("call", r2);
    EXPECT_EQ(t.GetCdrDataForSipCallid("call"), r2);
    t.AssignCdrToSipCallid("nullrec", nullptr);
    EXPECT_TRUE(t.theMap.Contains("nullrec"));
    EXPECT_EQ(t.GetCdrDataForSipCallid("other"), nullptr);
    t.Clear();
    EXPECT_EQ(t.GetCdrDataForSipCallid("call"), nullptr);
}

// Joining maps read apart (capture ranges, files) gives the map of one read
// in a row: keys in first-seen order, each key's Call-IDs in order, once.
TEST(SipIdentifierMaps, MergeGivesWhatOneReadInARowGives) {
    // k5 holds one Call-ID in each part (the merged list grows out of its
    // single inline id); k2's second one comes only with the merge.
    const std::vector<std::pair<const char*, const char*>> first = {{"k1", "c1"}, {"k2", "c2"}, {"k1", "c3"},
                                                                    {"k5", "c8"}};
    const std::vector<std::pair<const char*, const char*>> second = {
        {"k3", "c4"}, {"k5", "c9"}, {"k1", "c1"}, {"k1", "c5"}, {"k2", "c6"}, {"k4", "c7"}, {"k5", "c8"}};
    IosCorrelationIdToSipCallIdMap inARow, a, b, intoEmpty;
    for (auto [k, c] : first) inARow.Assign(k, c), a.Assign(k, c);
    for (auto [k, c] : second) inARow.Assign(k, c), b.Assign(k, c);
    auto dump = [](const IdentifierToCallIdMap& m) {
        std::vector<std::string> out;
        for (const auto& [key, list] : m.theMap) {
            std::string row = key + ":";
            for (const auto& c : list.Items()) row += " " + c;
            out.push_back(row);
        }
        return out;
    };
    a.MergeFrom(b);
    EXPECT_EQ(dump(a), dump(inARow));
    EXPECT_TRUE(b.theMap.Empty());
    intoEmpty.MergeFrom(a);
    EXPECT_EQ(dump(intoEmpty), dump(inARow));
    // Lists handed out before the merge stay the stored ones, of keys of
    // many Call-IDs or of one, on either side of the merge.
    auto held = intoEmpty.Get("k1");
    auto single = intoEmpty.Get("k3");
    IosCorrelationIdToSipCallIdMap more;
    more.Assign("k1", "c9");
    more.Assign("k3", "c10");
    more.Assign("k6", "c11");
    auto heldInThePart = more.Get("k6");
    intoEmpty.MergeFrom(more);
    EXPECT_EQ(held->Items().back(), "c9");
    EXPECT_EQ(single->Items(), (std::vector<std::string>{"c4", "c10"}));
    intoEmpty.Assign("k6", "c12");
    EXPECT_EQ(heldInThePart->Items(), (std::vector<std::string>{"c11", "c12"}));
}

// The copy a shown result keeps and the map an appending load goes on
// filling share no list: a list of one Call-ID that grows into many on one
// side, or a list merged into, stays as it was on the other.
TEST(SipIdentifierMaps, CopyStaysApartFromTheOriginal) {
    SipAnalysisIdToCallIdMap original;
    original.AssignCallIdToAnalysisId("one", "c1");
    original.AssignCallIdToAnalysisId("two", "c2");
    original.AssignCallIdToAnalysisId("two", "c3");
    original.AssignCallIdToAnalysisId("empty", "");
    auto copy = original.Copy();
    original.AssignCallIdToAnalysisId("one", "c4");
    original.AssignCallIdToAnalysisId("two", "c5");
    original.AssignCallIdToAnalysisId("empty", "c6");
    SipAnalysisIdToCallIdMap more;
    more.AssignCallIdToAnalysisId("one", "c7");
    more.AssignCallIdToAnalysisId("three", "c8");
    original.MergeFrom(more);
    copy->AssignCallIdToAnalysisId("two", "c9");
    EXPECT_EQ(Ids(copy->GetCallIdGivenAnalysisId("one")), (std::vector<std::string>{"c1"}));
    EXPECT_EQ(Ids(copy->GetCallIdGivenAnalysisId("two")), (std::vector<std::string>{"c2", "c3", "c9"}));
    EXPECT_EQ(Ids(copy->GetCallIdGivenAnalysisId("empty")), (std::vector<std::string>{""}));
    EXPECT_EQ(copy->GetCallIdGivenAnalysisId("three"), nullptr);
    EXPECT_EQ(Ids(original.GetCallIdGivenAnalysisId("one")), (std::vector<std::string>{"c1", "c4", "c7"}));
    EXPECT_EQ(Ids(original.GetCallIdGivenAnalysisId("two")), (std::vector<std::string>{"c2", "c3", "c5"}));
    EXPECT_EQ(Ids(original.GetCallIdGivenAnalysisId("empty")), (std::vector<std::string>{"", "c6"}));
    EXPECT_EQ(Ids(original.GetCallIdGivenAnalysisId("three")), (std::vector<std::string>{"c8"}));
    original.Clear();
    EXPECT_EQ(Ids(copy->GetCallIdGivenAnalysisId("one")), (std::vector<std::string>{"c1"}));
    // A copy of lists that were handed out shares nothing with them.
    auto handedOut = copy->GetCallIdGivenAnalysisId("two");
    auto second = copy->Copy();
    second->AssignCallIdToAnalysisId("two", "c10");
    EXPECT_EQ(handedOut->Items().back(), "c9");
    EXPECT_EQ(Ids(second->GetCallIdGivenAnalysisId("two")).back(), "c10");
}

// A handed-over map is looked up by windows on threads of their own: many at
// once, first look-ups of the same keys, each gets the key's Call-IDs and
// the stored lists stay as they were (a key of one Call-ID keeps its one
// word). Should a load then add to the map, every list handed out shows it.
TEST(SipIdentifierMaps, LookUpsFromManyThreadsAtOnceWriteNoStoredList) {
    IosCorrelationIdToSipCallIdMap map;
    constexpr int kKeys = 400;
    auto key = [](int k) { return "key" + std::to_string(k); };
    for (int k = 0; k < kKeys; ++k) {
        map.AssignCallIdToIosCorrelationId(key(k), "c" + std::to_string(k));
        if (k % 4 == 0) map.AssignCallIdToIosCorrelationId(key(k), "more" + std::to_string(k));
    }
    const IosCorrelationIdToSipCallIdMap& shown = map;
    constexpr int kThreads = 6;
    std::vector<std::vector<CallIdListPtr>> got(kThreads);
    std::atomic<int> ready{0};
    std::vector<std::thread> windows;
    for (int t = 0; t < kThreads; ++t)
        windows.emplace_back([&, t] {
            ready.fetch_add(1);
            while (ready.load() < kThreads) std::this_thread::yield();
            for (int k = 0; k < kKeys; ++k) got[t].push_back(shown.GetCallIdsGivenCorrelationId(key(k)));
        });
    for (auto& w : windows) w.join();
    for (int k = 0; k < kKeys; ++k) {
        std::vector<std::string> want = {"c" + std::to_string(k)};
        if (k % 4 == 0) want.push_back("more" + std::to_string(k));
        for (int t = 0; t < kThreads; ++t) ASSERT_EQ(Ids(got[t][size_t(k)]), want) << t << " " << k;
        EXPECT_EQ(shown.theMap.Find(key(k))->HeldAsSet(), k % 4 == 0) << k;
    }
    map.AssignCallIdToIosCorrelationId(key(1), "late");
    map.AssignCallIdToIosCorrelationId(key(4), "late");
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(Ids(got[t][1]), (std::vector<std::string>{"c1", "late"}));
        EXPECT_EQ(Ids(got[t][4]), (std::vector<std::string>{"c4", "more4", "late"}));
    }
    EXPECT_EQ(Ids(got[0][2]), (std::vector<std::string>{"c2"}));
}

// A list keeps its first Call-ID inline and turns into a set with the second
// (or when shared first, empty or not): order of first adding, each once,
// empty texts included, past the size at which the set starts indexing; a
// list shared at the start reads the same.
TEST(CallIdList, GrowsFromOneIdToManyInOrderEachOnce) {
    struct Case {
        std::vector<std::string> added;
        std::vector<std::string> items;
    };
    std::vector<std::string> many, manyOnce;
    for (int i = 0; i < 12; ++i) {
        std::string id(1, 'c');
        id += std::to_string(i % 10);
        many.push_back(id);
        if (i < 10) manyOnce.push_back(id);
    }
    const std::vector<Case> cases = {
        {{}, {}},
        {{"c1"}, {"c1"}},
        {{"c1", "c1"}, {"c1"}},
        {{"", "c1", ""}, {"", "c1"}},
        {{"c1", "c2", "c1", "c3"}, {"c1", "c2", "c3"}},
        {many, manyOnce},
    };
    for (const bool sharedFirst : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(c.items.size()) + (sharedFirst ? " shared first" : ""));
            CallIdList list;
            const CallIdListPtr shared = sharedFirst ? list.Share() : nullptr;
            std::vector<std::string> seen;
            for (const std::string& id : c.added) {
                const bool isNew = std::find(seen.begin(), seen.end(), id) == seen.end();
                EXPECT_EQ(list.Add(id), isNew) << id;
                if (isNew) seen.push_back(id);
                EXPECT_EQ(list.Back(), seen.back());
            }
            for (const CallIdList* l : {static_cast<const CallIdList*>(&list), shared.get()}) {
                if (!l) continue;
                EXPECT_EQ(l->Items(), c.items);
                EXPECT_EQ(std::vector<std::string>(l->begin(), l->end()), c.items);
                EXPECT_EQ(l->Size(), c.items.size());
                EXPECT_EQ(l->Empty(), c.items.empty());
                if (!l->Empty()) {
                    EXPECT_EQ(l->Back(), c.items.back());
                }
                for (const std::string& id : c.items) EXPECT_TRUE(l->Contains(id)) << id;
                EXPECT_FALSE(l->Contains("absent"));
            }
            // Another list's Call-IDs taken in show in what was shared.
            CallIdList more;
            more.Add("m1");
            more.Add("m2");
            list.TakeFrom(std::move(more));
            if (shared) {
                EXPECT_EQ(shared->Items(), list.Items());
            }
            EXPECT_EQ(list.Back(), "m2");
        }
}

// The maps hold no copy of a key or Call-ID that a message read just before
// on the same thread holds: they share its boxes.
TEST(SipIdentifierMaps, KeysAndCallIdsShareTheMessagesTexts) {
    const qv::BoxedString key("0A0B0C0D0E0F-correlation"), callId("a1b2c3d4-e5f6@10.0.0.1");
    IosCorrelationIdToSipCallIdMap map;
    map.AssignCallIdToIosCorrelationId(key, callId);
    ASSERT_EQ(map.theMap.Size(), 1u);
    EXPECT_EQ(map.theMap.begin()->first.data(), key.data());
    auto list = map.GetCallIdsGivenCorrelationId(key);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->Back().data(), callId.data());
}

}  // namespace sip_identifier_maps_test
}  // namespace
