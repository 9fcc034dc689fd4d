// What the windows show, and how a load keeps off it.
//
// A load writes the application's working objects (lists, maps, call
// records) on its own thread while the windows keep drawing what the last
// load handed them. The two never share a written object: a load that
// replaces the trace starts from new objects, and an appending load copies
// the ones the shown result holds before it writes them. The messages and
// call records themselves are shared with the copies; the few a pass of an
// appending load must change (an H.225 message paired late, an SCCP or H.245
// message whose address a later file tells) are copied first, and the copy
// takes the original's place in the new lists.
#include <unordered_set>
#include <utility>

#include "app/App.h"
#include "app/LoadSink.h"
#include "app/PreferenceChoices.h"
#include "base/Clock.h"
#include "cdr/CallList.h"
#include "cdr/record/CdrDataStruct.h"
#include "correlation/AddressMaps.h"
#include "correlation/H323Maps.h"
#include "correlation/SipIdentifierMaps.h"
#include "correlation/SipSessionMapData.h"
#include "decoders/mgcp/PendingTransactionList.h"
#include "model/MessageList.h"
#include "app/ValueFeed.h"
#include "model/ValueSets.h"
#include "parsers/gateway/IosGuidCallRecords.h"

void App::Publish(std::shared_ptr<const qv::app::LoadResult> result) {
    if (!result) return;
    // The value sets take the result's load off this thread from now on.
    result->values.Prepare();
    std::shared_ptr<const qv::app::LoadResult> previous = std::exchange(shown_, result);
    Sink().TakeResult(std::move(result));
    // The windows have let go of theirs: the last reference to a big trace
    // may be this one, and it is dropped off this thread.
    if (previous) releaser_.Release(std::move(previous));
}

qv::app::FilterValues App::QueueReadValues() { return valueFeed_->Queue(std::exchange(readOrder, qv::ReadOrder())); }

void App::CompleteValueSets() {
    QueueReadValues();
    valueFeed_->TakeAll();
}

std::shared_ptr<qv::app::LoadResult> App::BuildResult() {
    auto r = qv::app::EmptyLoadResult();
    if (msgList) r->messages = msgList;
    if (messageTypesFound) r->found = *messageTypesFound;
    if (parseCallList) r->calls = parseCallList;
    // The sets as they will stand once they have taken this load's
    // messages: made when first asked for, or after the hand-over.
    r->values = QueueReadValues();
    if (deviceAliasList) r->deviceAliases = deviceAliasList;
    if (sipSessionData) r->sessions = sipSessionData;
    if (sipAnalysisIdToCallId) r->analysisIds = sipAnalysisIdToCallId;
    if (h225ConfIdToCallRefMap) r->conferenceIds = h225ConfIdToCallRefMap;
    r->callingEnvironment = callingEnvironment;
    r->linesProcessed = linesProcessed;
    return r;
}

void App::StartFreshState() {
    // What a new load replaces is let go off this thread: a big trace's
    // lists, dumps, maps and call records take long to free.
    auto renew = [this](auto& slot) {
        using T = typename std::decay_t<decltype(slot)>::element_type;
        if (slot) releaser_.Release(std::exchange(slot, std::make_shared<T>()));
        else slot = std::make_shared<T>();
    };
    // Messages merged and never handed over (a load that failed before its
    // hand-off) keep their place in the value sets; their lists go once
    // the sets have them.
    QueueReadValues();
    valueFeed_->TakeAllLater();
    renew(msgList);
    renew(h225msgList);
    renew(parseCallList);
    renew(pendingMGCPTransactions);
    renew(messageTypesFound);
    renew(h245pidToTransportMap);
    renew(h245TransportToH225MessageMap);
    renew(h225ConfIdToCallRefMap);
    renew(sipAnalysisIdToCallId);
    renew(sipRavivGuidToCallId);
    renew(iosCorrelationIdToSipCallid);
    // The gateway call records belong to the load that read them: keeping
    // them would put the previous traces' calls into the next call list.
    renew(tempIosCdrData);
    renew(iosGuidList);
    renew(sipSessionData);
    // The aliases outlive a load: the next one starts from a copy (entries
    // are never changed once stored, so they are shared).
    if (deviceAliasList) deviceAliasList = std::make_shared<IpAddrDescriptionMap>(*deviceAliasList);
    else deviceAliasList = std::make_shared<IpAddrDescriptionMap>();
    linesProcessed = 0;
    callListRun = 0;
    shownObjects_.reset();
    replacedCalls_.clear();
}

void App::BeginReplacingLoad(bool clearFilters) {
    StartFreshState();
    // The replaced trace's rows must not stay on show meanwhile, nor its
    // messages in memory beside the new ones: the windows take an empty
    // result now (the aliases and calling-environment tokens stay).
    auto empty = qv::app::EmptyLoadResult();
    if (shown_) {
        empty->deviceAliases = shown_->deviceAliases;
        empty->callingEnvironment = shown_->callingEnvironment;
    }
    Publish(std::move(empty));
    Sink().ClearDetailPane();
    if (clearFilters) Sink().ClearActiveFilters();
}

void App::ContinueFromShown() {
    shownObjects_.reset();
    replacedCalls_.clear();
    EnsureLoadObjects();
    if (!shown_) return;
    const qv::app::LoadResult& shown = *shown_;
    // Only what the shown result holds is copied: a working object no
    // result holds (left by an append that found nothing) is the load's own.
    if (msgList == shown.messages) {
        auto list = std::make_shared<MessageList>();
        list->CopyFromMessageList(*shown.messages);
        msgList = std::move(list);
    }
    if (parseCallList == shown.calls) {
        auto list = std::make_shared<CallList>();
        list->CopyFromCallList(*shown.calls);
        parseCallList = std::move(list);
    }
    messageTypesFound = std::make_shared<containsMessageType>(*messageTypesFound);
    if (deviceAliasList == shown.deviceAliases) deviceAliasList = std::make_shared<IpAddrDescriptionMap>(*deviceAliasList);
    if (sipSessionData == shown.sessions) sipSessionData = sipSessionData->Copy();
    if (sipAnalysisIdToCallId == shown.analysisIds) sipAnalysisIdToCallId = sipAnalysisIdToCallId->Copy();
    if (h225ConfIdToCallRefMap == shown.conferenceIds)
        h225ConfIdToCallRefMap = std::make_shared<H225ConferenceIdToCallRefMap>(*h225ConfIdToCallRefMap);

    // The messages a pass may change, and the call records.
    auto objects = std::make_unique<ShownObjects>();
    shown.messages->ForEachMessageOf({kMsgTypeQ931, kMsgTypeSccp, kMsgTypeH245},
                                     [&](const MessagePtr& m) { objects->messages.insert(m.get()); });
    for (const CallListNode& node : shown.calls->callNumDictionary)
        if (node.GetCall()) objects->calls.insert(node.GetCall().get());
    shownObjects_ = std::move(objects);
}

bool App::IsShownMessage(const Message* m) const { return shownObjects_ && shownObjects_->messages.count(m) != 0; }

bool App::IsShownCall(const CdrDataStruct* c) const { return shownObjects_ && shownObjects_->calls.count(c) != 0; }

void App::MakeCallWritable(std::shared_ptr<CdrDataStruct>& slot) {
    if (!slot || !IsShownCall(slot.get())) return;
    auto [at, isNew] = replacedCalls_.try_emplace(slot.get());
    if (isNew) at->second = std::make_shared<CdrDataStruct>(*slot);
    slot = at->second;
}

void App::PutCopiedCallsInPlace() {
    if (replacedCalls_.empty()) return;
    const auto& copies = replacedCalls_;
    auto mend = [&](std::shared_ptr<CdrDataStruct>& slot) {
        if (!slot) return;
        auto it = copies.find(slot.get());
        if (it != copies.end()) slot = it->second;
    };
    if (iosGuidList)
        for (auto& [guid, record] : *iosGuidList) mend(record);
    if (tempIosCdrData)
        for (auto& [callId, record] : tempIosCdrData->theMap) mend(record);
    if (parseCallList)
        for (CallListNode& node : parseCallList->callNumDictionary) {
            auto it = copies.find(node.GetCall().get());
            if (it != copies.end()) node.SetCall(it->second);
        }
    replacedCalls_.clear();
}

// ---------------------------------------------------------------- between loads
//
// A change the user makes to what is shown (an alias, the times, imported
// call records) makes a new result beside the shown one, as an appending load
// would, and hands it over; the working object becomes the new one, so the
// next load starts from it.

bool App::RefusedWhileLoadingChange(const char* what) {
    if (!IsLoading()) return false;
    LogDebug(qv::DateTimeText() + " " + what + " refused: a load is running");
    return true;
}

bool App::SetDeviceAlias(const std::string& address, const std::string& description) {
    if (RefusedWhileLoadingChange("Changing an alias")) return false;
    auto aliases = shown_->deviceAliases ? std::make_shared<IpAddrDescriptionMap>(*shown_->deviceAliases)
                                         : std::make_shared<IpAddrDescriptionMap>();
    aliases->SetDescriptionForIp(address, description);
    // A working map no result holds yet (an append that found nothing) keeps the edit too.
    if (deviceAliasList && deviceAliasList != shown_->deviceAliases)
        deviceAliasList->SetDescriptionForIp(address, description);
    else
        deviceAliasList = aliases;
    auto next = std::make_shared<qv::app::LoadResult>(*shown_);
    next->deviceAliases = std::move(aliases);
    Publish(std::move(next));
    return true;
}

bool App::RetimeShown(int64_t offsetSeconds) {
    if (!shown_->HasMessages()) return false;
    // The messages are changed in place, on this thread, while no load runs
    // (the windows read them on this thread only); the list is a new one.
    auto list = std::make_shared<MessageList>();
    list->CopyFromMessageList(*shown_->messages);
    qv::app::RetimeAndSort(*list, offsetSeconds);
    msgList = list;  // the next load starts from it
    auto next = std::make_shared<qv::app::LoadResult>(*shown_);
    next->messages = std::move(list);
    Publish(std::move(next));
    return true;
}

qv::cdr::CdrImportResult App::ImportCdrFiles(const std::vector<std::filesystem::path>& items) {
    qv::cdr::CdrImportResult result;
    if (RefusedWhileLoadingChange("Import Raw CDR Data")) return result;
    auto calls = std::make_shared<CallList>();
    calls->CopyFromCallList(*shown_->calls);
    qv::cdr::CdrImportEnv env;
    env.listFolder = [this](const std::filesystem::path& folder) {
        return GenerateFileListRecurse(folder, "All Files", true, 0);
    };
    env.debug = [this](const std::string& row) { LogDebug(qv::DateTimeText() + " " + row); };
    // The list is handed over whatever happened: the records read so far
    // must show.
    struct HandOver {
        App& app;
        std::shared_ptr<CallList>& calls;
        ~HandOver() {
            try {
                app.parseCallList = calls;  // the next load starts from it
                auto next = std::make_shared<qv::app::LoadResult>(*app.shown_);
                next->calls = calls;
                app.Publish(std::move(next));
            } catch (...) {
            }
        }
    } handOver{*this, calls};
    result = qv::cdr::ImportCdrFiles(items, *calls, env);
    return result;
}
