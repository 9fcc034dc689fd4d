/*
 * Feeds links between UUIDs and Call-IDs into a session map and checks the groups made from them.
 * AddSessionData has two forms: two arguments link Call-IDs, three link a local and a remote UUID
 * with a Call-ID. CorrelateSessionData follows the stored UUID links and fills the group maps, so
 * it must run after the links are added and before GetSessionDataForCallId is asked. The tests
 * look first at the stored links, then at the content, order and identity of the groups.
 */
#include <gtest/gtest.h>

#include <pthread.h>

#include <string>
#include <vector>

#include "correlation/SipSessionMapData.h"

namespace {
namespace sip_session_map_data_test {

using qv::SessionTextList;
using qv::SipSessionMapData;

namespace {

const std::string kNull = "00000000000000000000000000000000";

using Texts = std::vector<std::string>;

Texts Of(const SessionTextList& l) { return l.Items(); }

// The marker text keeps a Call-ID without a group apart from one whose group has an empty list.
Texts GroupCalls(const SipSessionMapData& d, const std::string& callId) {
    auto g = d.GetSessionDataForCallId(callId);
    return g ? Of(g->CallIds) : Texts{"<none>"};
}

Texts GroupUuids(const SipSessionMapData& d, const std::string& callId) {
    auto g = d.GetSessionDataForCallId(callId);
    return g ? Of(g->SessionIds) : Texts{"<none>"};
}

}  // namespace

TEST(SipSessionMapData, CallIdLinks) {
    SipSessionMapData d;
    d.AddSessionData("", "b");
    d.AddSessionData("a", "");
    EXPECT_TRUE(d.CallIdToCallIdMap.Empty());
    d.AddSessionData("a", "b");
    // Neither a reversed nor a repeated link adds an entry twice: a and b name each other once,
    // and s names itself, which makes 3 keys.
    d.AddSessionData("b", "a");
    d.AddSessionData("a", "b");
    d.AddSessionData("s", "s");
    ASSERT_EQ(d.CallIdToCallIdMap.Size(), 3u);
    EXPECT_EQ(Of((*d.CallIdToCallIdMap.Find("a"))->RelatedCallIds), Texts{"b"});
    EXPECT_EQ(Of((*d.CallIdToCallIdMap.Find("b"))->RelatedCallIds), Texts{"a"});
    EXPECT_EQ((*d.CallIdToCallIdMap.Find("b"))->CallId, "b");
    EXPECT_EQ(Of((*d.CallIdToCallIdMap.Find("s"))->RelatedCallIds), Texts{"s"});
    // Call-ID links play no part in the grouping.
    d.CorrelateSessionData();
    EXPECT_TRUE(d.CallIdSessionDataMap.Empty());
}

TEST(SipSessionMapData, UuidLinksSkipUnusableIds) {
    struct Case {
        std::string local, remote, call;
        Texts uuidKeys;        // keys of SessionIdToCallIdMap
        Texts pairKeys;        // keys of SessionIdToSessionIDMap
        Texts callKeys;        // keys of CallIdToSessionIdMap
    };
    // The all-zero text and the empty one both count as no UUID. One usable UUID is still linked
    // to the Call-ID, but a UUID pair needs both halves; an empty Call-ID is kept as a key.
    for (const Case& c : std::vector<Case>{
             {kNull, "B", "c1", {"B"}, {}, {"c1"}},
             {"A", "", "c1", {"A"}, {}, {"c1"}},
             {kNull, "", "c1", {}, {}, {}},
             {"A", "B", "", {"A", "B"}, {"A", "B"}, {""}},
             {"A", "A", "c1", {"A"}, {"A"}, {"c1"}},
         }) {
        SCOPED_TRACE(c.local + ";remote=" + c.remote + " / " + c.call);
        SipSessionMapData d;
        d.AddSessionData(c.local, c.remote, c.call);
        EXPECT_EQ(d.SessionIdToCallIdMap.Keys(), c.uuidKeys);
        EXPECT_EQ(d.SessionIdToSessionIDMap.Keys(), c.pairKeys);
        EXPECT_EQ(d.CallIdToSessionIdMap.Keys(), c.callKeys);
        EXPECT_TRUE(d.CallIdToCallIdMap.Empty());
    }
}

TEST(SipSessionMapData, SelfLinkedUuidAndEmptyCallId) {
    SipSessionMapData d;
    d.AddSessionData("A", "A", "c1");
    // Without a Call-ID the link is filed under the empty one, which then finds a group as a named
    // Call-ID does.
    d.AddSessionData("X", "Y", "");
    EXPECT_EQ(Of((*d.SessionIdToSessionIDMap.Find("A"))->RelatedSessionIDs), Texts{"A"});
    d.CorrelateSessionData();
    EXPECT_EQ(GroupUuids(d, "c1"), Texts{"A"});
    EXPECT_EQ(GroupUuids(d, ""), (Texts{"X", "Y"}));
    EXPECT_EQ(GroupCalls(d, ""), Texts{""});
}

TEST(SipSessionMapData, GroupingCases) {
    struct Link {
        std::string local, remote, call;
    };
    struct Expect {
        std::string call;
        Texts uuids, calls;
    };
    struct Case {
        const char* name;
        std::vector<Link> links;
        std::vector<Expect> expect;
        Texts groupedUuids;  // keys of SessionIdSessionDataMap
    };
    // In the second case A links to B and C, and B to D; the walk from A goes down through B to D
    // before it turns to C, giving A, B, D, C. In the third, c1 is grouped with A and B and then
    // again with D and E, so a look-up finds the later group while A and B stay among the grouped
    // UUIDs.
    for (const Case& c : std::vector<Case>{
             {"chain across Call-IDs",
              {{"A", "B", "c1"}, {"B", "C", "c2"}},
              {{"c1", {"A", "B", "C"}, {"c1", "c2"}}, {"c2", {"A", "B", "C"}, {"c1", "c2"}}},
              {"A", "B", "C"}},
             {"depth-first order",
              {{"A", "B", "x"}, {"A", "C", "y"}, {"B", "D", "z"}},
              {{"x", {"A", "B", "D", "C"}, {"x", "y", "z"}}},
              {"A", "B", "D", "C"}},
             {"Call-ID in two groups ends in the later one",
              {{"A", "B", "c1"}, {"D", "E", "c1"}, {"D", "E", "c2"}},
              {{"c1", {"D", "E"}, {"c1", "c2"}}},
              {"A", "B", "D", "E"}},
             {"unlinked UUID gives one-UUID groups",
              {{"U", kNull, "X"}, {"U", "", "Y"}},
              {{"X", {"U"}, {"X", "Y"}}, {"Y", {"U"}, {"X", "Y"}}, {"Z", {"<none>"}, {"<none>"}}},
              {}},
         }) {
        SCOPED_TRACE(c.name);
        SipSessionMapData d;
        for (const Link& l : c.links) d.AddSessionData(l.local, l.remote, l.call);
        d.CorrelateSessionData();
        for (const Expect& e : c.expect) {
            SCOPED_TRACE(e.call);
            EXPECT_EQ(GroupUuids(d, e.call), e.uuids);
            EXPECT_EQ(GroupCalls(d, e.call), e.calls);
        }
        EXPECT_EQ(d.SessionIdSessionDataMap.Keys(), c.groupedUuids);
    }
}

// B joins c1 and c2 into one group object. X and Y have equal groups, yet U has no UUID link, so
// each gets an object of its own.
TEST(SipSessionMapData, GroupObjectsAreSharedOrSeparateAsBuilt) {
    SipSessionMapData d;
    d.AddSessionData("A", "B", "c1");
    d.AddSessionData("B", "C", "c2");
    d.AddSessionData("U", kNull, "X");
    d.AddSessionData("U", kNull, "Y");
    d.CorrelateSessionData();
    EXPECT_EQ(d.GetSessionDataForCallId("c1"), d.GetSessionDataForCallId("c2"));
    EXPECT_EQ(*d.SessionIdSessionDataMap.Find("C"), d.GetSessionDataForCallId("c1"));
    EXPECT_NE(d.GetSessionDataForCallId("X"), d.GetSessionDataForCallId("Y"));
    EXPECT_FALSE(d.SessionIdSessionDataMap.Contains("U"));
}

TEST(SipSessionMapData, CorrelationIsRepeatableAndClearKeepsGroups) {
    SipSessionMapData d;
    d.CorrelateSessionData();
    EXPECT_TRUE(d.CallIdSessionDataMap.Empty());
    EXPECT_TRUE(d.SessionIdSessionDataMap.Empty());

    d.AddSessionData("A", "B", "c1");
    d.CorrelateSessionData();
    auto first = GroupUuids(d, "c1");
    // A second run must not append to the groups of the first.
    d.CorrelateSessionData();
    EXPECT_EQ(GroupUuids(d, "c1"), first);

    // Clear empties the links only; the groups stay until the next correlation.
    d.Clear();
    EXPECT_TRUE(d.SessionIdToCallIdMap.Empty());
    EXPECT_TRUE(d.SessionIdToSessionIDMap.Empty());
    EXPECT_TRUE(d.CallIdToSessionIdMap.Empty());
    EXPECT_EQ(GroupUuids(d, "c1"), (Texts{"A", "B"}));
    // With no links left, this run drops the old groups.
    d.CorrelateSessionData();
    EXPECT_EQ(d.GetSessionDataForCallId("c1"), nullptr);
}

// Runs the correlation of a long UUID chain on a thread with a small stack
// (256 KiB): a walk that recursed once per UUID could not finish there.
TEST(SipSessionMapData, LongChainDoesNotExhaustTheStack) {
    struct Job {
        SipSessionMapData d;
        int n = 20000;
    } job;
    // Link i joins UUID i to UUID i + 1, so 20000 links chain the 20001 UUIDs u0 to u20000; i % 3
    // spreads them over three Call-IDs.
    for (int i = 0; i < job.n; ++i)
        job.d.AddSessionData("u" + std::to_string(i), "u" + std::to_string(i + 1), "c" + std::to_string(i % 3));
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 256 * 1024);
    pthread_t t;
    // A lambda without captures converts to the function pointer that pthread_create takes, so the
    // job travels through the void pointer.
    auto run = [](void* p) -> void* {
        static_cast<Job*>(p)->d.CorrelateSessionData();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&t, &attr, run, &job), 0);
    // The job lives on this stack and is read below, so the thread must have ended first.
    pthread_join(t, nullptr);
    pthread_attr_destroy(&attr);
    auto g = job.d.GetSessionDataForCallId("c0");
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(g->SessionIds.Size(), size_t(job.n + 1));
    EXPECT_EQ(g->SessionIds.Items().front(), "u0");
    EXPECT_EQ(g->SessionIds.Items().back(), "u" + std::to_string(job.n));
    EXPECT_EQ(g->CallIds.Items(), (Texts{"c0", "c1", "c2"}));
}

}  // namespace sip_session_map_data_test
}  // namespace
