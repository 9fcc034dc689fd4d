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

#include "app/ShownResult.h"

#include "app/LoadServices.h"
#include "app/LoadSink.h"
#include "app/LoadState.h"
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
#include "base/BackgroundReleaser.h"
#include "model/ValueSets.h"
#include "parsers/gateway/IosGuidCallRecords.h"

using qv::cdr::CallList;
using qv::cdr::CallListNode;
using qv::cdr::CdrDataStruct;

namespace qv::app {

ShownResult::ShownResult(LoadState& state, LoadServices& services, qv::BackgroundReleaser& releaser)
    : state_(state),
      services_(services),
      releaser_(releaser),
      shown_(EmptyLoadResult()),
      valueFeed_(std::make_shared<ValueSetFeed>(*state.ValueSets(), services.Pool())) {}

ShownResult::~ShownResult() = default;

void ShownResult::HandOver(std::shared_ptr<const LoadResult> result) {
    if (!result) return;
    // The value sets take the result's load off this thread from now on.
    result->values.Prepare();
    std::shared_ptr<const LoadResult> previous = std::exchange(shown_, result);
    services_.ResultSink().TakeResult(std::move(result));
    // The windows have let go of theirs: the last reference to a big trace
    // may be this one, and it is dropped off this thread.
    if (previous) releaser_.Release(std::move(previous));
}

FilterValues ShownResult::QueueReadValues() {
    return valueFeed_->Queue(std::exchange(state_.readOrder, qv::ReadOrder()));
}

void ShownResult::FillValueSets() {
    QueueReadValues();
    valueFeed_->TakeAll();
}

std::shared_ptr<LoadResult> ShownResult::BuildFromWorking() {
    const LoadState& s = state_;
    auto r = EmptyLoadResult();
    if (s.msgList) r->messages = s.msgList;
    if (s.messageTypesFound) r->found = *s.messageTypesFound;
    if (s.parseCallList) r->calls = s.parseCallList;
    // The sets as they will stand once they have taken this load's
    // messages: made when first asked for, or after the hand-over.
    r->values = QueueReadValues();
    if (s.deviceAliasList) r->deviceAliases = s.deviceAliasList;
    if (s.sipSessionData) r->sessions = s.sipSessionData;
    if (s.sipAnalysisIdToCallId) r->analysisIds = s.sipAnalysisIdToCallId;
    if (s.h225ConfIdToCallRefMap) r->conferenceIds = s.h225ConfIdToCallRefMap;
    r->callingEnvironment = s.callingEnvironment;
    r->linesProcessed = s.linesProcessed;
    r->texts = s.loadTexts;
    return r;
}

void ShownResult::StartFresh() {
    LoadState& s = state_;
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
    renew(s.msgList);
    renew(s.h225msgList);
    renew(s.parseCallList);
    renew(s.pendingMGCPTransactions);
    renew(s.messageTypesFound);
    renew(s.h245pidToTransportMap);
    renew(s.h245TransportToH225MessageMap);
    renew(s.h225ConfIdToCallRefMap);
    renew(s.sipAnalysisIdToCallId);
    renew(s.sipRavivGuidToCallId);
    renew(s.iosCorrelationIdToSipCallid);
    // The gateway call records belong to the load that read them: keeping
    // them would put the previous traces' calls into the next call list.
    renew(s.tempIosCdrData);
    renew(s.iosGuidList);
    renew(s.sipSessionData);
    // The aliases outlive a load: the next one starts from a copy (entries
    // are never changed once stored, so they are shared).
    if (s.deviceAliasList) s.deviceAliasList = std::make_shared<IpAddrDescriptionMap>(*s.deviceAliasList);
    else s.deviceAliasList = std::make_shared<IpAddrDescriptionMap>();
    s.linesProcessed = 0;
    s.loadTexts.clear();
    s.callListRun = 0;
    shownObjects_.reset();
    replacedCalls_.clear();
}

void ShownResult::BeginReplacing(bool clearFilters) {
    StartFresh();
    // The replaced trace's rows must not stay on show meanwhile, nor its
    // messages in memory beside the new ones: the windows take an empty
    // result now (the aliases and calling-environment tokens stay).
    auto empty = EmptyLoadResult();
    if (shown_) {
        empty->deviceAliases = shown_->deviceAliases;
        empty->callingEnvironment = shown_->callingEnvironment;
    }
    HandOver(std::move(empty));
    services_.ResultSink().ClearDetailPane();
    if (clearFilters) services_.ResultSink().ClearActiveFilters();
    // Each file read writes the count again; a load that reads none (a
    // folder with no file that fits) must not leave the replaced trace's.
    services_.ResultSink().SetLinesProcessedText("Lines Processed: 0");
}

void ShownResult::CopyForAppend() {
    LoadState& s = state_;
    shownObjects_.reset();
    replacedCalls_.clear();
    s.EnsureLoadObjects();
    if (!shown_) return;
    const LoadResult& shown = *shown_;
    // The shown messages stay and name their tables.
    s.loadTexts = shown.texts;
    // Only what the shown result holds is copied: a working object no
    // result holds (left by an append that found nothing) is the load's own.
    if (s.msgList == shown.messages) {
        auto list = std::make_shared<MessageList>();
        list->CopyFromMessageList(*shown.messages);
        s.msgList = std::move(list);
    }
    if (s.parseCallList == shown.calls) {
        auto list = std::make_shared<CallList>();
        list->CopyFromCallList(*shown.calls);
        s.parseCallList = std::move(list);
    }
    s.messageTypesFound = std::make_shared<containsMessageType>(*s.messageTypesFound);
    if (s.deviceAliasList == shown.deviceAliases)
        s.deviceAliasList = std::make_shared<IpAddrDescriptionMap>(*s.deviceAliasList);
    if (s.sipSessionData == shown.sessions) s.sipSessionData = s.sipSessionData->Copy();
    if (s.sipAnalysisIdToCallId == shown.analysisIds) s.sipAnalysisIdToCallId = s.sipAnalysisIdToCallId->Copy();
    if (s.h225ConfIdToCallRefMap == shown.conferenceIds)
        s.h225ConfIdToCallRefMap = std::make_shared<H225ConferenceIdToCallRefMap>(*s.h225ConfIdToCallRefMap);

    // The messages a pass may change, and the call records.
    auto objects = std::make_unique<ShownObjects>();
    shown.messages->ForEachMessageOf({kMsgTypeQ931, kMsgTypeSccp, kMsgTypeH245},
                                     [&](const MessagePtr& m) { objects->messages.insert(m.get()); });
    for (const CallListNode& node : shown.calls->callNumDictionary)
        if (node.GetCall()) objects->calls.insert(node.GetCall().get());
    shownObjects_ = std::move(objects);
}

bool ShownResult::IsShownMessage(const Message* m) const {
    return shownObjects_ && shownObjects_->messages.count(m) != 0;
}

bool ShownResult::IsShownCall(const CdrDataStruct* c) const {
    return shownObjects_ && shownObjects_->calls.count(c) != 0;
}

void ShownResult::MakeCallWritable(std::shared_ptr<CdrDataStruct>& slot) {
    if (!slot || !IsShownCall(slot.get())) return;
    auto [at, isNew] = replacedCalls_.try_emplace(slot.get());
    if (isNew) at->second = std::make_shared<CdrDataStruct>(*slot);
    slot = at->second;
}

void ShownResult::PlaceCopiedCalls() {
    if (replacedCalls_.empty()) return;
    LoadState& s = state_;
    const auto& copies = replacedCalls_;
    auto mend = [&](std::shared_ptr<CdrDataStruct>& slot) {
        if (!slot) return;
        auto it = copies.find(slot.get());
        if (it != copies.end()) slot = it->second;
    };
    if (s.iosGuidList)
        for (auto& [guid, record] : *s.iosGuidList) mend(record);
    if (s.tempIosCdrData)
        for (auto& [callId, record] : s.tempIosCdrData->theMap) mend(record);
    if (s.parseCallList)
        for (CallListNode& node : s.parseCallList->callNumDictionary) {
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

bool ShownResult::RefusedWhileLoading(const char* what) {
    if (!services_.LoadRunning()) return false;
    services_.DebugRow(qv::DateTimeText() + " " + what + " refused: a load is running");
    return true;
}

bool ShownResult::ChangeAlias(const std::string& address, const std::string& description) {
    LoadState& s = state_;
    if (RefusedWhileLoading("Changing an alias")) return false;
    auto aliases = shown_->deviceAliases ? std::make_shared<IpAddrDescriptionMap>(*shown_->deviceAliases)
                                         : std::make_shared<IpAddrDescriptionMap>();
    aliases->SetDescriptionForIp(address, description);
    // A working map no result holds yet (an append that found nothing) keeps the edit too.
    if (s.deviceAliasList && s.deviceAliasList != shown_->deviceAliases)
        s.deviceAliasList->SetDescriptionForIp(address, description);
    else
        s.deviceAliasList = aliases;
    auto next = std::make_shared<LoadResult>(*shown_);
    next->deviceAliases = std::move(aliases);
    HandOver(std::move(next));
    return true;
}

bool ShownResult::Retime(int64_t offsetSeconds) {
    if (!shown_->HasMessages()) return false;
    // The messages are changed in place, on this thread, while no load runs
    // (the windows read them on this thread only); the list is a new one.
    auto list = std::make_shared<MessageList>();
    list->CopyFromMessageList(*shown_->messages);
    RetimeAndSort(*list, offsetSeconds);
    state_.msgList = list;  // the next load starts from it
    auto next = std::make_shared<LoadResult>(*shown_);
    next->messages = std::move(list);
    HandOver(std::move(next));
    return true;
}

qv::cdr::CdrImportResult ShownResult::ImportCdr(const std::vector<std::filesystem::path>& items,
                                                const FolderFiles& folderFiles) {
    qv::cdr::CdrImportResult result;
    if (RefusedWhileLoading("Import Raw CDR Data")) return result;
    auto calls = std::make_shared<CallList>();
    calls->CopyFromCallList(*shown_->calls);
    qv::cdr::CdrImportEnv env;
    env.listFolder = [&folderFiles](const std::filesystem::path& folder) {
        return folderFiles ? folderFiles(folder) : std::vector<FileRef>{};
    };
    env.debug = [this](const std::string& row) { services_.DebugRow(qv::DateTimeText() + " " + row); };
    // The list is handed over whatever happened: the records read so far
    // must show.
    struct HandOverAtEnd {
        ShownResult& shown;
        std::shared_ptr<CallList>& calls;
        ~HandOverAtEnd() {
            try {
                shown.state_.parseCallList = calls;  // the next load starts from it
                auto next = std::make_shared<LoadResult>(*shown.shown_);
                next->calls = calls;
                shown.HandOver(std::move(next));
            } catch (...) {
            }
        }
    } handOver{*this, calls};
    result = qv::cdr::ImportCdrFiles(items, *calls, env);
    return result;
}

}  // namespace qv::app
