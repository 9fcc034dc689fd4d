// Maps that tie one call's pieces together across systems: from an
// identifier the signalling carries along (analysis call id, Raviv-Guid,
// gateway correlation id) to every SIP Call-ID seen with it; and the table of
// call records the gateway debug-trace reader builds per Call-ID.
//
// Look-ups hand out the stored list itself (later additions show in it) and
// give null, not an empty list, for an unknown key.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/LiveObjects.h"
#include "base/OrderedMap.h"

class CdrDataStruct;

// Call-IDs in the order first added, each once.
using CallIdList = qv::OrderedSet<std::string>;
using CallIdListPtr = std::shared_ptr<CallIdList>;

// Shared body of the three identifier maps.
class IdentifierToCallIdMap {
public:
    virtual ~IdentifierToCallIdMap() = default;

    // Appends the Call-ID to the key's list unless it is already listed.
    // Neither text is tested for emptiness.
    void Assign(std::string_view key, std::string_view callId);
    // The stored list, or null when the key is unknown.
    CallIdListPtr Get(std::string_view key) const;
    virtual void Clear() { theMap.Clear(); }
    // Assigns every Call-ID of the other map, key by key in its order, as if
    // the other's assignments had been made here after this map's own. The
    // other may be left empty.
    void MergeFrom(IdentifierToCallIdMap& other);

    qv::OrderedMap<CallIdListPtr> theMap;
};

class SipAnalysisIdToCallIdMap : protected IdentifierToCallIdMap,
                                 private qv::LiveCounted<"SipAnalysisIdToCallIdMap"> {
public:
    void AssignCallIdToAnalysisId(std::string_view analysisId, std::string_view callId) { Assign(analysisId, callId); }
    void Clear() override { IdentifierToCallIdMap::Clear(); }
    CallIdListPtr GetCallIdGivenAnalysisId(std::string_view analysisId) const { return Get(analysisId); }
    void MergeFrom(SipAnalysisIdToCallIdMap& other) { IdentifierToCallIdMap::MergeFrom(other); }
};

class SipRavivGuidToCallIdMap : protected IdentifierToCallIdMap,
                                private qv::LiveCounted<"SipRavivGuidToCallIdMap"> {
public:
    void AssignCallIdToRavivGuid(std::string_view ravivGuid, std::string_view callId) { Assign(ravivGuid, callId); }
    void Clear() override { IdentifierToCallIdMap::Clear(); }
    CallIdListPtr GetCallIdGivenRavivGuid(std::string_view ravivGuid) const { return Get(ravivGuid); }
    void MergeFrom(SipRavivGuidToCallIdMap& other) { IdentifierToCallIdMap::MergeFrom(other); }
};

// theMap is public: the gateway-call pass walks its values directly.
class IosCorrelationIdToSipCallIdMap : public IdentifierToCallIdMap,
                                       private qv::LiveCounted<"IosCorrelationIdToSipCallIdMap"> {
public:
    void AssignCallIdToIosCorrelationId(std::string_view correlationId, std::string_view callId) {
        Assign(correlationId, callId);
    }
    CallIdListPtr GetCallIdsGivenCorrelationId(std::string_view correlationId) const { return Get(correlationId); }
};

// Call-ID -> the call record the gateway debug-trace reader built for it.
// Records are shared, never copied; the last one stored for a Call-ID wins.
class IosTempCdrData : private qv::LiveCounted<"IosTempCdrData"> {
public:
    virtual ~IosTempCdrData() = default;

    void AssignCdrToSipCallid(std::string_view callId, std::shared_ptr<CdrDataStruct> cdr) {
        theMap.Set(std::string(callId), std::move(cdr));
    }
    void Clear() { theMap.Clear(); }
    // Stores every record of the other map in its order (the other's win);
    // the other may be left empty.
    void MergeFrom(IosTempCdrData& other) {
        if (theMap.Empty()) return std::swap(theMap, other.theMap);
        for (const auto& [callId, cdr] : other.theMap) theMap.Set(callId, cdr);
    }
    // The stored record, or null.
    std::shared_ptr<CdrDataStruct> GetCdrDataForSipCallid(std::string_view callId) const {
        const auto* p = theMap.Find(std::string(callId));
        return p ? *p : nullptr;
    }

    qv::OrderedMap<std::shared_ptr<CdrDataStruct>> theMap;
};
