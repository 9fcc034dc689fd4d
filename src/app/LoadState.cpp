/*
 * Builds and hands out the shared objects a load fills: value lists, correlation maps and the call
 * list. Construction gives the lists and maps named there a fresh empty object, EnsureLoadObjects
 * fills those of its slots that are still null, and ValueSets bundles the eight value lists for a
 * reader.
 */
#include "app/LoadState.h"

#include "cdr/CallList.h"
#include "correlation/AddressMaps.h"
#include "correlation/H323Maps.h"
#include "correlation/SipIdentifierMaps.h"
#include "correlation/SipSessionMapData.h"
#include "decoders/mgcp/PendingTransactionList.h"
#include "model/MessageList.h"

using qv::cdr::CallList;

namespace qv::app {

LoadState::LoadState() {
    msgDeviceIpList = std::make_shared<StringList>();
    msgMessageNameList = std::make_shared<StringList>();
    msgNodeIdList = std::make_shared<StringList>();
    msgCallRefList = std::make_shared<StringList>();
    msgTcpHandleList = std::make_shared<StringList>();
    msgFromTagList = std::make_shared<StringList>();
    msgCallIdList = std::make_shared<StringList>();
    msgSessionIdList = std::make_shared<StringList>();
    sipAnalysisIdToCallId = std::make_shared<SipAnalysisIdToCallIdMap>();
    sipRavivGuidToCallId = std::make_shared<SipRavivGuidToCallIdMap>();
    iosCorrelationIdToSipCallid = std::make_shared<IosCorrelationIdToSipCallIdMap>();
    tempIosCdrData = std::make_shared<IosTempCdrData>();
    sipSessionData = std::make_shared<SipSessionMapData>();
    deviceAliasList = std::make_shared<IpAddrDescriptionMap>();
    parseCallList = std::make_shared<CallList>();
    h245pidToTransportMap = std::make_shared<H245PidIpPortMap>();
    h245TransportToH225MessageMap = std::make_shared<H245IpPortH225MessageMap>();
    h225ConfIdToCallRefMap = std::make_shared<H225ConferenceIdToCallRefMap>();
}

LoadState::~LoadState() = default;

// The holder is new on each call, but it points at the same lists as this state: a value added to
// a list later shows in it, while a list replaced here does not.
std::shared_ptr<MessageValueSets> LoadState::ValueSets() const {
    auto v = std::make_shared<MessageValueSets>();
    v->deviceIp = msgDeviceIpList;
    v->callRef = msgCallRefList;
    v->fromTag = msgFromTagList;
    v->tcpHandle = msgTcpHandleList;
    v->messageName = msgMessageNameList;
    v->nodeId = msgNodeIdList;
    v->callId = msgCallIdList;
    v->sessionId = msgSessionIdList;
    return v;
}

// Not a reset: a slot already set keeps its object and contents, so a second call changes nothing.
// The value lists and the H.245 maps are not covered, so a null there stays null.
void LoadState::EnsureLoadObjects() {
    // The slot's own pointer type names what to make, so each type passed must be
    // default-constructible.
    auto ensure = [](auto& slot) {
        using T = typename std::decay_t<decltype(slot)>::element_type;
        if (!slot) slot = std::make_shared<T>();
    };
    ensure(h225msgList);
    ensure(parseCallList);
    ensure(pendingMGCPTransactions);
    ensure(messageTypesFound);
    ensure(iosGuidList);
    ensure(sipSessionData);
    ensure(deviceAliasList);
    ensure(sipAnalysisIdToCallId);
    ensure(h225ConfIdToCallRefMap);
}

}  // namespace qv::app
