// What one reader reading one file works with: where its messages, call
// records and correlations go, which protocols it decodes, the preference
// values and the year it reads times with, and its debug rows.
//
// A context owns everything it collects, so the files of one load can be read
// at the same time, each into a context of its own. The application merges
// the contexts in file order (see LoadRunner::MergeContext); a merge gives what
// one reading of all the files in a row would have given. Steps whose result
// depends on earlier files (pairing an MGCP response with its command,
// updating the call record of a Raviv-Guid seen before) are kept as a list
// and made at the merge.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/LoadText.h"
#include "base/OrderedMap.h"
#include "base/TaskScope.h"
#include "base/WorkerPool.h"
#include "model/ReadOrder.h"
#include "model/ValueSets.h"
#include "parsers/FileStamp.h"

namespace qv {
class Message;
class MessageList;
}  // namespace qv

namespace qv::cdr {
class CallList;
class CdrDataStruct;
}  // namespace qv::cdr

namespace qv::sip {
class SIPMessage;
}  // namespace qv::sip

namespace qv {
class MGCPMessage;
class H245PidIpPortMap;
class H245IpPortH225MessageMap;
class H225ConferenceIdToCallRefMap;
class SipAnalysisIdToCallIdMap;
class SipRavivGuidToCallIdMap;
class IosCorrelationIdToSipCallIdMap;
class IosTempCdrData;
class SipSessionMapData;
class IpAddrDescriptionMap;

// The preference values readers use, read once when the load starts.
struct ReadPreferences {
    std::string gmtHourOffset = "00";    // "GMTHourOffset"
    std::string gmtMinuteOffset = "00";  // "GMTMinuteOffset"
};

// The Q.931/H.225 frame a call-manager reader is assembling: the direction,
// protocol and gateway its header lines announced, and its frame text. Every
// file starts without one.
struct Q931FrameState {
    bool used = false;  // a call-manager reader started a frame state in this context
    bool inbound = false;
    std::string protocol;
    std::string gatewayAddress;
    std::string isdnData;
};

// One row of the context's debug log, or the place where the load's running
// line count is written (the count is known only when the contexts merge).
struct ContextRow {
    std::string text;
    bool linesProcessedRow = false;
};

// The SIP messages that make or update the call record of their Raviv-Guid,
// kept as the first and the last message of each GUID, in the order the
// GUIDs first appear. A record is made from its first message and every
// later one overwrites the same fields, so the messages in between change
// nothing: a capture of 700,000 messages leaves one or two per call. Making
// the records from the entries in order gives what every message in turn
// gives, also where a GUID has several entries.
class GuidCallMessages {
public:
    struct Entry {
        qv::MessageRef<sip::SIPMessage> first;
        qv::MessageRef<sip::SIPMessage> last;  // null while the GUID has one message
        // The From and To users the records take from the two messages, once
        // ReadRecordValues has read them (`read`): kept in the list's own
        // text from `usersAt` on (the first's From and To user, the last's To
        // user, of these sizes), not in the messages, whose other header
        // values nobody may ever ask for.
        uint32_t usersAt = 0;
        uint8_t fromSize = 0, toSize = 0, lastToSize = 0;
        bool read = false;
    };
    std::string_view FirstFromUser(const Entry& e) const { return Users(e, 0, e.fromSize); }
    std::string_view FirstToUser(const Entry& e) const { return Users(e, e.fromSize, e.toSize); }
    std::string_view LastToUser(const Entry& e) const { return Users(e, size_t(e.fromSize) + e.toSize, e.lastToSize); }
    // A message without a GUID is not taken.
    void Add(const qv::MessageRef<sip::SIPMessage>& message);
    // Adds `o`'s messages after this one's; `o` is left empty. A GUID may
    // then have more than one entry (still in message order).
    void AppendFrom(GuidCallMessages& o);
    const std::vector<Entry>& Entries() const { return entries_; }
    bool empty() const { return entries_.empty(); }
    // Has the messages read now the header values their call records take
    // later. Those are read from a message's text when first asked for;
    // asked for by the merge, on one thread, each text is cold and most are
    // packed by then. Called where the messages were made, on the thread
    // that made them, they are read in parallel and in the order written.
    void ReadRecordValues();

private:
    std::string_view Users(const Entry& e, size_t from, size_t size) const {
        return std::string_view(users_).substr(size_t(e.usersAt) + from, size);
    }

    std::vector<Entry> entries_;
    std::string users_;  // the users read ahead, entry after entry
    // GUID -> its entry's position + 1. The key views the first message's
    // GUID text, which lives (unchanged) as long as the entry holds the
    // message. Flat, not a node per GUID: a capture part holds one per call,
    // and a node each would be as many small blocks to free when the part is
    // merged.
    qv::OrderedMap<size_t, std::string_view> slots_;
};

class LoadContext {
public:
    LoadContext();
    ~LoadContext();
    LoadContext(const LoadContext&) = delete;
    LoadContext& operator=(const LoadContext&) = delete;

    // ---- what the reader reads ----
    messagesToRead protocols = messagesToRead::All();
    ReadPreferences preferences;
    // Year for times that carry none (0: the clock's).
    int year = 0;
    // Tokens of the calling-environment files read before (key -> text); null when none.
    std::shared_ptr<const qv::OrderedMap<std::string>> callingEnvironment;
    // Size of the file when the load first looked at it: it is read up to
    // there and no further, and a file found shorter is named. UINT64_MAX
    // when not known (its size when a reader opens it counts then).
    uint64_t listedBytes = UINT64_MAX;
    // Which file it was then and how it began: a reader that reads it to its
    // end checks that it still is (not taken: each reader looks at the file
    // as it finds it when it opens it).
    FileStamp listedStamp;
    // Set when the file is recognised: it has bytes but no text (a
    // compressed file of nothing), and is as empty as a file of no bytes.
    bool holdsNoText = false;
    // The load's workers: a reader that reads a file in parts hands them
    // here (each part into a context of its own). Never null.
    WorkerPool* pool = &WorkerPool::Here();
    // Where the bytes read from the file are counted for the progress box
    // (null: nowhere); it outlives every task that reads the file.
    ReadMeter* readMeter = nullptr;

    // What the reader reads (the fields above) taken from `from`.
    void TakeSettingsOf(const LoadContext& from);
    // What the task that reads into this context runs with: the context's
    // year, its debug rows for the decoders', its table for the per-call
    // texts, and its texts packed as they are made (nothing reads them
    // before the context is handed over).
    TaskSettings Task();

    // ---- what the reader writes ----
    // The per-call texts (addresses, device names, Call-IDs) of the messages
    // read into this context; the reader fills it in a task run with
    // Task(). Never null.
    std::shared_ptr<qv::LoadTexts> texts;
    // The tables of the contexts appended to this one (their messages name
    // them); moved on whole at the next merge, never copied.
    std::vector<std::shared_ptr<qv::LoadTexts>> keptTexts;
    std::shared_ptr<MessageList> messages;
    std::shared_ptr<MessageList> h225Dumps;
    // For each dump, how many messages were listed before it: the value sets
    // take both lists' values in the order they were read (see qv::ReadOrder).
    std::vector<uint32_t> dumpPlaces;
    std::shared_ptr<cdr::CallList> calls;
    containsMessageType found;
    std::shared_ptr<H245PidIpPortMap> h245Pids;
    std::shared_ptr<H245IpPortH225MessageMap> h245Transports;
    std::shared_ptr<H225ConferenceIdToCallRefMap> h225ConferenceIds;
    std::shared_ptr<SipAnalysisIdToCallIdMap> sipAnalysisIds;
    std::shared_ptr<SipRavivGuidToCallIdMap> sipRavivGuids;
    std::shared_ptr<IosCorrelationIdToSipCallIdMap> gatewayCorrelationIds;
    std::shared_ptr<IosTempCdrData> gatewayCallRecords;
    std::shared_ptr<SipSessionMapData> sipSessions;
    std::shared_ptr<IpAddrDescriptionMap> deviceAliases;
    // Calling-environment tokens this file defines (key -> text).
    qv::OrderedMap<std::string> newCallingEnvironment;
    // Lines of the file taken so far.
    int64_t linesProcessed = 0;
    Q931FrameState q931;

    // Made at the merge, in this order (the MGCP messages are paired from `messages`).
    GuidCallMessages guidCallMessages;
    // The messages and dumps in the order they were read, noted by
    // NoteReadOrder on the thread that read them, so that the merge only
    // moves the block. Not noted (false): the merge notes them itself.
    qv::ReadOrder readOrder;
    bool readOrderNoted = false;

    std::vector<ContextRow> rows;
    // Texts for the user (message boxes), in order.
    std::vector<std::string> userMessages;
    // Files this context could not read, or only in part: the file's path,
    // the note ("<name>: why") and whether memory ran out. The load shows
    // them together at its end. A note that did not end the file's reading
    // (it changed while it was read, a line was too long to keep whole)
    // leaves the rest of the file to be read, in ranges too.
    struct FileProblem {
        std::string path;
        std::string text;
        bool outOfMemory = false;
        bool endedReading = true;
    };
    std::vector<FileProblem> fileProblems;
    // Files whose line numbers start again (traces joined one after the
    // other), each read as runs of its own: the file's path, the file line
    // of the first place and how many places. Read all the same, so no
    // problem: the load names them at its end apart from the problems.
    struct LineNumberRestarts {
        std::string path;
        int64_t firstLine = 0;
        int64_t count = 0;
    };
    std::vector<LineNumberRestarts> lineNumberRestarts;
    // A range of a file read in ranges found the file ending (it got
    // shorter, a read failed) before its first line end: the entry the range
    // was cut before may begin there no more, and the range before it is
    // read on to the file's end instead, as a forward reading reads it.
    bool endedInFirstLine = false;

    // ---- registration ----
    // Appends to `messages` and sets the protocol's flag (none when null).
    void AddMessage(const qv::MessageRef<Message>& message, bool containsMessageType::*flag);
    // Appends an H.225 ASN.1 dump to `h225Dumps` (no flag).
    void AddH225Dump(const qv::MessageRef<Message>& dump);
    // Appends a call record to `calls`; null is ignored.
    void AddCall(std::shared_ptr<cdr::CdrDataStruct> call);
    // Keeps a SIP message whose Raviv-Guid makes or updates a gateway call record.
    void AddGuidCall(const qv::MessageRef<sip::SIPMessage>& message);
    // Writes what the message brings into the SIP maps: its Raviv-Guid and
    // analysis id with its Call-ID, its Session-ID UUIDs, and the remote-
    // control link. Every message built from the trace counts, also one that
    // is not listed later for want of a name.
    void NoteSipIdentifiers(const sip::SIPMessage& message);
    // `name` becomes the alias of `address`; nothing when either is empty.
    void SetDeviceAlias(std::string_view address, std::string_view name);

    // ---- debug log and user texts ----
    // Log and Tell are out of line: inlined where a reader passes a literal,
    // GCC 12 warns about the string's move copying past its short buffer
    // (a branch it cannot see is dead for a text of that length).
    void Log(std::string row);
    void LogLinesProcessed() { rows.push_back({std::string(), true}); }
    void Tell(std::string text);
    // `why` completes "<name of the file>: ".
    void NoteFileProblem(const std::string& path, std::string_view why, bool outOfMemory = false);
    // The file's line numbers start again at file line `fileLine`.
    void NoteLineNumbersRestart(const std::string& path, int64_t fileLine, int64_t count = 1);
    // A note on a file read to its end all the same (LineStream::Notices),
    // with its debug row.
    void NoteFileRead(const std::string& path, std::string_view what);
    void NoteFileRead(const std::string& path, const std::vector<std::string>& notices);
    // Whether a note of this context ended a file's reading.
    bool ReadingEnded() const;
    // Whether the reader gave anything a window shows: messages, H.225
    // dumps, call records or calling-environment tokens. The alias a trace's
    // heading names for its host is nothing to show on its own.
    bool GaveAnything() const;

    // Notes `messages` and `h225Dumps` in `readOrder`, once, when nothing
    // more is added to them: the reader's thread does it as its last step.
    // Never throws: what it cannot note, the merge notes.
    void NoteReadOrder();

    // ---- pieces of one file read apart ----
    // Takes over everything `other` collected, as if its reader had gone on
    // here after this context's own: messages, call records and lists in
    // order, maps merged after this one's, rows and notes after this one's,
    // its text tables (`other` gets a new, empty one). `other` is left empty or spent; what it reads (the
    // protocols, preferences, year) is not touched.
    void AppendFrom(LoadContext& other);
    // Every text table of the context (its own first), for a load's result;
    // the context gets a new, empty table.
    std::vector<std::shared_ptr<qv::LoadTexts>> TakeTexts();

private:
    void AddFileProblem(const std::string& path, std::string_view why, bool outOfMemory, bool endedReading);
};

}  // namespace qv
