// The parse driver and the open-folder run: reset, recognise and parse each
// file, run the passes, sort, hand the results over.
//
// One file that fails (an exception from its reader, a file that cannot be
// read) costs only that file: a debug row is written and the load goes on.
// The progress window is closed on every path, and a second load cannot start
// while one runs (the event loop turns between files).
#include <chrono>
#include <functional>
#include <algorithm>
#include <exception>
#include <filesystem>
#include <utility>

#include "app/LoadRunner.h"

#include "app/LoadServices.h"
#include "app/LoadState.h"
#include "app/ShownResult.h"
#include "app/FileKinds.h"
#include "app/LoadSink.h"
#include "app/LoadSteps.h"
#include "app/ParserDispatch.h"
#include "app/Preferences.h"
#include "base/Clock.h"
#include "base/DecoderLog.h"
#include "base/HeapTuning.h"
#include "base/TextSlice.h"
#include "correlation/AddressMaps.h"
#include "parsers/LoadContext.h"
#include "parsers/gateway/IosGuidCallRecords.h"
#include "text/TraceFields.h"
#include "app/UiHost.h"
#include "app/passes/AddressCompletionPass.h"
#include "app/passes/GatewayCallsPass.h"
#include "app/passes/H225MatchPass.h"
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

using qv::cdr::CallList;
using qv::cdr::CdrDataStruct;
using qv::sip::SIPMessage;

namespace {

constexpr const char* kNoMessagesText =
    "No known messages found in files. Is this file from a supported platform and is the appropriate trace level "
    "enabled? If your trace files are in a ZIP file, be sure to extract the contents of the ZIP file.";

// Holds the load lock for the scope when it could be taken.
struct LockHolder {
    explicit LockHolder(qv::app::LoadServices& s) : services(s), acquired(s.TakeLoadLock()) {}
    ~LockHolder() {
        if (acquired) services.ReleaseLoadLock();
    }
    qv::app::LoadServices& services;
    bool acquired;
};

}  // namespace

namespace qv::app {

void LoadRunner::MergeContext(qv::LoadContext& c) {
    LoadState& s = state_;
    // The file's rows go to the waiting thread as one piece of work: a
    // folder of small files leaves a dozen rows a file. They are copied
    // here, and the copies are what the log keeps: kept as the worker made
    // them, they would stay for the program's life among the holes a file
    // leaves in that worker's heap; copied on the waiting thread, each was
    // freed there, on the worker's heap, while the worker allocated on it.
    std::vector<std::string> rows;
    std::string count;  // the lines counted, after the rows that count them
    rows.reserve(c.rows.size());
    for (const qv::ContextRow& row : c.rows) {
        if (!row.linesProcessedRow) {
            rows.push_back(row.text);
            continue;
        }
        count = "Lines Processed: " + std::to_string(s.linesProcessed + c.linesProcessed);
        rows.push_back(qv::DateTimeText() + " " + count);
    }
    std::function<void()> counted;
    if (!count.empty()) counted = [this, count] { services_.ResultSink().SetLinesProcessedText(count); };
    if (!rows.empty() || counted) services_.DebugRows(std::move(rows), std::move(counted));
    s.linesProcessed += c.linesProcessed;
    std::vector<std::shared_ptr<qv::LoadTexts>> texts = c.TakeTexts();
    for (auto& t : texts) {
        // Nothing is added any more: the index that found texts again goes
        // (the worker that read the file let go of it already, as a rule).
        t->Seal();
        s.loadTexts.push_back(t);
    }
    for (const std::string& text : c.userMessages)
        services_.PostToCaller([this, text] { services_.UserInterface().ShowMessage(text); });
    for (const auto& p : c.fileProblems) {
        if (p.outOfMemory) services_.NoteOutOfMemory();
        services_.AddFileNote(p.path, p.text);
    }
    for (const auto& r : c.lineNumberRestarts) services_.NoteLineNumbersRestart(r.path, r.firstLine, r.count);
    // Objects are made only when there is something to put in them.
    if (c.messages->GetNumMessages() > 0 && !s.msgList) s.msgList = std::make_shared<MessageList>();
    if (c.h225Dumps->GetNumMessages() > 0 && !s.h225msgList) s.EnsureLoadObjects();
    // Before the file's lists move on: the maps' jobs read them.
    MergeContextMaps(c, std::move(texts));
    if (c.messages->GetNumMessages() > 0) {
        if (holdLists_) heldMessages_.push_back(c.messages);
        else s.msgList->AppendAll(*c.messages);
    }
    if (c.h225Dumps->GetNumMessages() > 0) {
        if (holdLists_) heldDumps_.push_back(c.h225Dumps);
        else s.h225msgList->AppendAll(*c.h225Dumps);
    }
    const containsMessageType& f = c.found;
    if (f.containsH245Message || f.containsMGCPBHMessage || f.containsMGCPMessage || f.containsQ931Message ||
        f.containsSIPMessage || f.containsSkinnyMessage) {
        if (!s.messageTypesFound) s.messageTypesFound = std::make_shared<containsMessageType>();
        s.messageTypesFound->MergeFrom(f);
    }
    if (!c.guidCallMessages.empty()) {
        if (!s.iosGuidList) s.iosGuidList = std::make_shared<qv::gateway::GuidCallRecords>();
        s.iosGuidList->Reserve(s.iosGuidList->Size() + c.guidCallMessages.Entries().size());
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
            // Users read ahead where the messages were made; otherwise the messages read them now.
            const auto& calls = c.guidCallMessages;
            AddGuidCallRecord(*e.first, e.read, calls.FirstFromUser(e), calls.FirstToUser(e));
            // A later message of a GUID sets only the final called number: its
            // From user is not needed (nor read ahead).
            if (e.last) AddGuidCallRecord(*e.last, e.read, {}, calls.LastToUser(e));
        }
    }
    if (!c.newCallingEnvironment.Empty()) {
        // A new map: the shown result and the contexts of files still being
        // read hold the old one.
        auto tokens = s.callingEnvironment ? std::make_shared<qv::OrderedMap<std::string>>(*s.callingEnvironment)
                                         : std::make_shared<qv::OrderedMap<std::string>>();
        for (const auto& [key, text] : c.newCallingEnvironment) tokens->Set(key, text);
        s.callingEnvironment = std::move(tokens);
    }
}

namespace {
// The lanes of the files' merges. The pairing of MGCP messages has one of
// its own: on the rest's, that lane carried twice any other's work, and a
// folder's load waited for it after its last file was read.
enum Lane : size_t { kH245Processes, kH245Transports, kMgcp, kRest, kRelease, kLanes };

// A file of a few messages gives each lane a few microseconds of work: such
// jobs wait for others to run with them (see SerialLanes::Post).
bool LightFile(const qv::LoadContext& c) {
    constexpr int64_t kLightFileMessages = 100;
    const int64_t made = (c.messages ? c.messages->GetNumMessages() : 0) +
                         (c.h225Dumps ? c.h225Dumps->GetNumMessages() : 0) + (c.calls ? c.calls->GetNumCalls() : 0);
    return made <= kLightFileMessages;
}
}  // namespace

void LoadRunner::MergeContextMaps(qv::LoadContext& c, std::vector<std::shared_ptr<qv::LoadTexts>> texts) {
    LoadState& s = state_;
    // Each job joins one file's part into an object of the working state
    // that nothing else touches while the files are read; made here, on
    // this thread, the first time there is something to put in it. A job
    // holds what it joins from (it outlives the file's context), and lets
    // go of it where it runs.
    lastMergedLight_ = LightFile(c);
    auto post = [this, light = lastMergedLight_](Lane lane, std::function<void()> job) {
        if (lanes_) lanes_->Post(size_t(lane), std::move(job), light);
        else job();
    };
    auto into = [&](Lane lane, auto& target, const auto& from, auto merge) {
        using T = typename std::decay_t<decltype(target)>::element_type;
        if (!target) target = std::make_shared<T>();
        post(lane, [to = target.get(), from, merge] { (to->*merge)(*from); });
    };
    into(kH245Processes, s.h245pidToTransportMap, c.h245Pids, &H245PidIpPortMap::MergeFrom);
    into(kH245Transports, s.h245TransportToH225MessageMap, c.h245Transports, &H245IpPortH225MessageMap::MergeFrom);
    into(kH245Transports, s.h225ConfIdToCallRefMap, c.h225ConferenceIds, &H225ConferenceIdToCallRefMap::MergeFrom);
    into(kRest, s.sipAnalysisIdToCallId, c.sipAnalysisIds, &SipAnalysisIdToCallIdMap::MergeFrom);
    into(kRest, s.sipRavivGuidToCallId, c.sipRavivGuids, &SipRavivGuidToCallIdMap::MergeFrom);
    into(kRest, s.iosCorrelationIdToSipCallid, c.gatewayCorrelationIds, &IosCorrelationIdToSipCallIdMap::MergeFrom);
    into(kRest, s.tempIosCdrData, c.gatewayCallRecords, &IosTempCdrData::MergeFrom);
    into(kRest, s.sipSessionData, c.sipSessions, &SipSessionMapData::MergeLinksFrom);
    into(kRest, s.deviceAliasList, c.deviceAliases, &IpAddrDescriptionMap::MergeFrom);
    if (c.calls->GetNumCalls() > 0) {
        if (!s.parseCallList) s.parseCallList = std::make_shared<CallList>();
        post(kRest, [to = s.parseCallList.get(), from = c.calls] { to->AppendAll(*from); });
    }
    // Every MGCP message a reader makes is listed as it is made, so the
    // file's list holds them in reading order: the commands and responses are
    // paired from it, with no second list of them kept through the read.
    if (c.messages->MayHold(kMsgTypeMgcp)) {
        if (!s.pendingMGCPTransactions) s.pendingMGCPTransactions = std::make_shared<PendingTransactionList>();
        post(kMgcp, [to = s.pendingMGCPTransactions.get(), from = c.messages] {
            from->ForEachMessageOf({kMsgTypeMgcp}, [&](const MessagePtr& m) {
                if (qv::MessageAs<MGCPMessage>(m.get())) to->TrackMessage(qv::static_pointer_cast<MGCPMessage>(m));
            });
        });
    }
    // The value sets take the file's values after the load, in the order
    // they were read: the messages are noted in that order before the sort.
    // The tables their texts are in, and the lists they go to, are kept with them.
    auto order = std::make_shared<qv::ReadOrder>(std::move(c.readOrder));
    post(kRest, [&s, order, noted = c.readOrderNoted, messages = c.messages, dumps = c.h225Dumps,
                 places = c.dumpPlaces, texts = std::move(texts), list = s.msgList] {
        for (const auto& t : texts) s.readOrder.Keep(t);
        if (noted) s.readOrder.Append(std::move(*order));
        else s.readOrder.AddFile(*messages, *dumps, places);
        if (messages->GetNumMessages() > 0) s.readOrder.Keep(list);
    });
}

void LoadRunner::LetGoOfMerged(std::unique_ptr<qv::LoadContext> ctx) {
    // What is left of a file's context was made on the worker that read it:
    // freed here, each of a folder's thousands of small files held the merge
    // up on that worker's heap.
    // Its lists are not read here: the joins handed on may be emptying them.
    if (!lanes_ || !ctx) return;
    std::shared_ptr<qv::LoadContext> held(std::move(ctx));
    lanes_->Post(size_t(kRelease), [held] {}, lastMergedLight_);
}

void LoadRunner::BeginFileMerges() {
    holdLists_ = true;
    // One thread reads alone, and merges alone.
    if (Workers() > 1) lanes_ = std::make_unique<SerialLanes>(services_.Pool(), kLanes);
}

void LoadRunner::EndFileMerges() {
    holdLists_ = false;
    // The lanes first: the MGCP pairing and the read order walk the held lists.
    if (lanes_) {
        const std::vector<std::string> failures = lanes_->Finish();
        lanes_.reset();
        for (const std::string& what : failures) {
            const std::string step = "Merging a file";
            services_.DebugRow(qv::DateTimeText() + " " + step + " failed" + (what.empty() ? "" : ": " + what));
            services_.NoteFailedStep(step);
        }
    }
    struct Release {
        LoadRunner& r;
        ~Release() {
            r.heldMessages_.clear();
            r.heldDumps_.clear();
        }
    } release{*this};
    auto join = [this](MessageList* into, const std::vector<std::shared_ptr<MessageList>>& held, bool handBack) {
        if (!into || held.empty()) return;
        std::vector<MessageList*> parts;
        parts.reserve(held.size());
        for (const auto& list : held) parts.push_back(list.get());
        // The parts lie in the reading threads' heaps: their pages go back
        // as they are moved (not with large pages, see base/HeapTuning.h),
        // on the pool beside the join: with many reading threads' heaps to
        // walk, a hand-back takes longer than the join's steps between them.
        std::function<void()> hook;
        if (handBack && !qv::HeapInLargePages()) hook = [this] { HandBackFreedPagesBeside(); };
        into->AppendParts(parts, services_.Pool(), hook);
    };
    join(state_.msgList.get(), heldMessages_, true);
    // The dumps' parts free only their tables of entries, a few megabytes
    // at most: that goes back with the rest as the passes begin, where a
    // hand-back between their rounds (each walks every heap, 1-6 ms on a
    // big folder) would cost more time than it keeps out of the peak.
    join(state_.h225msgList.get(), heldDumps_, false);
}

void LoadRunner::AddGuidCallRecord(const SIPMessage& message, bool usersRead, std::string_view fromUser,
                                   std::string_view toUser) {
    // A record the call list shows is changed in a copy.
    if (shown_.Appending() && !message.RavivGuid.empty())
        if (auto* slot = state_.iosGuidList->Find(message.RavivGuid)) shown_.MakeCallWritable(*slot);
    if (usersRead) qv::gateway::AddIosGuidCallRecord(*state_.iosGuidList, message, fromUser, toUser);
    else qv::gateway::AddIosGuidCallRecord(*state_.iosGuidList, message);
}

void LoadRunner::RunPassesAndSorts() {
    LoadState& s = state_;
    // Texts the passes make (joined H.225 data) are read by the windows only after the hand-off.
    qv::TextPackingScope packTexts;
    // What the readers freed (line windows, pending lines, the parts' tables
    // merged away) stays with the heaps of their threads, which the passes
    // here do not allocate from: handed back to the system now, it is out of
    // the peak (30 MB of a 500 MB trace's, 60 MB of a 1.6 GB folder's, for a
    // few milliseconds). Not with large pages: each piece lies inside one
    // among live messages, handing it back splits that page, and on virtual
    // machines the first touch of every 4 KB page of it afterwards costs as
    // much as a fresh page, which the sort and the passes then paid for
    // nearly every message (about half a second on a 500 MB trace).
    // On the pool, beside the passes: the walk over many reading threads'
    // heaps would otherwise stand alone in the load's time.
    if (!qv::HeapInLargePages()) HandBackFreedPagesBeside();
    Guard(services_, "Pairing H.225 messages", [&] {
        qv::passes::MatchH225Messages(s.msgList.get(), s.h225msgList.get(), s.h245TransportToH225MessageMap.get(),
                                      s.h225ConfIdToCallRefMap.get(),
                                      [this](const Message* m) { return shown_.IsShownMessage(m); },
                                      services_.Pool());
    });
    Guard(services_, "Listing gateway calls", [&] {
        const qv::passes::GatewayCallMaps maps{
            .calls = s.parseCallList.get(),
            .guidRecords = s.iosGuidList.get(),
            .correlationIds = s.iosCorrelationIdToSipCallid.get(),
            .legRecords = s.tempIosCdrData.get(),
            .analysisIds = s.sipAnalysisIdToCallId.get(),
        };
        qv::passes::FindIosCalls(maps, s.callListRun,
                                 [this](std::shared_ptr<CdrDataStruct>& slot) { shown_.MakeCallWritable(slot); });
    });
    Guard(services_, "Placing changed call records", [&] { shown_.PlaceCopiedCalls(); });
    Guard(services_, "Grouping SIP sessions", [&] {
        if (s.sipSessionData) s.sipSessionData->CorrelateSessionData();
    });
    const bool withTimezone =
        PreferencesModule::Preferences ? PreferencesModule::Preferences->GetBool("SortWithTimezone", true) : true;
    auto sortDumps = [&] {
        if (s.h225msgList) s.h225msgList->SortByTimestamp(withTimezone, services_.Pool());
    };
    auto sortCalls = [&] {
        if (s.parseCallList) s.parseCallList->SortByTimestamp();
    };
    // The three lists are independent: on several workers the dumps and the
    // calls are sorted in a task of their own while the messages are. What
    // fails there is told on this thread, under its own step, once both are
    // done.
    if (Workers() < 2) {
        Guard(services_, "Sorting messages", [&] {
            if (s.msgList) s.msgList->SortByTimestamp(withTimezone, services_.Pool());
        });
        Guard(services_, "Sorting H.225 dumps", sortDumps);
        Guard(services_, "Sorting calls", sortCalls);
        return;
    }
    std::exception_ptr dumpsFailed, callsFailed;
    {
        qv::TaskGroup beside(services_.Pool());
        beside.Post(qv::TaskSettings::Shared(), [&] {
            try {
                sortDumps();
            } catch (...) {
                dumpsFailed = std::current_exception();
            }
            try {
                sortCalls();
            } catch (...) {
                callsFailed = std::current_exception();
            }
        });
        Guard(services_, "Sorting messages", [&] {
            if (s.msgList) s.msgList->SortByTimestamp(withTimezone, services_.Pool());
        });
        beside.Wait();
    }
    Guard(services_, "Sorting H.225 dumps", [&] {
        if (dumpsFailed) std::rethrow_exception(dumpsFailed);
    });
    Guard(services_, "Sorting calls", [&] {
        if (callsFailed) std::rethrow_exception(callsFailed);
    });
}

void LoadRunner::CompleteLoadAddresses() {
    LoadState& s = state_;
    if (!s.msgList) return;
    if (!s.deviceAliasList) s.deviceAliasList = std::make_shared<IpAddrDescriptionMap>();
    // The connection maps stay empty: the pass keeps its own table of the
    // connections, gone when it ends, so a big trace's handles are not held
    // through the hand-off, whose lists then reuse that memory instead of
    // touching fresh pages.
    qv::passes::CompleteAddresses(
        s.msgList.get(), s.deviceAliasList.get(), s.h245pidToTransportMap.get(), s.h245TransportToH225MessageMap.get(),
        [this](const Message* m) { return shown_.IsShownMessage(m); },
        // The value sets are given the addresses as read.
        [this](qv::passes::AddressNotes& notes) {
            state_.readOrder.NoteAddressesBefore(notes, {kMsgTypeSccp, kMsgTypeH245});
        },
        services_.Pool());
}

std::shared_ptr<const LoadResult> LoadRunner::FinishResult() {
    Guard(services_, "Completing addresses", [&] { CompleteLoadAddresses(); });
    std::shared_ptr<const LoadResult> result;
    Guard(services_, "Hand-off", [&] { result = shown_.BuildFromWorking(); });
    // Nothing of the shown result is changed any more.
    shown_.EndAppend();
    // What the passes and the hand-off freed goes back too, beside the
    // windows and the filter's value sets taking their share.
    if (!qv::HeapInLargePages()) HandBackFreedPagesBeside();
    return result;
}

void LoadRunner::HandBackFreedPagesBeside() {
    if (handBackWaiting_->exchange(true)) return;
    try {
        services_.Pool().Post([waiting = handBackWaiting_] {
            // Cleared first: what is freed while this runs asks for a round of its own.
            waiting->store(false);
            qv::ReturnFreedHeapPagesNow();
        });
    } catch (...) {
        // No room to post it: the pages stay with the heap, as they would without asking.
        handBackWaiting_->store(false);
    }
}

bool LoadRunner::ParseInput(const LoadInput& input, bool clearFirst) {
    Run run;
    run.input = input;
    return StartLoad(std::move(run), clearFirst);
}

bool LoadRunner::ParseGiven(const std::vector<FileRef>& paths, bool clearFirst) {
    // The folders among the paths, each once, as the box names them while
    // they are walked.
    std::vector<FileRef> folders;
    std::vector<FileIdentity> seen;
    for (const FileRef& p : paths) {
        std::error_code ec;
        if (!std::filesystem::is_directory(p, ec)) continue;
        FileIdentity id = IdentityOf(p);
        if (std::find(seen.begin(), seen.end(), id) != seen.end()) continue;
        seen.push_back(std::move(id));
        folders.push_back(p);
    }
    Run run;
    // Files alone are looked at here, as the load has always done; a folder
    // may hold tens of thousands, and its walk must not hold up the thread
    // that answers the user (a drop meanwhile is told why it is not read).
    if (folders.empty()) {
        run.input.files = paths;
        return StartLoad(std::move(run), clearFirst);
    }
    run.list = [this, paths](LoadInput& input) {
        input = ExpandGivenPaths(paths, [this](const FileRef& folder) {
            return folderFiles_ ? folderFiles_(folder, "All Files", true) : std::vector<FileRef>{};
        });
    };
    run.listing = "Looking for files in " + (folders.size() == 1 ? qv::ShownFileName(folders.front())
                                                                : std::to_string(folders.size()) + " folders");
    return StartLoad(std::move(run), clearFirst);
}

bool LoadRunner::StartLoad(Run run, bool clearFirst) {
    LockHolder guard(services_);
    if (!guard.acquired) {
        services_.DebugRow(qv::DateTimeText() + " A load is already running; the new one was refused");
        return false;
    }
    if (clearFirst) {
        services_.ResultSink().SetLoadButtonsEnabled(false);
        shown_.BeginReplacing(true);
    } else if (!state_.msgList) {
        // With no messages shown (nothing loaded yet, or only call records
        // imported) an append still reads its files: they join an empty
        // list, and the calls shown stay.
        state_.msgList = std::make_shared<MessageList>();
    }
    run.toRead = messagesToRead::All();
    run.noMessagesText = kNoMessagesText;
    run.replacedCalls = clearFirst;
    run.buttonsOffFirst = clearFirst;
    run.append = !clearFirst;
    RunLoad(run);
    return true;
}

bool LoadRunner::ReadFolder(const FolderReadOptions& options, const FileRef& folder) {
    LockHolder guard(services_);
    if (!guard.acquired) {
        services_.DebugRow(qv::DateTimeText() + " A load is already running; Open Folder was refused");
        return false;
    }
    shown_.BeginReplacing(false);
    RunFolderLoad(options, folder);
    return true;
}

void LoadRunner::RunFolderLoad(const FolderReadOptions& options, const FileRef& folder) {
    Run run;
    run.toRead.sccp = options.readSCCP;
    run.toRead.q931 = options.readQ931;
    run.toRead.MGCP = options.readMGCP;
    run.toRead.MGCPBH = options.readMGCPBH;
    run.toRead.SIP = options.readSIP;
    run.toRead.H245 = options.readH245;
    const std::string folderName = qv::ShownFileName(folder);
    // Walked on the load's own thread: a folder of tens of thousands of
    // files takes seconds, and the user is answered meanwhile.
    run.list = [this, options, folder](LoadInput& input) {
        if (folderFiles_) input.files = folderFiles_(folder, options.readFiles, options.searchSubfolders);
        input.named.assign(input.files.size(), false);  // found by the walk, not named
        input.folders = {folder};
        input.foundIn.assign(input.files.size(), 0);
    };
    run.listing = "Looking for files in " + folderName;
    run.suffix = " from folder " + folderName;
    run.noMessagesText = "No known messages found in " + folderName +
                         ". Is this file from a supported platform and is the appropriate trace level enabled?";
    run.replacedCalls = true;
    RunLoad(run);
}

}  // namespace qv::app
