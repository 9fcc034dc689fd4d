/*
 * Gathers what is read from files into one context: messages, calls, maps between identifiers, and
 * notes for the log and the user. A context takes its settings from another with TakeSettingsOf,
 * is filled through the Add, Note and Set methods, and is then joined to another by AppendFrom,
 * which puts the other's messages after its own. GuidCallMessages works beside it, keeping the
 * first and last message of a GUID and, once ReadRecordValues has run, their users packed into one
 * string. Nothing here takes a lock, so a context belongs to one thread at a time.
 */
#include "parsers/LoadContext.h"

#include "parsers/FileRef.h"

#include "base/Clock.h"
#include "base/TextSlice.h"

#include <algorithm>
#include <utility>

#include "cdr/CallList.h"
#include "cdr/record/CdrDataStruct.h"
#include "correlation/AddressMaps.h"
#include "correlation/SipIdentifierMaps.h"
#include "correlation/SipSessionMapData.h"
#include "correlation/H323Maps.h"
#include "decoders/mgcp/MGCPMessage.h"
#include "decoders/sip/SIPMessage.h"
#include "model/MessageList.h"

using qv::cdr::CallList;
using qv::cdr::CdrDataStruct;
using qv::sip::SIPMessage;

namespace qv {

// Creates every container up front, which is why the methods below use them without testing for
// null.
LoadContext::LoadContext()
    : texts(std::make_shared<qv::LoadTexts>()),
      messages(std::make_shared<MessageList>()),
      h225Dumps(std::make_shared<MessageList>()),
      calls(std::make_shared<CallList>()),
      h245Pids(std::make_shared<H245PidIpPortMap>()),
      h245Transports(std::make_shared<H245IpPortH225MessageMap>()),
      h225ConferenceIds(std::make_shared<H225ConferenceIdToCallRefMap>()),
      sipAnalysisIds(std::make_shared<SipAnalysisIdToCallIdMap>()),
      sipRavivGuids(std::make_shared<SipRavivGuidToCallIdMap>()),
      gatewayCorrelationIds(std::make_shared<IosCorrelationIdToSipCallIdMap>()),
      gatewayCallRecords(std::make_shared<IosTempCdrData>()),
      sipSessions(std::make_shared<SipSessionMapData>()),
      deviceAliases(std::make_shared<IpAddrDescriptionMap>()) {}

LoadContext::~LoadContext() = default;

// A null message is dropped before the flag is looked at, so `found` never reports a type on its
// account. `flag` picks the member of `found` to set; null sets none.
void LoadContext::AddMessage(const qv::MessageRef<Message>& message, bool containsMessageType::*flag) {
    if (!message) return;
    messages->AddMessage(message);
    if (flag) found.*flag = true;
}

void LoadContext::AddH225Dump(const qv::MessageRef<Message>& dump) {
    if (!dump) return;
    // The place is the number of messages added before the dump: with 3 messages so far it is 3,
    // so the dump belongs between the third and the fourth. Dumps in a row share a place.
    // dumpPlaces must stay in step with h225Dumps, one place per dump.
    dumpPlaces.push_back(uint32_t(messages->GetNumMessages()));
    h225Dumps->AddMessage(dump);
}

void LoadContext::AddCall(std::shared_ptr<CdrDataStruct> call) {
    if (call) calls->AddCall(std::move(call));
}

void GuidCallMessages::Add(const qv::MessageRef<SIPMessage>& message) {
    if (!message || message->RavivGuid.empty()) return;
    const std::string_view guid = message->RavivGuid.str();
    size_t& slot = slots_[guid];
    // A new GUID gets slot 0 from the map, so slots hold the entry's index plus one: the first
    // entry stores 1 and is found at entries_[0].
    if (slot == 0) {
        entries_.emplace_back().first = message;
        slot = entries_.size();
    } else {
        // Each later message replaces the one before, so those in between are not kept. A GUID
        // seen once leaves `last` null.
        entries_[slot - 1].last = message;
    }
}

void GuidCallMessages::ReadRecordValues() {
    // The texts are read in the order they were written, and no view of one
    // is kept: a few frames unpacked at a time do, where the thread would
    // otherwise hold a full set while every reading thread does the same.
    constexpr size_t kFramesKept = 8;
    std::string from, to, lastTo;
    for (Entry& e : entries_) {
        e.read = false;
        e.first->ReadUsers(&from, &to);
        // The string is reused from entry to entry; without this, an entry with no last message
        // would take over the user of the one before.
        lastTo.clear();
        if (e.last) e.last->ReadUsers(nullptr, &lastTo);
        qv::TextSlice::ReleaseViews(kFramesKept);
        // A user too long for its size byte is read from its message later.
        constexpr size_t kMaxSize = UINT8_MAX;
        // Sizes must fit a byte (255 does, 256 does not) and the end of the packed text must fit
        // 32 bits. Skipping comes before anything is appended, so `read` stays false and users_
        // holds no stray bytes.
        if (from.size() > kMaxSize || to.size() > kMaxSize || lastTo.size() > kMaxSize ||
            users_.size() + from.size() + to.size() + lastTo.size() > UINT32_MAX)
            continue;
        // The three users lie back to back from usersAt. With users_ 10 bytes long and sizes 4, 4
        // and 3, they start at 10, 14 and 18, and users_ grows to 21.
        e.usersAt = uint32_t(users_.size());
        e.fromSize = uint8_t(from.size());
        e.toSize = uint8_t(to.size());
        e.lastToSize = uint8_t(lastTo.size());
        users_ += from;
        users_ += to;
        users_ += lastTo;
        e.read = true;
    }
    qv::TextSlice::ReleaseViews();
}

void GuidCallMessages::AppendFrom(GuidCallMessages& o) {
    if (&o == this) return;
    // Joined without looking the GUIDs up again (the parts were read on
    // threads of their own; this runs on one): a GUID may now have an entry
    // in each part, which makes the same records, as the first and the last
    // message of every GUID are still there and in order. Messages added
    // from here on start entries of their own for the same reason.
    if (entries_.empty()) {
        // The offsets stay right without a shift, as the entries and the text they point into
        // change hands together.
        entries_.swap(o.entries_);
        users_.swap(o.users_);
    } else {
        const size_t was = entries_.size();
        // Both sizes are taken before anything is appended. The other part's offsets count from
        // the start of its own text: with 100 bytes here, its offset 12 becomes 112.
        const size_t shift = users_.size();
        entries_.insert(entries_.end(), std::make_move_iterator(o.entries_.begin()),
                        std::make_move_iterator(o.entries_.end()));
        users_ += o.users_;
        for (size_t i = was; i < entries_.size(); ++i) {
            Entry& e = entries_[i];
            if (!e.read) continue;
            if (shift + e.usersAt > UINT32_MAX) e.read = false;  // read from its messages later
            else e.usersAt = uint32_t(shift + e.usersAt);
        }
    }
    // Slot numbers count within one part's entries and mean nothing after the join. Code going
    // through entries_ must therefore not expect a GUID only once.
    slots_ = {};
    o.entries_.clear();
    o.users_.clear();
    o.slots_ = {};
}

void LoadContext::AddGuidCall(const qv::MessageRef<SIPMessage>& message) { guidCallMessages.Add(message); }

// The flags on the message decide which maps are filled. The analysis ID is looked at only for a
// message with a RavivGuid, and an empty one is left out so that unrelated calls do not meet under
// "".
void LoadContext::NoteSipIdentifiers(const SIPMessage& m) {
    const std::string_view callId = m.GetCallId();
    if (m.linksRemoteCc) sipSessions->AddSessionData(callId, m.GetRemoteCcCallId());
    if (m.hasRavivGuid) {
        sipRavivGuids->AssignCallIdToRavivGuid(m.RavivGuid, callId);
        const std::string analysisId = m.GetAnalysisCallId();
        if (!analysisId.empty()) sipAnalysisIds->AssignCallIdToAnalysisId(analysisId, callId);
    }
    if (m.hasSessionIds) sipSessions->AddSessionData(m.GetSessionIdLocal(), m.GetSessionIdRemote(), callId);
}

void LoadContext::SetDeviceAlias(std::string_view address, std::string_view name) {
    // An alias needs an address to hang on; an empty one would only collect
    // unrelated names under "".
    if (address.empty() || name.empty()) return;
    deviceAliases->SetDescriptionForIp(address, name);
}

// Copies what a load is given, not what it found: messages, notes and newCallingEnvironment stay
// behind.
void LoadContext::TakeSettingsOf(const LoadContext& from) {
    protocols = from.protocols;
    preferences = from.preferences;
    year = from.year;
    callingEnvironment = from.callingEnvironment;
    listedBytes = from.listedBytes;
    listedStamp = from.listedStamp;
    pool = from.pool;
    readMeter = from.readMeter;
}

TaskSettings LoadContext::Task() {
    TaskSettings s;
    s.year = year;
    // The callback holds a bare `this` and appends to `rows`, so the settings must not be used
    // after this context is gone, nor from several threads at once.
    s.decoderRows = [this](std::string row) { Log(std::move(row)); };
    s.texts = texts;
    s.packTexts = true;
    s.readMeter = readMeter;
    return s;
}

void LoadContext::Log(std::string row) { rows.push_back({std::move(row), false}); }

void LoadContext::Tell(std::string text) { userMessages.push_back(std::move(text)); }

// Marked as having ended the reading, which ReadingEnded reports; what NoteFileRead adds is kept
// in the same list without that mark.
void LoadContext::NoteFileProblem(const std::string& path, std::string_view why, bool outOfMemory) {
    AddFileProblem(path, why, outOfMemory, true);
}

void LoadContext::NoteFileRead(const std::string& path, std::string_view what) {
    Log(DateTimeText() + " Note on reading " + ShownFileName(FileRef(path)) + ": " + std::string(what));
    AddFileProblem(path, what, false, false);
}

void LoadContext::NoteFileRead(const std::string& path, const std::vector<std::string>& notices) {
    for (const std::string& what : notices) NoteFileRead(path, what);
}

void LoadContext::AddFileProblem(const std::string& path, std::string_view why, bool outOfMemory, bool ended) {
    std::string text = ShownFileName(FileRef(path)) + ": " + std::string(why);
    // A file recognised twice (held back for the calling environment) says it once.
    for (const auto& p : fileProblems)
        if (p.path == path && p.text == text) return;
    fileProblems.push_back({path, std::move(text), outOfMemory, ended});
}

bool LoadContext::GaveAnything() const {
    // Notes, problems and log rows do not count: a file that gave only these gave nothing.
    return messages->GetNumMessages() > 0 || h225Dumps->GetNumMessages() > 0 || calls->GetNumCalls() > 0 ||
           !newCallingEnvironment.Empty() || !guidCallMessages.empty();
}

bool LoadContext::ReadingEnded() const {
    for (const auto& p : fileProblems)
        if (p.endedReading) return true;
    return false;
}

void LoadContext::NoteLineNumbersRestart(const std::string& path, int64_t fileLine, int64_t count) {
    for (LineNumberRestarts& r : lineNumberRestarts) {
        if (r.path != path) continue;
        r.firstLine = std::min(r.firstLine, fileLine);
        r.count += count;
        return;
    }
    lineNumberRestarts.push_back({path, fileLine, count});
}

// Call it once all messages and dumps are in: after a success, further calls return at once and
// would not take in later ones.
void LoadContext::NoteReadOrder() {
    if (readOrderNoted) return;
    try {
        readOrder.AddFile(*messages, *h225Dumps, dumpPlaces);
        readOrderNoted = true;
    } catch (...) {
        // Out of memory: the merge notes the order itself, or fails there.
        readOrder = qv::ReadOrder();
    }
}

void LoadContext::AppendFrom(LoadContext& o) {
    if (&o == this) return;
    // An order noted before no longer covers the messages: the merge notes them.
    readOrder = qv::ReadOrder();
    readOrderNoted = false;
    o.readOrder = qv::ReadOrder();
    o.readOrderNoted = false;
    for (ContextRow& row : o.rows) rows.push_back(std::move(row));
    o.rows.clear();
    linesProcessed += o.linesProcessed;
    // The values of the context joined last win, but one that never used them does not overwrite
    // those here.
    if (o.q931.used) q931 = o.q931;
    for (std::string& text : o.userMessages) userMessages.push_back(std::move(text));
    o.userMessages.clear();
    for (const FileProblem& p : o.fileProblems) {
        bool known = false;
        for (const FileProblem& mine : fileProblems) known = known || (mine.path == p.path && mine.text == p.text);
        // Added directly, not through AddFileProblem, because the text already begins with the
        // file's name and would get it twice.
        if (!known) fileProblems.push_back(p);
    }
    for (const LineNumberRestarts& r : o.lineNumberRestarts) NoteLineNumbersRestart(r.path, r.firstLine, r.count);
    o.lineNumberRestarts.clear();

    // Must be counted before the messages are appended. With 100 messages here, a dump at place 3
    // in `o` moves to 103, still between the same two messages.
    const uint32_t before = uint32_t(messages->GetNumMessages());
    for (uint32_t place : o.dumpPlaces) dumpPlaces.push_back(before + place);
    o.dumpPlaces.clear();
    messages->AppendAll(*o.messages);
    h225Dumps->AppendAll(*o.h225Dumps);
    found.MergeFrom(o.found);
    // GetNextCall goes on from a position kept in the list, so it is set back to reach every call,
    // and again afterwards for the next reader.
    o.calls->ResetSearchPosition();
    while (auto call = o.calls->GetNextCall()) calls->AddCall(call);
    o.calls->ResetSearchPosition();
    guidCallMessages.AppendFrom(o.guidCallMessages);

    h245Pids->MergeFrom(*o.h245Pids);
    h245Transports->MergeFrom(*o.h245Transports);
    h225ConferenceIds->MergeFrom(*o.h225ConferenceIds);
    sipAnalysisIds->MergeFrom(*o.sipAnalysisIds);
    sipRavivGuids->MergeFrom(*o.sipRavivGuids);
    gatewayCorrelationIds->MergeFrom(*o.gatewayCorrelationIds);
    gatewayCallRecords->MergeFrom(*o.gatewayCallRecords);
    sipSessions->MergeLinksFrom(*o.sipSessions);
    deviceAliases->MergeFrom(*o.deviceAliases);
    for (const auto& [key, text] : o.newCallingEnvironment) newCallingEnvironment.Set(key, text);
    for (auto& t : o.TakeTexts()) keptTexts.push_back(std::move(t));
}

std::vector<std::shared_ptr<qv::LoadTexts>> LoadContext::TakeTexts() {
    std::vector<std::shared_ptr<qv::LoadTexts>> all;
    // Reserving first means the pushes below need no memory, so none can fail once `texts` has
    // been exchanged and lose what was taken.
    all.reserve(keptTexts.size() + 1);
    // The current texts come first, then those kept from joined contexts. A new object takes their
    // place, so `texts` is not null afterwards; settings handed out by Task before this still
    // refer to the old one.
    all.push_back(std::exchange(texts, std::make_shared<qv::LoadTexts>()));
    for (auto& t : keptTexts) all.push_back(std::move(t));
    keptTexts.clear();
    return all;
}

}  // namespace qv
