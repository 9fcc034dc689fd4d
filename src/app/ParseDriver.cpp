// The parse driver and the open-folder run: reset, recognise and parse each
// file, run the passes, sort, hand the results over.
//
// One file that fails (an exception from its reader, a file that cannot be
// read) costs only that file: a debug row is written and the load goes on.
// The progress window is closed on every path, and a second load cannot start
// while one runs (the event loop turns between files).
#include <chrono>
#include <exception>

#include "app/App.h"
#include "app/FileKinds.h"
#include "app/LoadSink.h"
#include "app/ParserDispatch.h"
#include "app/Preferences.h"
#include "base/Clock.h"
#include "base/DecoderLog.h"
#include "correlation/AddressMaps.h"
#include "parsers/LoadContext.h"
#include "parsers/gateway/IosGuidCallRecords.h"
#include "text/TraceFields.h"
#include "app/UiHost.h"
#include "cdr/CallList.h"
#include "cdr/CdrDataStruct.h"
#include "correlation/SipIdentifierMaps.h"
#include "correlation/SipSessionMapData.h"
#include "decoders/sccp_mgcp_h323/H323Maps.h"
#include "decoders/sccp_mgcp_h323/PendingTransactionList.h"
#include "model/MessageList.h"
#include "model/ValueSets.h"

namespace {

constexpr const char* kNoMessagesText =
    "No known messages found in files. Is this file from a supported platform and is the appropriate trace level "
    "enabled? If your trace files are in a ZIP file, be sure to extract the contents of the ZIP file.";

// The platform's tick counter: 60 ticks per second.
int64_t NowTicks() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count() * 60 / 1000;
}

// Shows the progress window and closes it on every way out of the scope.
class ProgressScope {
public:
    explicit ProgressScope(UiHost& ui) : ui_(ui) {}
    ~ProgressScope() { Close(); }
    void Show(const ProgressInfo& info) {
        ui_.ProgressShow(info);
        shown_ = true;
    }
    void Update(const ProgressInfo& info) {
        if (shown_) ui_.ProgressUpdate(info);
    }
    void Close() {
        if (shown_) {
            shown_ = false;
            try {
                ui_.ProgressClose();
            } catch (...) {
            }
        }
    }

private:
    UiHost& ui_;
    bool shown_ = false;
};

template <typename F>
void Guard(App& app, const char* step, F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        app.LogDebug(qv::trace::DateTimeText() + " " + step + " failed: " + e.what());
    } catch (...) {
        app.LogDebug(qv::trace::DateTimeText() + " " + step + " failed");
    }
}

bool IsDeferredKind(int64_t kind) {
    const qv::ReaderRow* row = qv::RowOf(kind);
    return row && row->deferred;
}

}  // namespace

struct App::LoadGuard {
    explicit LoadGuard(App& a) : app(a), acquired(!a.loading_) {
        if (acquired) app.loading_ = true;
    }
    ~LoadGuard() {
        if (acquired) app.loading_ = false;
    }
    App& app;
    bool acquired;
};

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

std::unique_ptr<qv::LoadContext> App::NewFileContext(const messagesToRead& toRead) const {
    auto ctx = std::make_unique<qv::LoadContext>();
    ctx->protocols = toRead;
    if (auto& prefs = PreferencesModule::Preferences) {
        ctx->preferences.gmtHourOffset = prefs->GetString("GMTHourOffset", "00");
        ctx->preferences.gmtMinuteOffset = prefs->GetString("GMTMinuteOffset", "00");
    }
    ctx->year = qv::Clock::CurrentYear();
    ctx->callingEnvironment = callingEnvironment;
    return ctx;
}

void App::MergeFileContext(qv::LoadContext& c) {
    for (const qv::ContextRow& row : c.rows) {
        if (!row.linesProcessedRow) {
            LogDebug(row.text);
            continue;
        }
        const std::string count = "Lines Processed: " + std::to_string(linesProcessed + c.linesProcessed);
        LogDebug(qv::trace::DateTimeText() + " " + count);
        Sink().SetLinesProcessedText(count);
    }
    linesProcessed += c.linesProcessed;
    readerNanoseconds += c.readNanoseconds;
    buildNanoseconds += c.buildNanoseconds;
    if (c.q931.used) {
        // The frame state a file ended with stays the application's, as when
        // the readers kept it there.
        currentDirection = c.q931.inbound;
        currentProtocol = c.q931.protocol;
        currentGwIP = c.q931.gatewayAddress;
        currentIsdnData = c.q931.isdnData;
    }
    for (const std::string& text : c.userMessages) Ui().ShowMessage(text);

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
        c.calls->ResetSearchPosition();
        while (auto call = c.calls->GetNextCall()) parseCallList->AddCall(call);
        c.calls->ResetSearchPosition();
    }
    if (!c.mgcpToPair.empty()) {
        if (!pendingMGCPTransactions) pendingMGCPTransactions = std::make_shared<PendingTransactionList>();
        for (const auto& m : c.mgcpToPair) pendingMGCPTransactions->TrackMessage(m);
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
        if (!iosGuidList) iosGuidList = std::make_shared<qv::OrderedMap<std::shared_ptr<CdrDataStruct>>>();
        for (const auto& m : c.guidCallMessages) qv::gateway::AddIosGuidCallRecord(*iosGuidList, *m);
    }
    if (!c.newCallingEnvironment.Empty()) {
        if (!callingEnvironment) callingEnvironment = std::make_shared<qv::OrderedMap<std::string>>();
        for (const auto& [key, text] : c.newCallingEnvironment) callingEnvironment->Set(key, text);
    }
}

void App::EnsureLoadObjects(bool replace) {
    if (replace || !h225msgList) {
        h225msgList = std::make_shared<MessageList>();
        h225msgList->SetValueSets(ValueSets());
    }
    if (replace || !parseCallList) {
        parseCallList = std::make_shared<CallList>();
        callsListed_.clear();
    }
    if (replace || !pendingMGCPTransactions) pendingMGCPTransactions = std::make_shared<PendingTransactionList>();
    if (replace || !messageTypesFound) messageTypesFound = std::make_shared<containsMessageType>();
}

void App::ResetForClearFirstLoad() {
    EnsureLoadObjects(true);
    auto clear = [](auto& map) {
        using T = typename std::decay_t<decltype(map)>::element_type;
        if (map)
            map->Clear();
        else
            map = std::make_shared<T>();
    };
    clear(h245pidToTransportMap);
    clear(h245TransportToH225MessageMap);
    clear(h225ConfIdToCallRefMap);
    clear(sipAnalysisIdToCallId);
    clear(sipRavivGuidToCallId);
    clear(iosCorrelationIdToSipCallid);
    // The gateway call records belong to the load that read them: keeping
    // them would put the previous traces' calls into the next call list.
    clear(tempIosCdrData);
    clear(sipSessionData);
    linesProcessed = 0;
    h225Paired_.clear();
    callsListed_.clear();
    iosGuidList = std::make_shared<qv::OrderedMap<std::shared_ptr<CdrDataStruct>>>();
}

std::optional<int64_t> App::ParseOneFile(const FileRef& file, const messagesToRead& toRead, bool deferKinds,
                                         bool& deferred) {
    deferred = false;
    auto ctx = NewFileContext(toRead);
    std::optional<int64_t> result;
    {
        qv::Clock::YearScope year(ctx->year);
        qv::DecoderLog::Scope decoderRows([&](std::string row) { ctx->Log(std::move(row)); });
        try {
            int64_t kind = 0;
            auto lines = qv::app::DetermineFileType(*ctx, file, kind);
            if (deferKinds && kind < 0) {
                result = kind;
            } else if (deferKinds && IsDeferredKind(kind)) {
                deferred = true;
                result = kind;
            } else {
                if (msgList && !file.empty()) qv::app::ReadFile(*ctx, file, lines.get(), kind);
                ctx->LogLinesProcessed();
                result = kind;
            }
        } catch (const std::exception& e) {
            ctx->Log(qv::trace::DateTimeText() + " Error parsing file " + qv::FileName(file) + ": " + e.what());
        } catch (...) {
            ctx->Log(qv::trace::DateTimeText() + " Error parsing file " + qv::FileName(file));
        }
    }
    MergeFileContext(*ctx);
    return result;
}

void App::RunPassesAndSorts() {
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

void App::HandOff() {
    Guard(*this, "Hand-off", [&] {
        LoadSink& sink = Sink();
        sink.SetLoadButtonsEnabled(true);
        sink.SetNewMessageList(msgList, messageTypesFound);
        auto values = [](const std::shared_ptr<StringList>& s) {
            return s ? s->GetList() : std::vector<std::string>{};
        };
        sink.AddDeviceAliases(values(msgDeviceIpList));
        sink.AddDeviceAliases(values(msgNodeIdList));
        FilterValueLists v;
        v.deviceIp = values(msgDeviceIpList);
        v.callRef = values(msgCallRefList);
        v.callId = values(msgCallIdList);
        v.sessionId = values(msgSessionIdList);
        v.fromTag = values(msgFromTagList);
        v.tcpHandle = values(msgTcpHandleList);
        v.messageName = values(msgMessageNameList);
        v.nodeId = values(msgNodeIdList);
        sink.UpdateFilterValueLists(v);
        sink.SetNewCallList(parseCallList);
    });
}

void App::ReadFileSet(const std::vector<FileRef>& files, const messagesToRead& toRead, const std::string& suffix,
                      ProgressInfo& p, int64_t start, std::vector<FileRef>& deferred, bool& callingEnvironmentRead) {
    const int64_t n = int64_t(files.size());
    for (int64_t i = 0; i < n; ++i) {
        const FileRef& f = files[size_t(i)];
        p.textLine1 = "Opening file " + std::to_string(i + 1) + " of " + std::to_string(n) + suffix;
        p.textLine2 = "Current File: " + qv::FileName(f);
        p.value = i;
        p.timeRemaining = GetTimeRemainingText(n - 1, i, start, NowTicks());
        Ui().ProgressUpdate(p);
        Ui().ProcessEvents();
        bool held = false;
        auto kind = ParseOneFile(f, toRead, true, held);
        if (held) deferred.push_back(f);
        if (kind && *kind == qv::app::kKindCallingEnvironment && !held) callingEnvironmentRead = true;
    }
    // Soft-client and collaboration-client logs take their tokens from the
    // calling-environment files, so they are read after every other file.
    for (size_t j = 0; j < deferred.size(); ++j) {
        const FileRef& f = deferred[j];
        p.textLine1 = "Processing deferred file " + std::to_string(j + 1) + " of " + std::to_string(n) + suffix;
        p.textLine2 = "Current File: " + qv::FileName(f);
        p.value = int64_t(j);
        p.timeRemaining = GetTimeRemainingText(n - 1, int64_t(j), start, NowTicks());
        Ui().ProgressUpdate(p);
        Ui().ProcessEvents();
        bool held = false;
        ParseOneFile(f, toRead, false, held);
    }
}

bool App::ParseFiles(const std::vector<FileRef>& files, bool clearFirst) {
    LoadGuard guard(*this);
    if (!guard.acquired) {
        LogDebug(qv::trace::DateTimeText() + " A load is already running; the new one was refused");
        return false;
    }
    const messagesToRead toRead = messagesToRead::All();
    std::vector<FileRef> deferred;
    bool callingEnvironmentRead = false;

    if (clearFirst) {
        if (msgList) msgList->ClearList();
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
        if (!iosGuidList) iosGuidList = std::make_shared<qv::OrderedMap<std::shared_ptr<CdrDataStruct>>>();
    }
    if (!msgList) {
        DebugMsgBox("Memory Allocation Error: msgList is missing in ParseFiles");
        return true;
    }

    const int64_t n = int64_t(files.size());
    ProgressScope progress(Ui());
    ProgressInfo p;
    p.textLine1 = "Opening file 1 of " + std::to_string(n);
    p.maximum = n;
    p.value = 1;
    p.timeRemaining = "Estimating Time Remaining...";
    const int64_t start = NowTicks();
    progress.Show(p);

    ReadFileSet(files, toRead, "", p, start, deferred, callingEnvironmentRead);

    p.textLine1 = "Sorting Messages by Timestamp...";
    p.textLine2.clear();
    p.value = int64_t(deferred.size());
    progress.Update(p);
    Ui().ProcessEvents();
    RunPassesAndSorts();
    p.textLine1 = "Finished";
    p.textLine2.clear();
    progress.Update(p);
    progress.Close();

    if (msgList->GetNumMessages() == 0 && !callingEnvironmentRead) {
        Ui().ShowMessage(kNoMessagesText);
        // The call list window must not keep showing calls of traces that
        // this load has just replaced.
        if (clearFirst) Guard(*this, "Hand-off", [&] { Sink().SetNewCallList(parseCallList); });
        return true;
    }
    HandOff();
    return true;
}

void App::DoFileOpenFolder() {
    if (loading_) {
        LogDebug(qv::trace::DateTimeText() + " A load is already running; Open Folder was refused");
        return;
    }
    auto options = Ui().AskFolderReadOptions();
    if (!options) return;
    LoadGuard guard(*this);
    if (!guard.acquired) return;
    ResetForFolderOpen();
    auto folder = Ui().ChooseFolder();
    if (!folder) return;
    RunFolderLoad(*options, *folder);
}

bool App::OpenFolder(const FolderReadOptions& options, const FileRef& folder) {
    LoadGuard guard(*this);
    if (!guard.acquired) {
        LogDebug(qv::trace::DateTimeText() + " A load is already running; Open Folder was refused");
        return false;
    }
    ResetForFolderOpen();
    RunFolderLoad(options, folder);
    return true;
}

void App::ResetForFolderOpen() {
    if (msgList) msgList->ClearList();
    msgList = std::make_shared<MessageList>();
    msgList->SetValueSets(ValueSets());
    ResetForClearFirstLoad();
}

void App::RunFolderLoad(const FolderReadOptions& options, const FileRef& folder) {
    messagesToRead toRead;
    toRead.sccp = options.readSCCP;
    toRead.q931 = options.readQ931;
    toRead.MGCP = options.readMGCP;
    toRead.MGCPBH = options.readMGCPBH;
    toRead.SIP = options.readSIP;
    toRead.H245 = options.readH245;
    const std::string folderName = qv::FileName(folder);

    std::vector<FileRef> files;
    Guard(*this, "Listing folder", [&] {
        files = GenerateFileListRecurse(folder, options.readFiles, options.searchSubfolders, 0);
    });
    const int64_t n = int64_t(files.size());
    bool callingEnvironmentRead = false;
    std::vector<FileRef> deferred;

    ProgressScope progress(Ui());
    ProgressInfo p;
    p.textLine1 = "Opening file 1 of " + std::to_string(n) + " from folder " + folderName;
    p.maximum = n;
    p.value = 1;
    p.timeRemaining = "Estimating Time Remaining...";
    const int64_t start = NowTicks();
    progress.Show(p);

    ReadFileSet(files, toRead, " from folder " + folderName, p, start, deferred, callingEnvironmentRead);

    p.textLine1 = "Sorting Messages by Timestamp...";
    p.textLine2.clear();
    p.value = n;
    progress.Update(p);
    Ui().ProcessEvents();
    RunPassesAndSorts();
    p.textLine1 = "Finished";
    progress.Update(p);
    progress.Close();

    if (msgList->GetNumMessages() == 0 && !callingEnvironmentRead) {
        Ui().ShowMessage("No known messages found in " + folderName +
                         ". Is this file from a supported platform and is the appropriate trace level enabled?");
        Guard(*this, "Hand-off", [&] { Sink().SetNewCallList(parseCallList); });
        return;
    }
    HandOff();
}
