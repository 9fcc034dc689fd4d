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
#include "cdr/record/CdrDataStruct.h"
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
    // A listener may add another: the walk goes over the ones there were.
    const std::vector<std::function<void(bool)>> listeners = LoadingListeners();
    for (const auto& f : listeners) {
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

    // The value sets take the file's values after the load, in the order
    // they were read: the messages are noted in that order before the sort.
    if (c.readOrderNoted) readOrder_.Append(std::move(c.readOrder));
    else readOrder_.AddFile(*c.messages, *c.h225Dumps, c.dumpPlaces);
    // Objects are made only when there is something to put in them.
    if (c.messages->GetNumMessages() > 0) {
        if (!msgList) msgList = std::make_shared<MessageList>();
        readOrder_.Keep(msgList);
        msgList->AppendAll(*c.messages);
    }
    if (c.h225Dumps->GetNumMessages() > 0) {
        if (!h225msgList) EnsureLoadObjects();
        h225msgList->AppendAll(*c.h225Dumps);
    }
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
            AddGuidCallRecord(*e.first);
            if (e.last) AddGuidCallRecord(*e.last);
        }
    }
    if (!c.newCallingEnvironment.Empty()) {
        // A new map: the shown result and the contexts of files still being
        // read hold the old one.
        auto tokens = callingEnvironment ? std::make_shared<qv::OrderedMap<std::string>>(*callingEnvironment)
                                         : std::make_shared<qv::OrderedMap<std::string>>();
        for (const auto& [key, text] : c.newCallingEnvironment) tokens->Set(key, text);
        callingEnvironment = std::move(tokens);
    }
}

void App::AddGuidCallRecord(const SIPMessage& message) {
    // A record the call list shows is changed in a copy.
    if (shownObjects_ && !message.RavivGuid.empty())
        if (auto* slot = iosGuidList->Find(message.RavivGuid)) MakeCallWritable(*slot);
    qv::gateway::AddIosGuidCallRecord(*iosGuidList, message);
}

void App::EnsureLoadObjects() {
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

void App::NoteFailedLoadStep(const std::string& step) {
    if (!IsLoading()) return;
    for (const std::string& s : failedSteps_)
        if (s == step) return;
    failedSteps_.push_back(step);
}

void App::ReportEndOfLoad(const std::vector<FileRef>& files, bool nothingFound, const std::string& noMessagesText) {
    bool everyFileNoted = false;
    std::string text = TakeFileProblems(files, everyFileNoted);
    if (!failedSteps_.empty()) {
        std::string steps;
        for (const std::string& s : failedSteps_) steps += (steps.empty() ? "" : ", ") + s;
        failedSteps_.clear();
        text += std::string(text.empty() ? "" : "\n\n") + "Some steps of the load failed (" + steps +
                "): the lists may be incomplete. The debug log names the errors.";
    }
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
    Guard(*this, "Pairing H.225 messages", [&] { MatchH225Messages(); });
    Guard(*this, "Listing gateway calls", [&] { FindIosCalls(); });
    Guard(*this, "Placing changed call records", [&] { PutCopiedCallsInPlace(); });
    Guard(*this, "Grouping SIP sessions", [&] {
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
    qv::passes::CompleteAddresses(
        msgList.get(), deviceAliasList.get(), h245pidToTransportMap.get(), h245TransportToH225MessageMap.get(),
        [this](const Message* m) { return IsShownMessage(m); },
        // The value sets are given the addresses as read.
        [this](qv::passes::AddressNotes& notes) {
            readOrder_.NoteAddressesBefore(notes, {kMsgTypeSccp, kMsgTypeH245});
        },
        unsigned(LoadWorkers()));
}

std::shared_ptr<const qv::app::LoadResult> App::FinishResult() {
    Guard(*this, "Completing addresses", [&] { CompleteMessageAddresses(); });
    std::shared_ptr<const qv::app::LoadResult> result;
    Guard(*this, "Hand-off", [&] { result = BuildResult(); });
    // Nothing of the shown result is changed any more.
    shownObjects_.reset();
    return result;
}

bool App::ParseFiles(const std::vector<FileRef>& files, bool clearFirst) {
    LoadGuard guard(*this);
    if (!guard.acquired) {
        LogDebug(qv::DateTimeText() + " A load is already running; the new one was refused");
        return false;
    }
    if (clearFirst) {
        Sink().SetLoadButtonsEnabled(false);
        BeginReplacingLoad(true);
    } else if (!msgList) {
        // Nothing was ever loaded to append to.
        EnsureLoadObjects();
        LogDebug(qv::DateTimeText() + " Memory Allocation Error: msgList is missing in ParseFiles");
        return true;
    }
    LoadRun run;
    run.files = files;
    run.toRead = messagesToRead::All();
    run.noMessagesText = kNoMessagesText;
    run.replacedCalls = clearFirst;
    run.append = !clearFirst;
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
    BeginReplacingLoad(false);
    RunFolderLoad(options, folder);
    return true;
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
