// The working state of the loads: the message lists, the call list, the
// correlation maps each load merges from its files and the passes complete,
// and the value sets behind the filter pick lists.
//
// Written by a load alone, on its own thread. What a handed-over result holds
// is never written again: a clear-first load starts from new objects, an
// appending one from copies of those the shown result holds (see
// ShownResult::CopyForAppend).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/OrderedMap.h"
#include "model/ReadOrder.h"
#include "model/ValueSets.h"
#include "parsers/LoadContext.h"
#include "parsers/gateway/IosGuidCallRecords.h"

namespace qv {
class MessageList;
class H225ConferenceIdToCallRefMap;
class H245PidIpPortMap;
class H245IpPortH225MessageMap;
class PendingTransactionList;
class SipAnalysisIdToCallIdMap;
class SipRavivGuidToCallIdMap;
class IosCorrelationIdToSipCallIdMap;
class IosTempCdrData;
class SipSessionMapData;
class IpAddrDescriptionMap;
struct MessageValueSets;
}  // namespace qv

namespace qv::cdr {
class CallList;
}  // namespace qv::cdr

namespace qv::app {

struct LoadState {
    // Makes the value sets, the maps and the call list a load starts with.
    LoadState();
    ~LoadState();
    LoadState(const LoadState&) = delete;
    LoadState& operator=(const LoadState&) = delete;

    // The eight value sets as one object.
    std::shared_ptr<MessageValueSets> ValueSets() const;
    // Makes the working objects a load writes into that are still missing.
    void EnsureLoadObjects();

    std::shared_ptr<MessageList> msgList;
    std::shared_ptr<MessageList> h225msgList;
    std::shared_ptr<cdr::CallList> parseCallList;
    std::shared_ptr<containsMessageType> messageTypesFound;
    std::shared_ptr<PendingTransactionList> pendingMGCPTransactions;
    // The per-call text tables of the messages merged so far (the shown
    // result's too, for an appending load).
    std::vector<std::shared_ptr<const qv::LoadTexts>> loadTexts;

    // Made with the state, never replaced or emptied; they take a load's
    // values after it (see ValueFeed.h). Read them directly only after the
    // value sets were completed.
    std::shared_ptr<StringList> msgDeviceIpList;
    std::shared_ptr<StringList> msgCallRefList;
    std::shared_ptr<StringList> msgFromTagList;
    std::shared_ptr<StringList> msgTcpHandleList;
    std::shared_ptr<StringList> msgMessageNameList;
    std::shared_ptr<StringList> msgNodeIdList;
    std::shared_ptr<StringList> msgCallIdList;
    std::shared_ptr<StringList> msgSessionIdList;

    std::shared_ptr<H245PidIpPortMap> h245pidToTransportMap;
    std::shared_ptr<H245IpPortH225MessageMap> h245TransportToH225MessageMap;
    std::shared_ptr<H225ConferenceIdToCallRefMap> h225ConfIdToCallRefMap;
    std::shared_ptr<SipAnalysisIdToCallIdMap> sipAnalysisIdToCallId;
    std::shared_ptr<SipRavivGuidToCallIdMap> sipRavivGuidToCallId;
    std::shared_ptr<IosCorrelationIdToSipCallIdMap> iosCorrelationIdToSipCallid;
    std::shared_ptr<IosTempCdrData> tempIosCdrData;
    std::shared_ptr<SipSessionMapData> sipSessionData;
    // Device aliases (address or node id -> name): the main window's map, which
    // the SDL reader fills while it parses; made with the state.
    std::shared_ptr<IpAddrDescriptionMap> deviceAliasList;
    // Call records the SIP readers start, by Raviv-Guid; absent until the first load.
    std::shared_ptr<qv::gateway::GuidCallRecords> iosGuidList;
    // Tokens of calling-environment files (key -> replacement text); absent
    // until the first such file; no reset touches it.
    std::shared_ptr<qv::OrderedMap<std::string>> callingEnvironment;

    int64_t linesProcessed = 0;

    // The messages merged since the last hand-off, in reading order (the
    // value sets take them in that order).
    qv::ReadOrder readOrder;
    // Records the call pass already listed, so that an appending load does
    // not list them twice (paired H.225 messages carry their own mark).
    uint32_t callListRun = 0;  // see CdrDataStruct::listedInRun; 0 until the call pass first runs
};

}  // namespace qv::app
