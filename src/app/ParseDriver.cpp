// The parse driver and the open-folder run: reset, recognise and parse each
// file, run the passes, sort, hand the results over.
//
// One file that fails (an exception from its reader, a file that cannot be
// read) costs only that file: a debug row is written and the load goes on.
// The progress window is closed on every path, and a second load cannot start
// while one runs (the event loop turns between files).
#include <chrono>
#include <algorithm>
#include <exception>
#include <unordered_set>
#include <utility>

#include "app/App.h"
#include "app/FileKinds.h"
#include "app/LoadSink.h"
#include "app/LoadSteps.h"
#include "app/ParserDispatch.h"
#include "app/Preferences.h"
#include "base/Clock.h"
#include "base/DecoderLog.h"
#include "base/TextSlice.h"
#include "correlation/AddressMaps.h"
#include "parsers/LoadContext.h"
#include "parsers/gateway/IosGuidCallRecords.h"
#include "text/TraceFields.h"
#include "app/UiHost.h"
#include "app/passes/AddressCompletionPass.h"
#include "cdr/CallList.h"
#include "cdr/CdrDataStruct.h"
#include "correlation/SipIdentifierMaps.h"
#include "correlation/SipSessionMapData.h"
#include "correlation/H323Maps.h"
#include "decoders/mgcp/MGCPMessage.h"
#include "decoders/mgcp/PendingTransactionList.h"
#include "decoders/sip/SIPMessage.h"
#include "model/MessageCast.h"
#include "model/MessageList.h"
#include "model/ValueSets.h"

using qv::app::Guard;

namespace {

constexpr const char* kNoMessagesText =
    "No known messages found in files. Is this file from a supported platform and is the appropriate trace level "
    "enabled? If your trace files are in a ZIP file, be sure to extract the contents of the ZIP file.";

}  // namespace

struct App::LoadGuard {
    explicit LoadGuard(App& a) : app(a), acquired(a.TryBeginLoad()) {}
    ~LoadGuard() {
        if (acquired) app.EndLoad();
    }
    App& app;
    bool acquired;
};

namespace {
std::vector<std::function<void(bool)>>& LoadingListeners() {
    static std::vector<std::function<void(bool)>> listeners;
    return listeners;
}
void NotifyLoading(bool loading) {
    for (const auto& f : LoadingListeners()) {
        try {
            if (f) f(loading);
        } catch (...) {
            // A listener's failure must not keep the others from hearing.
        }
    }
}
}  // namespace

bool App::TryBeginLoad() {
    bool expected = false;
    if (!loading_.compare_exchange_strong(expected, true)) return false;
    NotifyLoading(true);
    return true;
}

void App::EndLoad() {
    loading_ = false;
    NotifyLoading(false);
}

void App::OnLoadingChanged(std::function<void(bool loading)> listener) {
    LoadingListeners().push_back(std::move(listener));
}

bool App::RefusedWhileLoading(const char* where) {
    if (!IsLoading()) return false;
    LogDebug(qv::DateTimeText() + " " + where + " refused: another load is running");
    return true;
}

std::string App::GetTimeRemainingText(int64_t lastIndex, int64_t fileIndex, int64_t startTicks, int64_t nowTicks) {
    const std::string estimating = "Estimating Time Remaining...";
    if (fileIndex < 3) return estimating;
    int64_t elapsed = nowTicks - startTicks;
    if (elapsed <= 0) return estimating;
    int64_t perFile = int64_t(double(elapsed) / double(fileIndex - 1));
    int64_t left = lastIndex - (fileIndex - 1);
    int64_t remaining = perFile * left;
    int64_t seconds = int64_t(double(remaining) / 60.0);
    if (seconds <= 60) return "Time Remaining: " + std::to_string(seconds) + " seconds";
    return "Time Remaining: " + std::to_string(seconds / 60) + " minutes " + std::to_string(seconds % 60) + " seconds";
}

std::shared_ptr<MessageValueSets> App::ValueSets() const {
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

void App::MergeFileContext(qv::LoadContext& c) {
    for (const qv::ContextRow& row : c.rows) {
        if (!row.linesProcessedRow) {
            LogDebug(row.text);
            continue;
        }
        const std::string count = "Lines Processed: " + std::to_string(linesProcessed + c.linesProcessed);
        LogDebug(qv::DateTimeText() + " " + count);
        OnLoadCaller([this, count] { Sink().SetLinesProcessedText(count); });
    }
    linesProcessed += c.linesProcessed;
    if (c.q931.used) {
        // The frame state a file ended with stays the application's, as when
        // the readers kept it there.
        currentDirection = c.q931.inbound;
        currentProtocol = c.q931.protocol;
        currentGwIP = c.q931.gatewayAddress;
        currentIsdnData = c.q931.isdnData;
    }
    for (const std::string& text : c.userMessages) OnLoadCaller([this, text] { Ui().ShowMessage(text); });
    for (const auto& p : c.fileProblems) {
        if (p.outOfMemory && IsLoading()) outOfMemory_ = true;
        AddFileProblem(p.path, p.text);
    }

    // Every MGCP message a reader makes is listed as it is made, so the
    // file's list holds them in reading order: the commands and responses are
    // paired from it, with no second list of them kept through the read.
    c.messages->ForEachMessageOf({kMsgTypeMgcp}, [&](const MessagePtr& m) {
        if (!qv::MessageAs<MGCPMessage>(m.get())) return;
        if (!pendingMGCPTransactions) pendingMGCPTransactions = std::make_shared<PendingTransactionList>();
        pendingMGCPTransactions->TrackMessage(std::static_pointer_cast<MGCPMessage>(m));
    });

    // Objects are made only when there is something to put in them.
    if (c.messages->GetNumMessages() > 0) {
        if (!msgList) {
            msgList = std::make_shared<MessageList>();
            msgList->SetValueSets(ValueSets());
        }
        msgList->AppendAll(*c.messages);
    }
    if (c.h225Dumps->GetNumMessages() > 0) {
        if (!h225msgList) EnsureLoadObjects(false);
        h225msgList->AppendAll(*c.h225Dumps);
    }
    if (c.values) ValueSets()->MergeFrom(*c.values);
    const containsMessageType& f = c.found;
    if (f.containsH245Message || f.containsMGCPBHMessage || f.containsMGCPMessage || f.containsQ931Message ||
        f.containsSIPMessage || f.containsSkinnyMessage) {
        if (!messageTypesFound) messageTypesFound = std::make_shared<containsMessageType>();
        messageTypesFound->MergeFrom(f);
    }
    if (c.calls->GetNumCalls() > 0) {
        if (!parseCallList) parseCallList = std::make_shared<CallList>();
        parseCallList->AppendAll(*c.calls);
    }

    auto into = [](auto& target, const auto& from, auto merge) {
        using T = typename std::decay_t<decltype(target)>::element_type;
        if (!target) target = std::make_shared<T>();
        ((*target).*merge)(*from);
    };
    into(h245pidToTransportMap, c.h245Pids, &H245PidIpPortMap::MergeFrom);
    into(h245TransportToH225MessageMap, c.h245Transports, &H245IpPortH225MessageMap::MergeFrom);
    into(h225ConfIdToCallRefMap, c.h225ConferenceIds, &H225ConferenceIdToCallRefMap::MergeFrom);
    into(sipAnalysisIdToCallId, c.sipAnalysisIds, &SipAnalysisIdToCallIdMap::MergeFrom);
    into(sipRavivGuidToCallId, c.sipRavivGuids, &SipRavivGuidToCallIdMap::MergeFrom);
    into(iosCorrelationIdToSipCallid, c.gatewayCorrelationIds, &IosCorrelationIdToSipCallIdMap::MergeFrom);
    into(tempIosCdrData, c.gatewayCallRecords, &IosTempCdrData::MergeFrom);
    into(sipSessionData, c.sipSessions, &SipSessionMapData::MergeLinksFrom);
    into(deviceAliasList, c.deviceAliases, &IpAddrDescriptionMap::MergeFrom);
    if (!c.guidCallMessages.empty()) {
        if (!iosGuidList) iosGuidList = std::make_shared<qv::gateway::GuidCallRecords>();
        iosGuidList->Reserve(iosGuidList->Size() + c.guidCallMessages.Entries().size());
        // The messages were made on other threads and lie cold, one call's
        // apart from the next: each is asked for a few entries ahead so that
        // their fetches overlap instead of stalling this one thread in turn.
        const auto& entries = c.guidCallMessages.Entries();
        constexpr size_t kAhead = 8;
        for (size_t i = 0; i < entries.size(); ++i) {
            if (i + kAhead < entries.size()) {
                const auto& ahead = entries[i + kAhead];
                __builtin_prefetch(&ahead.first->RavivGuid);
                if (ahead.last) __builtin_prefetch(&ahead.last->RavivGuid);
            }
            const auto& e = entries[i];
            qv::gateway::AddIosGuidCallRecord(*iosGuidList, *e.first);
            if (e.last) qv::gateway::AddIosGuidCallRecord(*iosGuidList, *e.last);
        }
    }
    if (!c.newCallingEnvironment.Empty()) {
        if (!callingEnvironment) callingEnvironment = std::make_shared<qv::OrderedMap<std::string>>();
        for (const auto& [key, text] : c.newCallingEnvironment) callingEnvironment->Set(key, text);
    }
}

void App::EnsureLoadObjects(bool replace) {
    // What a new load replaces is let go off this thread: the previous
    // trace's H.225 dumps and call records can take long to free.
    auto renew = [this](auto& slot, auto made) {
        if (slot) releaser_.Release(std::exchange(slot, std::move(made)));
        else slot = std::move(made);
    };
    if (replace || !h225msgList) {
        auto list = std::make_shared<MessageList>();
        list->SetValueSets(ValueSets());
        renew(h225msgList, std::move(list));
    }
    if (replace || !parseCallList) {
        renew(parseCallList, std::make_shared<CallList>());
        callListRun_ = 0;
    }
    if (replace || !pendingMGCPTransactions) renew(pendingMGCPTransactions, std::make_shared<PendingTransactionList>());
    if (replace || !messageTypesFound) messageTypesFound = std::make_shared<containsMessageType>();
}

void App::ResetForClearFirstLoad() {
    EnsureLoadObjects(true);
    // Each map stays the same object, emptied; its entries (a hundred
    // thousand calls' worth take tens of milliseconds to free) go to a fresh
    // map, which a merge into an empty map fills by a swap, and are freed off
    // this thread.
    auto clear = [this](auto& map, auto merge) {
        using T = typename std::decay_t<decltype(map)>::element_type;
        if (!map) {
            map = std::make_shared<T>();
            return;
        }
        auto old = std::make_shared<T>();
        ((*old).*merge)(*map);
        map->Clear();
        releaser_.Release(std::move(old));
    };
    clear(h245pidToTransportMap, &H245PidIpPortMap::MergeFrom);
    clear(h245TransportToH225MessageMap, &H245IpPortH225MessageMap::MergeFrom);
    clear(h225ConfIdToCallRefMap, &H225ConferenceIdToCallRefMap::MergeFrom);
    clear(sipAnalysisIdToCallId, &SipAnalysisIdToCallIdMap::MergeFrom);
    clear(sipRavivGuidToCallId, &SipRavivGuidToCallIdMap::MergeFrom);
    clear(iosCorrelationIdToSipCallid, &IosCorrelationIdToSipCallIdMap::MergeFrom);
    // The gateway call records belong to the load that read them: keeping
    // them would put the previous traces' calls into the next call list.
    clear(tempIosCdrData, &IosTempCdrData::MergeFrom);
    // Only the link maps: the groups of the last correlation stay until the next one.
    clear(sipSessionData, &SipSessionMapData::MergeLinksFrom);
    linesProcessed = 0;
    callListRun_ = 0;
    if (iosGuidList) releaser_.Release(std::move(iosGuidList));
    iosGuidList = std::make_shared<qv::gateway::GuidCallRecords>();
}

void App::NoteFileProblem(const FileRef& file, const std::string& why) {
    AddFileProblem(file.string(), qv::FileName(file) + ": " + why);
}

void App::AddFileProblem(const std::string& path, const std::string& text) {
    if (!IsLoading()) {
        Ui().ShowMessage(text);
        return;
    }
    // A file recognised twice (held back for the calling environment) says it once.
    for (const auto& p : fileProblems_)
        if (p.path == path && p.text == text) return;
    fileProblems_.push_back({path, text});
}

std::string App::TakeFileProblems(const std::vector<FileRef>& files, bool& everyFileNoted) {
    std::unordered_set<std::string> noted;
    std::string text;
    for (const auto& p : fileProblems_) {
        noted.insert(p.path);
        text += (text.empty() ? "" : "\n") + p.text;
    }
    everyFileNoted = !files.empty();
    for (const auto& f : files)
        if (!noted.count(f.string())) everyFileNoted = false;
    fileProblems_.clear();
    if (text.empty()) return text;
    return "Some files were not read, or not read to the end:\n\n" + text;
}

void App::ReportEndOfLoad(const std::vector<FileRef>& files, bool nothingFound, const std::string& noMessagesText) {
    bool everyFileNoted = false;
    std::string text = TakeFileProblems(files, everyFileNoted);
    const bool memory = outOfMemory_;
    outOfMemory_ = false;
    // When every file failed, or memory ran out, "no known messages" would
    // send the user looking for the wrong cause.
    if (nothingFound && !everyFileNoted && !memory) text += (text.empty() ? "" : "\n\n") + noMessagesText;
    if (!text.empty()) Ui().ShowMessage(text);
}

void App::RunPassesAndSorts() {
    // Texts the passes make (joined H.225 data) are read by the windows only after the hand-off.
    qv::TextPackingScope packTexts;
    // What the readers freed (line windows, pending lines) stays with the
    // heap, although the passes' tables rarely fit its pieces. Giving it back
    // here saved a few percent of the peak, but each piece lies inside a
    // large page among live messages: handing it back splits that page, and
    // on virtual machines the first touch of every 4 KB page of it afterwards
    // costs as much as a fresh page, which the sort and the passes then paid
    // for nearly every message (about half a second on a 500 MB trace).
    Guard(*this, "MatchH225Messages", [&] { MatchH225Messages(); });
    Guard(*this, "FindIosCalls", [&] { FindIosCalls(); });
    Guard(*this, "CorrelateSessionData", [&] {
        if (sipSessionData) sipSessionData->CorrelateSessionData();
    });
    const bool withTimezone =
        PreferencesModule::Preferences ? PreferencesModule::Preferences->GetBool("SortWithTimezone", true) : true;
    Guard(*this, "Sorting messages", [&] {
        if (msgList) msgList->SortByTimestamp(withTimezone);
    });
    Guard(*this, "Sorting H.225 dumps", [&] {
        if (h225msgList) h225msgList->SortByTimestamp(withTimezone);
    });
    Guard(*this, "Sorting calls", [&] {
        if (parseCallList) parseCallList->SortByTimestamp();
    });
}

void App::CompleteMessageAddresses() {
    if (!msgList) return;
    if (!deviceAliasList) deviceAliasList = std::make_shared<IpAddrDescriptionMap>();
    // The connection maps stay empty: the pass keeps its own table of the
    // connections, gone when it ends, so a big trace's handles are not held
    // through the hand-off, whose lists then reuse that memory instead of
    // touching fresh pages.
    qv::passes::CompleteAddresses(msgList.get(), deviceAliasList.get(), h245pidToTransportMap.get(),
                                  h245TransportToH225MessageMap.get());
}

void App::HandOff() {
    Guard(*this, "Completing addresses", [&] { CompleteMessageAddresses(); });
    Guard(*this, "Hand-off", [&] {
        LoadSink& sink = Sink();
        sink.SetLoadButtonsEnabled(true);
        sink.SetNewMessageList(msgList, messageTypesFound);
        auto values = [](const std::shared_ptr<StringList>& s) { return s ? s->Share() : SharedTexts(); };
        // The sets' own values are handed over, not a copy: a big trace's
        // sets hold a text per call.
        FilterValueLists v;
        v.deviceIp = values(msgDeviceIpList);
        v.callRef = values(msgCallRefList);
        v.callId = values(msgCallIdList);
        v.sessionId = values(msgSessionIdList);
        v.fromTag = values(msgFromTagList);
        v.tcpHandle = values(msgTcpHandleList);
        v.messageName = values(msgMessageNameList);
        v.nodeId = values(msgNodeIdList);
        sink.AddDeviceAliases(v.deviceIp);
        sink.AddDeviceAliases(v.nodeId);
        sink.UpdateFilterValueLists(std::move(v));
        sink.SetNewCallList(parseCallList);
    });
}

bool App::ParseFiles(const std::vector<FileRef>& files, bool clearFirst) {
    LoadGuard guard(*this);
    if (!guard.acquired) {
        LogDebug(qv::DateTimeText() + " A load is already running; the new one was refused");
        return false;
    }
    if (clearFirst) {
        // Emptied here for every holder of the shown list, freed elsewhere.
        if (msgList) releaser_.Release(msgList->TakeContents());
        msgList = std::make_shared<MessageList>();
        msgList->SetValueSets(ValueSets());
        Sink().SetLoadButtonsEnabled(false);
        messageTypesFound = std::make_shared<containsMessageType>();
        Sink().SetNewMessageList(msgList, messageTypesFound);
        Sink().ClearDetailPane();
        ResetForClearFirstLoad();
        Sink().ClearActiveFilters();
    } else {
        EnsureLoadObjects(false);
        if (!iosGuidList) iosGuidList = std::make_shared<qv::gateway::GuidCallRecords>();
    }
    if (!msgList) {
        LogDebug(qv::DateTimeText() + " Memory Allocation Error: msgList is missing in ParseFiles");
        return true;
    }
    LoadRun run;
    run.files = files;
    run.toRead = messagesToRead::All();
    run.noMessagesText = kNoMessagesText;
    run.replacedCalls = clearFirst;
    RunLoad(run);
    return true;
}

bool App::DoFileOpenFolder() {
    if (RefusedWhileLoading("File > Open Folder")) return false;
    // The options and the folder are asked first; nothing is reset when
    // either is cancelled.
    auto options = Ui().AskFolderReadOptions();
    if (!options) return false;
    auto folder = Ui().ChooseFolder();
    if (!folder) return false;
    return OpenFolder(*options, *folder);
}

bool App::OpenFolder(const FolderReadOptions& options, const FileRef& folder) {
    LoadGuard guard(*this);
    if (!guard.acquired) {
        LogDebug(qv::DateTimeText() + " A load is already running; Open Folder was refused");
        return false;
    }
    ResetForFolderOpen();
    RunFolderLoad(options, folder);
    return true;
}

void App::ResetForFolderOpen() {
    if (msgList) releaser_.Release(msgList->TakeContents());
    msgList = std::make_shared<MessageList>();
    msgList->SetValueSets(ValueSets());
    ResetForClearFirstLoad();
}

void App::RunFolderLoad(const FolderReadOptions& options, const FileRef& folder) {
    LoadRun run;
    run.toRead.sccp = options.readSCCP;
    run.toRead.q931 = options.readQ931;
    run.toRead.MGCP = options.readMGCP;
    run.toRead.MGCPBH = options.readMGCPBH;
    run.toRead.SIP = options.readSIP;
    run.toRead.H245 = options.readH245;
    const std::string folderName = qv::FileName(folder);
    Guard(*this, "Listing folder", [&] {
        run.files = GenerateFileListRecurse(folder, options.readFiles, options.searchSubfolders, 0);
    });
    run.suffix = " from folder " + folderName;
    run.sortingShowsFileCount = true;
    run.noMessagesText = "No known messages found in " + folderName +
                         ". Is this file from a supported platform and is the appropriate trace level enabled?";
    run.replacedCalls = true;
    RunLoad(run);
}
