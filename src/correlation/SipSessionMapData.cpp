/*
 * Records links as ordered text lists in shared nodes, one node per key, and later turns the
 * linked UUIDs into groups by a graph walk. Recording and merging both go through Link, so a
 * repeated link adds nothing. Correlation reads the link maps only: a first pass walks
 * UUID-to-UUID links, and a second gives the Call-IDs still without a group one built from a
 * single UUID. Links added or merged after a correlation show in the groups only once it is run
 * again.
 */
#include "correlation/SipSessionMapData.h"

#include <utility>
#include <vector>

namespace qv {

namespace {

constexpr std::string_view kNullUuid = "00000000000000000000000000000000";

// Appends `value` to the list of the node under `key`, creating the node.
template <typename Node, typename KeyField, typename ListField>
void Link(qv::OrderedMap<std::shared_ptr<Node>>& map, const std::string& key, const std::string& value,
          KeyField keyField, ListField listField) {
    // The slot points into the map and is used at once, before another insertion could move it.
    std::shared_ptr<Node>* slot = map.Find(key);
    if (!slot) {
        auto node = std::make_shared<Node>();
        (*node).*keyField = key;
        slot = &map.Set(key, std::move(node));
    }
    ((**slot).*listField).Add(value);
}

}  // namespace

bool SipSessionMapData::IsUsableSessionId(std::string_view uuid) { return !uuid.empty() && uuid != kNullUuid; }

void SipSessionMapData::AddSessionData(std::string_view callId, std::string_view otherCallId) {
    if (callId.empty() || otherCallId.empty()) return;
    std::string a(callId), b(otherCallId);
    // Both directions are stored as separate entries, so either Call-ID finds the other by a plain
    // key look-up.
    Link(CallIdToCallIdMap, a, b, &CallIdToCallIdNode::CallId, &CallIdToCallIdNode::RelatedCallIds);
    Link(CallIdToCallIdMap, b, a, &CallIdToCallIdNode::CallId, &CallIdToCallIdNode::RelatedCallIds);
}

void SipSessionMapData::AddSessionData(std::string_view localUuid, std::string_view remoteUuid,
                                       std::string_view callId) {
    const bool localOk = IsUsableSessionId(localUuid);
    const bool remoteOk = IsUsableSessionId(remoteUuid);
    std::string l(localUuid), r(remoteUuid), c(callId);
    // The pairs hold references to l and r, which is why these are named strings that outlive the
    // loop. An unusable UUID is skipped without dropping the other one's link to the Call-ID.
    for (const auto& [ok, uuid] : {std::pair<bool, const std::string&>{localOk, l}, {remoteOk, r}}) {
        if (!ok) continue;
        Link(SessionIdToCallIdMap, uuid, c, &SessionIdToCallIDNode::UUID, &SessionIdToCallIDNode::RelatedCallIds);
        Link(CallIdToSessionIdMap, c, uuid, &CallIdToSessionIdNode::CallId,
             &CallIdToSessionIdNode::RelatedSessionIds);
    }
    // When both UUIDs are the same text, the node lists itself once. That still makes it a key of
    // this map, so correlation forms its group in the first pass.
    if (localOk && remoteOk) {
        Link(SessionIdToSessionIDMap, l, r, &SessionIdToSessionIDNode::UUID,
             &SessionIdToSessionIDNode::RelatedSessionIDs);
        Link(SessionIdToSessionIDMap, r, l, &SessionIdToSessionIDNode::UUID,
             &SessionIdToSessionIDNode::RelatedSessionIDs);
    }
}

void SipSessionMapData::Clear() {
    CallIdToCallIdMap.Clear();
    CallIdToSessionIdMap.Clear();
    SessionIdToCallIdMap.Clear();
    SessionIdToSessionIDMap.Clear();
}

std::shared_ptr<SipSessionMapData> SipSessionMapData::Copy() const {
    auto copy = std::make_shared<SipSessionMapData>();
    // Copying the map itself would share the nodes, and a later Link on one side would then change
    // the other; hence a new node for each entry, with null kept as null.
    auto nodes = [](auto& to, const auto& from) {
        to.Reserve(from.Size());
        for (const auto& [key, node] : from) {
            using Node = typename std::decay_t<decltype(node)>::element_type;
            to.Set(key, node ? std::make_shared<Node>(*node) : nullptr);
        }
    };
    nodes(copy->CallIdToCallIdMap, CallIdToCallIdMap);
    nodes(copy->CallIdToSessionIdMap, CallIdToSessionIdMap);
    nodes(copy->SessionIdToCallIdMap, SessionIdToCallIdMap);
    nodes(copy->SessionIdToSessionIDMap, SessionIdToSessionIDMap);
    // Sharing the groups holds because CorrelateSessionData builds new ones and replaces the map
    // entries instead of editing a group already stored.
    copy->CallIdSessionDataMap = CallIdSessionDataMap;
    copy->SessionIdSessionDataMap = SessionIdSessionDataMap;
    return copy;
}

void SipSessionMapData::FindSessionRelationships(SessionData& group, const std::string& uuid) {
    // Depth-first with an explicit stack: a long chain of linked UUIDs must not
    // exhaust the call stack. Each frame remembers how far through its UUID's
    // list the walk has gone, so the visit order is that of the recursive walk.
    struct Frame {
        const SessionTextList* related;
        size_t next;
    };
    // Adds the UUID to the group before its links are followed, which is what ends the walk on
    // cycles; every link is one, being stored both ways. A UUID without a node is collected but
    // pushes no frame.
    auto enter = [&](const std::string& u, std::vector<Frame>& stack) {
        group.SessionIds.Add(u);
        if (const auto* node = SessionIdToSessionIDMap.Find(u)) stack.push_back({&(*node)->RelatedSessionIDs, 0});
    };
    std::vector<Frame> stack;
    enter(uuid, stack);
    while (!stack.empty()) {
        Frame& top = stack.back();
        const auto& items = top.related->Items();
        if (top.next >= items.size()) {
            stack.pop_back();
            continue;
        }
        // The index moves on before enter can grow the stack, so the frame resumes at the next
        // item. With links A-B and B-C, starting at A: B is entered, its A is skipped as known,
        // then C is entered, giving A, B, C.
        const std::string& v = items[top.next++];
        if (!group.SessionIds.Contains(v)) enter(v, stack);  // may invalidate `top`
    }
}

void SipSessionMapData::CorrelateSessionData() {
    // Both maps must start empty: the Contains tests below take an entry to mean that this run has
    // already placed the UUID or Call-ID.
    SessionIdSessionDataMap.Clear();
    CallIdSessionDataMap.Clear();

    for (const auto& [key, node] : SessionIdToSessionIDMap) {
        // Links run both ways, so the walk from any member reaches its whole group, and one walk
        // per group is enough.
        if (SessionIdSessionDataMap.Contains(node->UUID)) continue;
        auto group = std::make_shared<SessionData>();
        FindSessionRelationships(*group, node->UUID);
        for (const std::string& u : group->SessionIds) {
            SessionIdSessionDataMap.Set(u, group);
            const auto* callNode = SessionIdToCallIdMap.Find(u);
            if (!callNode) continue;  // every linked UUID has one; stay safe if not
            for (const std::string& c : (*callNode)->RelatedCallIds) {
                group->CallIds.Add(c);
                // A Call-ID seen with two groups not linked to each other is listed in both, but
                // its entry here ends at the group formed last.
                CallIdSessionDataMap.Set(c, group);
            }
        }
    }

    // Must follow the pass above, whose groups take precedence. A Call-ID left over takes the
    // first UUID that lists it, with all Call-IDs of that UUID: U with X and Y gives X and Y a
    // group each, both holding U, X and Y. These UUIDs get no entry in SessionIdSessionDataMap.
    for (const auto& [key, node] : SessionIdToCallIdMap) {
        for (const std::string& c : node->RelatedCallIds) {
            if (CallIdSessionDataMap.Contains(c)) continue;
            auto group = std::make_shared<SessionData>();
            group->SessionIds.Add(node->UUID);
            group->CallIds = node->RelatedCallIds;
            CallIdSessionDataMap.Set(c, group);
        }
    }
}

void SipSessionMapData::MergeLinksFrom(SipSessionMapData& o) {
    if (&o == this) return;
    // All four must be empty, since the swap exchanges them as a whole. The group maps are neither
    // tested nor moved.
    if (CallIdToCallIdMap.Empty() && CallIdToSessionIdMap.Empty() && SessionIdToCallIdMap.Empty() &&
        SessionIdToSessionIDMap.Empty()) {
        // Into empty link maps: the other's as they are.
        std::swap(CallIdToCallIdMap, o.CallIdToCallIdMap);
        std::swap(CallIdToSessionIdMap, o.CallIdToSessionIdMap);
        std::swap(SessionIdToCallIdMap, o.SessionIdToCallIdMap);
        std::swap(SessionIdToSessionIDMap, o.SessionIdToSessionIDMap);
        return;
    }
    // One Link per stored value is enough here, as the other's maps already hold the opposite
    // direction as an entry of its own.
    for (const auto& [key, node] : o.CallIdToCallIdMap)
        for (const std::string& v : node->RelatedCallIds)
            Link(CallIdToCallIdMap, key, v, &CallIdToCallIdNode::CallId, &CallIdToCallIdNode::RelatedCallIds);
    for (const auto& [key, node] : o.CallIdToSessionIdMap)
        for (const std::string& v : node->RelatedSessionIds)
            Link(CallIdToSessionIdMap, key, v, &CallIdToSessionIdNode::CallId,
                 &CallIdToSessionIdNode::RelatedSessionIds);
    for (const auto& [key, node] : o.SessionIdToCallIdMap)
        for (const std::string& v : node->RelatedCallIds)
            Link(SessionIdToCallIdMap, key, v, &SessionIdToCallIDNode::UUID, &SessionIdToCallIDNode::RelatedCallIds);
    for (const auto& [key, node] : o.SessionIdToSessionIDMap)
        for (const std::string& v : node->RelatedSessionIDs)
            Link(SessionIdToSessionIDMap, key, v, &SessionIdToSessionIDNode::UUID,
                 &SessionIdToSessionIDNode::RelatedSessionIDs);
}

}  // namespace qv
