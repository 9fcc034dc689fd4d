// Links between SIP Call-IDs and Session-ID UUIDs recorded while messages are
// built, and the session groups formed from them after a parse.
//
// Link maps (filled by AddSessionData) hold every link both ways. After the
// last file of a parse CorrelateSessionData groups the UUIDs joined by
// UUID-to-UUID links, with the Call-IDs of all of them, and indexes each group
// by its UUIDs and Call-IDs. Lists keep first-added order and hold each text once.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/LiveObjects.h"
#include "base/OrderedMap.h"

namespace qv {

using SessionTextList = qv::OrderedSet<std::string>;

class CallIdToCallIdNode {
public:
    std::string CallId;
    SessionTextList RelatedCallIds;
};

class CallIdToSessionIdNode {
public:
    std::string CallId;
    SessionTextList RelatedSessionIds;
};

class SessionIdToCallIDNode {
public:
    SessionTextList RelatedCallIds;
    std::string UUID;
};

class SessionIdToSessionIDNode {
public:
    SessionTextList RelatedSessionIDs;
    std::string UUID;
};

// One session group: its Call-IDs and its UUIDs.
class SessionData {
public:
    SessionTextList CallIds;
    SessionTextList SessionIds;
};
using SessionDataPtr = std::shared_ptr<SessionData>;

class SipSessionMapData : private qv::LiveCounted<"SipSessionMapData"> {
public:
    SipSessionMapData() = default;
    virtual ~SipSessionMapData() = default;

    // Links two Call-IDs both ways; nothing when either is empty.
    virtual void AddSessionData(std::string_view callId, std::string_view otherCallId);
    // Links each usable UUID (not empty, not 32 zeros) with the Call-ID, and the
    // two UUIDs with each other when both are usable. The Call-ID is not tested.
    virtual void AddSessionData(std::string_view localUuid, std::string_view remoteUuid, std::string_view callId);
    // Adds every link of the other's link maps, in their order, as if the
    // other's links had been made here after this one's own. The other's link
    // maps may be left empty.
    virtual void MergeLinksFrom(SipSessionMapData& other);
    // Empties the link maps; the groups of the last correlation stay until the next one.
    virtual void Clear();
    // A map of its own: the link maps copied node by node (a later link
    // changes only the copy), the groups shared (nobody changes a group).
    std::shared_ptr<SipSessionMapData> Copy() const;
    // Rebuilds both group maps from the link maps.
    virtual void CorrelateSessionData();
    // Collects into `group` every UUID reachable from `uuid` through UUID-to-UUID
    // links, depth first, in the order first reached.
    virtual void FindSessionRelationships(SessionData& group, const std::string& uuid);

    // The group of a Call-ID, or null.
    SessionDataPtr GetSessionDataForCallId(std::string_view callId) const {
        const SessionDataPtr* p = CallIdSessionDataMap.Find(std::string(callId));
        return p ? *p : nullptr;
    }

    static bool IsUsableSessionId(std::string_view uuid);

    qv::OrderedMap<SessionDataPtr> CallIdSessionDataMap;
    qv::OrderedMap<std::shared_ptr<CallIdToCallIdNode>> CallIdToCallIdMap;
    qv::OrderedMap<std::shared_ptr<CallIdToSessionIdNode>> CallIdToSessionIdMap;
    qv::OrderedMap<SessionDataPtr> SessionIdSessionDataMap;
    qv::OrderedMap<std::shared_ptr<SessionIdToCallIDNode>> SessionIdToCallIdMap;
    qv::OrderedMap<std::shared_ptr<SessionIdToSessionIDNode>> SessionIdToSessionIDMap;
};

}  // namespace qv
