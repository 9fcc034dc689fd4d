/*
 * Keeps one call record's columns as small cells in a single heap block and answers reads from
 * whichever source holds the column. A read tries the column's own cell first, then a
 * whole-seconds cell for the time columns, then the field at the column's position in the kept raw
 * line. Writes go to the cell store, which overwrites a text of equal length in place and
 * otherwise marks the old cell dead and appends a new one. Positions come from a fixed name table,
 * searched through a sorted copy. Views into the block hold until the next write, since growth can
 * move it.
 */
#include "cdr/CdrDataStruct.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <utility>

#include "cdr/CdrParsers.h"
#include "text/Text.h"

namespace {

// The call manager's column order, position 0 first.
constexpr const char* kColumnNames[CdrDataStruct::kColumnCount] = {
    "cdrRecordType",
    "globalCallID_callManagerId",
    "globalCallID_callId",
    "origLegCallIdentifier",
    "dateTimeOrigination",
    "origNodeId",
    "origSpan",
    "origIpAddr",
    "callingPartyNumber",
    "callingPartyUnicodeLoginUserID",
    "origCause_location",  // 10
    "origCause_value",
    "origPrecedenceLevel",
    "origMediaTransportAddress_IP",
    "origMediaTransportAddress_Port",
    "origMediaCap_payloadCapability",
    "origMediaCap_maxFramesPerPacket",
    "origMediaCap_g723BitRate",
    "origVideoCap_Codec",
    "origVideoCap_Bandwidth",
    "origVideoCap_Resolution",  // 20
    "origVideoTransportAddress_IP",
    "origVideoTransportAddress_Port",
    "origRSVPAudioStat",
    "origRSVPVideoStat",
    "destLegCallIdentifier",
    "destNodeId",
    "destSpan",
    "destIpAddr",
    "originalCalledPartyNumber",
    "finalCalledPartyNumber",  // 30
    "finalCalledPartyUnicodeLoginUserID",
    "destCause_location",
    "destCause_value",
    "destPrecedenceLevel",
    "destMediaTransportAddress_IP",
    "destMediaTransportAddress_Port",
    "destMediaCap_payloadCapability",
    "destMediaCap_maxFramesPerPacket",
    "destMediaCap_g723BitRate",
    "destVideoCap_Codec",  // 40
    "destVideoCap_Bandwidth",
    "destVideoCap_Resolution",
    "destVideoTransportAddress_IP",
    "destVideoTransportAddress_Port",
    "destRSVPAudioStat",
    "destRSVPVideoStat",
    "dateTimeConnect",
    "dateTimeDisconnect",
    "lastRedirectDn",
    "pkid",  // 50
    "originalCalledPartyNumberPartition",
    "callingPartyNumberPartition",
    "finalCalledPartyNumberPartition",
    "lastRedirectDnPartition",
    "duration",
    "origDeviceName",
    "destDeviceName",
    "origCallTerminationOnBehalfOf",
    "destCallTerminationOnBehalfOf",
    "origCalledPartyRedirectOnBehalfOf",  // 60
    "lastRedirectRedirectOnBehalfOf",
    "origCalledPartyRedirectReason",
    "lastRedirectRedirectReason",
    "destConversationId",
    "globalCallId_ClusterID",
    "joinOnBehalfOf",
    "comment",
    "authCodeDescription",
    "authorizationLevel",
    "clientMatterCode",  // 70
    "origDTMFMethod",
    "destDTMFMethod",
    "callSecuredStatus",
    "origConversationId",
    "origMediaCap_Bandwidth",
    "destMediaCap_Bandwidth",
    "authorizationCodeValue",
    "outpulsedCallingPartyNumber",
    "outpulsedCalledPartyNumber",
    "origIpv4v6Addr",  // 80
    "destIpv4v6Addr",
    "origVideoCap_Codec_Channel2",
    "origVideoCap_Bandwidth_Channel2",
    "origVideoCap_Resolution_Channel2",
    "origVideoTransportAddress_IP_Channel2",
    "origVideoTransportAddress_Port_Channel2",
    "origVideoChannel_Role_Channel2",
    "destVideoCap_Codec_Channel2",
    "destVideoCap_Bandwidth_Channel2",
    "destVideoCap_Resolution_Channel2",  // 90
    "destVideoTransportAddress_IP_Channel2",
    "destVideoTransportAddress_Port_Channel2",
    "destVideoChannel_Role_Channel2",
    "IncomingProtocolID",
    "IncomingProtocolCallRef",
    "OutgoingProtocolID",
    "OutgoingProtocolCallRef",
    "currentRoutingReason",
    "origRoutingReason",
    "lastRedirectingRoutingReason",  // 100
    "huntPilotPartition",
    "huntPilotDN",
    "calledPartyPatternUsage",
    "IncomingICID",
    "IncomingOrigIOI",
    "IncomingTermIOI",
    "OutgoingICID",
    "OutgoingOrigIOI",
    "OutgoingTermIOI",
    "outpulsedOriginalCalledPartyNumber",  // 110
    "outpulsedLastRedirectingNumber",
    "wasCallQueued",
    "totalWaitTimeInQueue",
    "callingPartyNumber_uri",
    "originalCalledPartyNumber_uri",
    "finalCalledPartyNumber_uri",
    "lastRedirectDn_uri",
    "mobileCallingPartyNumber",
    "finalMobileCalledPartyNumber",
    "origMobileDeviceName",  // 120
    "destMobileDeviceName",
    "origMobileCallDuration",
    "destMobileCallDuration",
    "mobileCallType",
    "originalCalledPartyPattern",
    "finalCalledPartyPattern",
    "lastRedirectingPartyPattern",
    "huntPilotPattern",
    "origDeviceType",
    "destDeviceType",  // 130
    "origDeviceSessionID",
    "destDeviceSessionID",
};

std::shared_ptr<const CdrDataStruct::ColumnTable> BuildColumnTable() {
    auto table = std::make_shared<CdrDataStruct::ColumnTable>();
    const std::string prefix = "kCdr_";
    for (int64_t pos = 0; pos < CdrDataStruct::kColumnCount; ++pos)
        table->positions.Set(prefix + kColumnNames[pos], pos);
    // Columns 104 to 109 are also written with a small first letter by some releases.
    for (int64_t pos = 104; pos <= 109; ++pos) {
        // Lookups compare case, so the second spelling needs a key of its own: position 104
        // answers to both kCdr_IncomingICID and kCdr_incomingICID.
        std::string name = kColumnNames[pos];
        name[0] = qv::text::AsciiLower(name[0]);
        table->positions.Set(prefix + name, pos);
    }
    return table;
}

}  // namespace

// The virtual call runs this class's own version here, even while a derived object is being built.
CdrDataStruct::CdrDataStruct() { GenerateFieldDictionary("8.0"); }

CdrDataStruct::CdrDataStruct(std::string_view line, std::string_view dateText, bool isSdl, std::string_view version) {
    // The table pointer comes first: until it is set, GetCdrField answers kNoColumn for every key.
    GenerateFieldDictionary(version);
    ProcessCdrData(line, dateText, isSdl);
}

std::shared_ptr<CdrDataStruct> CdrDataStruct::FromTraceLine(std::string_view line, std::string_view dateText,
                                                            bool isSdl, std::string_view version) {
    auto record = std::make_shared<CdrDataStruct>(line, dateText, isSdl, version);
    // The test needs the parsed record, because the raw text is known only after the constructor
    // has run the parser. Text of blanks alone counts as no record.
    if (qv::text::Trim(record->RawText()).empty()) return nullptr;
    return record;
}

// Unlike FromTraceLine, this returns a record even for a blank line, so callers must judge
// emptiness themselves.
std::shared_ptr<CdrDataStruct> CdrDataStruct::FromCdrFileLine(std::string_view line) {
    auto record = std::make_shared<CdrDataStruct>();
    record->ProcessRawCdrData(line);
    return record;
}

uint32_t CdrDataStruct::NewListingRun() {
    static std::atomic<uint32_t> last{0};
    // fetch_add returns the value before the addition, hence the + 1. Relaxed order is enough
    // because only the number's uniqueness matters, not the order of other memory.
    uint32_t run = last.fetch_add(1, std::memory_order_relaxed) + 1;
    // When the counter wraps from 0xFFFFFFFF the sum is 0, which means "not listed" in
    // listedInRun, so the next number, 1, is taken instead.
    if (run == 0) run = last.fetch_add(1, std::memory_order_relaxed) + 1;
    return run;
}

void CdrDataStruct::GenerateFieldDictionary(std::string_view) {
    // The table never varies, so every record shares one.
    static const std::shared_ptr<const ColumnTable> kTable = BuildColumnTable();
    // The record only borrows this pointer; the static shared pointer above keeps the table alive.
    cdrFieldValues = kTable.get();
}

namespace {

// Every key of the column table, sorted, for a lookup without a hash or an
// allocation.
struct SortedKeys {
    std::vector<std::pair<std::string, int64_t>> entries;
    SortedKeys() {
        // This is a second table from the same builder, not the one records point to. A change to
        // the keys belongs in BuildColumnTable, where both pick it up.
        static const std::shared_ptr<const CdrDataStruct::ColumnTable> table = BuildColumnTable();
        for (const auto& [key, pos] : table->positions) entries.emplace_back(key, pos);
        std::sort(entries.begin(), entries.end());
    }
};

const SortedKeys& TheSortedKeys() {
    static const SortedKeys keys;
    return keys;
}

}  // namespace

// The record's table pointer serves only as an on/off switch here: the answer comes from the
// sorted keys, so pointing a record at another table would not change it.
int64_t CdrDataStruct::GetCdrField(std::string_view key) const {
    if (!cdrFieldValues) return kNoColumn;
    const auto& entries = TheSortedKeys().entries;
    auto it = std::lower_bound(entries.begin(), entries.end(), key,
                               [](const auto& e, std::string_view k) { return std::string_view(e.first) < k; });
    // lower_bound stops at the first key not less than the one sought, so a missing key lands on a
    // neighbour or the end; the equality test tells the two apart.
    return it != entries.end() && it->first == key ? it->second : kNoColumn;
}

// Resolves the parsed columns' names once, through a throwaway record, so that Text can go from a
// Column to its line position by index. A derived class's GetCdrField has no say in it.
const std::array<int64_t, CdrDataStruct::kParsedColumnCount>& CdrDataStruct::ParsedColumnPositions() {
    static const std::array<int64_t, kParsedColumnCount> positions = [] {
        std::array<int64_t, kParsedColumnCount> p{};
        CdrDataStruct probe;
        for (const ColumnProperty& row : ColumnProperties()) p[size_t(row.column)] = probe.GetCdrField(row.key);
        return p;
    }();
    return positions;
}

namespace {

constexpr uint8_t kDeadCell = 0xFF;
// Values of the length byte that are not lengths. A text of 253 bytes is the longest short one and
// takes 255 bytes with its id and length; one of 254 bytes needs four more for its length and
// takes 260.
constexpr uint8_t kLongText = 0xFF;
constexpr uint8_t kStretch = 0xFE;
// Texts this long or longer take the long form, so no short length reads as a mark
// (CellBytes counts the same).
constexpr size_t kLongFrom = kStretch;

}  // namespace

CdrDataStruct::Cells::Cells(const Cells& o) {
    if (!o.block_) return;
    // Dead cells come along: stretches name offsets in the block.
    const size_t bytes = sizeof(Header) + o.block_->size;
    block_ = static_cast<Header*>(std::malloc(bytes));
    if (!block_) throw std::bad_alloc();
    std::memcpy(static_cast<void*>(block_), o.block_, bytes);
    // The copy has no slack, so its first appended cell reallocates.
    block_->capacity = o.block_->size;
}

CdrDataStruct::Cells& CdrDataStruct::Cells::operator=(const Cells& o) {
    // The copy is made in full before the old block is freed, so a failed allocation leaves this
    // object unchanged.
    if (this != &o) *this = Cells(o);
    return *this;
}

CdrDataStruct::Cells& CdrDataStruct::Cells::operator=(Cells&& o) noexcept {
    // Without this test a self-move would free the block and then keep the pointer to it.
    if (this != &o) {
        std::free(block_);
        block_ = std::exchange(o.block_, nullptr);
    }
    return *this;
}

CdrDataStruct::Cells::~Cells() { std::free(block_); }

// Steps from cell to cell by their lengths, since there is no index. Offsets count from the first
// byte after the header. Dead cells are passed to f too, with id 0xFF, because their bytes still
// have to be stepped over. A cell with id 3 and text "1000" at offset 0 gives text 2, length 4 and
// next 6.
template <class F>
bool CdrDataStruct::Cells::Walk(F f) const {
    static_assert(kTextColumnCount <= kSecondsCell, "a column number must not read as one of the record's own cells");
    static_assert(kStampCell < kDeadCell, "a cell id must not read as a dead cell");
    if (!block_) return false;
    const auto* bytes = reinterpret_cast<const uint8_t*>(block_ + 1);
    const size_t size = block_->size;
    for (size_t at = 0; at < size;) {
        const uint8_t id = bytes[at];
        size_t length = bytes[at + 1];
        size_t text = at + 2;
        size_t next = 0;
        bool stretch = false;
        if (length == kLongText) {
            uint32_t longLength;
            // Copied out bytewise because cells are packed and the number may sit at an unaligned
            // address.
            std::memcpy(&longLength, bytes + text, sizeof longLength);
            length = longLength;
            text += sizeof longLength;
            next = text + length;
        } else if (length == kStretch) {
            uint32_t where[2];
            std::memcpy(where, bytes + text, sizeof where);
            // The next cell follows the two numbers, not the text they name, so this is computed
            // before text is redirected to the stretch's place in the block.
            next = text + sizeof where;
            text = where[0];
            length = where[1];
            stretch = true;
        } else {
            next = text + length;
        }
        if (f(id, at, text, length, stretch)) return true;
        at = next;
    }
    return false;
}

// Returns a view into the block, which a later reallocation leaves dangling. A miss leaves found
// as it was. The first match is the answer, so an id must not have two live cells; Set and Replace
// keep to that by killing the old cell before appending.
bool CdrDataStruct::Cells::Find(uint8_t id, std::string_view& found) const {
    if (!block_) return false;
    const char* bytes = reinterpret_cast<const char*>(block_ + 1);
    return Walk([&](uint8_t c, size_t, size_t text, size_t length, bool) {
        if (c != id) return false;
        found = std::string_view(bytes + text, length);
        return true;
    });
}

// Over "1000", the value "2000" is written in place, while "10001" kills the old cell and appends
// one of 7 bytes. The value must not view this block, because Append may move it.
void CdrDataStruct::Cells::Set(uint8_t id, std::string_view value) {
    if (!block_) {
        Append(id, value);
        return;
    }
    char* bytes = reinterpret_cast<char*>(block_ + 1);
    size_t cell = 0, text = 0, length = 0;
    bool stretch = false;
    const bool present = Walk([&](uint8_t c, size_t at, size_t t, size_t n, bool named) {
        if (c != id) return false;
        cell = at, text = t, length = n, stretch = named;
        return true;
    });
    // A stretch's bytes belong to another cell: it is never written through.
    if (present && !stretch && length == value.size()) {
        if (!value.empty()) std::memcpy(bytes + text, value.data(), value.size());
        return;
    }
    // Marked before Append, which may reallocate and leave bytes pointing at the old block. Only
    // the id changes; the length stays so that Walk can still step over the cell.
    if (present) bytes[cell] = char(kDeadCell);
    Append(id, value);
}

// The old text's bytes stay in the dead cell, so stretches that name them by offset keep reading
// the same.
void CdrDataStruct::Cells::Replace(uint8_t id, std::string_view value) {
    if (block_) {
        char* bytes = reinterpret_cast<char*>(block_ + 1);
        Walk([&](uint8_t c, size_t at, size_t, size_t, bool) {
            if (c != id) return false;
            bytes[at] = char(kDeadCell);
            return true;
        });
    }
    Append(id, value);
}

void CdrDataStruct::Cells::Reserve(size_t room) {
    if (room == 0) return;
    const size_t used = block_ ? block_->size : 0;
    const size_t capacity = block_ ? block_->capacity : 0;
    // With 100 bytes used of 120, a room of 50 gives a capacity of exactly 150. A request that the
    // 32-bit sizes cannot hold is skipped without an error; Grow throws if the cells do reach that
    // limit.
    if ((!block_ || used + room > capacity) && room <= UINT32_MAX - 64 && used + room <= UINT32_MAX) {
        auto* more = static_cast<Header*>(std::realloc(static_cast<void*>(block_), sizeof(Header) + used + room));
        if (!more) throw std::bad_alloc();
        // realloc of a null pointer acts as malloc and leaves the header unset, so the size must
        // be zeroed before anything reads it.
        if (!block_) more->size = 0;
        block_ = more;
        block_->capacity = uint32_t(used + room);
    }
}

void CdrDataStruct::Cells::Grow(size_t cellBytes) {
    const size_t used = block_ ? block_->size : 0;
    const size_t capacity = block_ ? block_->capacity : 0;
    if (block_ && used + cellBytes <= capacity) return;
    // Half as much again each time: a record grows column by column.
    size_t grown = std::max<size_t>({used + cellBytes, capacity + capacity / 2, 40});
    // When only the extra half passes the 32-bit limit, the exact need is tried before giving up.
    if (grown > UINT32_MAX) grown = used + cellBytes;
    if (grown > UINT32_MAX) throw std::length_error("call record too long");
    // The result goes into its own pointer because a failed realloc leaves the old block valid and
    // still owned by block_.
    auto* more = static_cast<Header*>(std::realloc(static_cast<void*>(block_), sizeof(Header) + grown));
    if (!more) throw std::bad_alloc();
    if (!block_) more->size = 0;
    block_ = more;
    block_->capacity = uint32_t(grown);
}

// The returned offset counts from the start of the cells, so it stays good when the block moves
// and can be the base for AppendStretch. In an empty block "1000" returns 2 and leaves the size at
// 6; a text of 254 bytes returns 6.
size_t CdrDataStruct::Cells::Append(uint8_t id, std::string_view value) {
    const bool isLong = value.size() >= kLongFrom;
    // The margin of 64 leaves room for the cell's own id and length bytes.
    if (value.size() > UINT32_MAX - 64) throw std::length_error("call record column too long");
    const size_t cellBytes = CellBytes(value);
    Grow(cellBytes);
    // Taken only after Grow, which may have moved the block.
    auto* const base = reinterpret_cast<uint8_t*>(block_ + 1);
    auto* bytes = base + block_->size;
    *bytes++ = id;
    if (isLong) {
        *bytes++ = kLongText;
        const uint32_t length = uint32_t(value.size());
        std::memcpy(bytes, &length, sizeof length);
        bytes += sizeof length;
    } else {
        *bytes++ = uint8_t(value.size());
    }
    if (!value.empty()) std::memcpy(bytes, value.data(), value.size());
    block_->size = uint32_t(block_->size + cellBytes);
    return size_t(bytes - base);
}

// The caller must give an offset and length inside text already in the block; nothing is checked
// here. For a raw text at offset 2, a four-character field starting at its character 10 is stored
// as 12 and 4. The cell takes 10 bytes whatever the length, so it saves space over a copy only for
// texts longer than eight bytes.
void CdrDataStruct::Cells::AppendStretch(uint8_t id, size_t offset, size_t length) {
    Grow(kStretchCellBytes);
    auto* bytes = reinterpret_cast<uint8_t*>(block_ + 1) + block_->size;
    *bytes++ = id;
    *bytes++ = kStretch;
    const uint32_t where[2] = {uint32_t(offset), uint32_t(length)};
    std::memcpy(bytes, where, sizeof where);
    block_->size = uint32_t(block_->size + kStretchCellBytes);
}

namespace {

// The cell of a time column's whole seconds, and the time column of a cell.
bool SecondsSlot(CdrDataStruct::Column column, uint8_t& slot, bool& formatted) {
    using C = CdrDataStruct::Column;
    // A time column and its formatted twin share one slot, and the slot numbers must match the
    // order given at kSecondsCell. For other columns the output arguments are left untouched.
    switch (column) {
        case C::dateTimeDisconnect: slot = 0, formatted = false; return true;
        case C::dateTimeConnect: slot = 1, formatted = false; return true;
        case C::dateTimeOrigination: slot = 2, formatted = false; return true;
        case C::dateTimeDisconnectFormatted: slot = 0, formatted = true; return true;
        case C::dateTimeConnectFormatted: slot = 1, formatted = true; return true;
        case C::dateTimeOriginationFormatted: slot = 2, formatted = true; return true;
        default: return false;
    }
}

}  // namespace

std::string_view CdrDataStruct::RawText() const {
    std::string_view text;
    cells_.Find(Cells::kRawCell, text);
    return text;
}

std::string_view CdrDataStruct::StampText() const {
    std::string_view text;
    cells_.Find(Cells::kStampCell, text);
    return text;
}

std::string CdrDataStruct::Text(Column column) const {
    // A cell wins even when its text is empty, which is how a column can be blanked although the
    // raw line still has a value for it.
    if (std::string_view text; cells_.Find(column, text)) return std::string(text);
    uint8_t slot = 0;
    bool formatted = false;
    if (SecondsSlot(column, slot, formatted)) {
        std::string_view seconds;
        // The cell holds the eight raw bytes of an integer, not digits. The connect time, for
        // example, is in cell 0x81.
        if (cells_.Find(uint8_t(Cells::kSecondsCell + slot), seconds) && seconds.size() == sizeof(int64_t)) {
            int64_t whole;
            std::memcpy(&whole, seconds.data(), sizeof whole);
            return TimeText(whole, formatted);
        }
    }
    // Only the parsed columns have a place in the raw line. The field is taken out of it again on
    // each call, as the result is not stored.
    if (columnsInRawString_ && size_t(column) < kParsedColumnCount) {
        const int64_t pos = ParsedColumnPositions()[size_t(column)];
        // The range test also turns away kNoColumn, which is 999999.
        if (pos >= 0 && pos < kColumnCount) return qv::cdr::CdrFieldAt(RawText(), size_t(pos));
    }
    return {};
}

void CdrDataStruct::SetText(Column column, std::string_view value) {
    // A column that reads empty needs no cell to go on reading so.
    if (value.empty()) {
        std::string_view text;
        // An empty cell is still stored when the column would otherwise read from the raw line or
        // the seconds: blanking a parsed duration of 35 needs one to hide the 35.
        if (!cells_.Find(column, text) && Text(column).empty()) return;
    }
    cells_.Set(column, value);
}

// The two ends are treated separately, so a text with only a leading quote loses just that one. A
// lone quote character comes back unchanged.
std::string CdrDataStruct::StripQuotes(std::string_view text) {
    if (text.size() < 2) return std::string(text);
    size_t start = text.front() == '"' ? 1 : 0;
    size_t end = text.back() == '"' ? text.size() - 1 : text.size();
    // Two quotes with nothing between them give start 1 and end 1.
    if (end <= start) return {};
    return std::string(qv::text::Mid(text, start, end - start));
}

const std::vector<CdrDataStruct::ColumnProperty>& CdrDataStruct::ColumnProperties() {
#define QV_CDR_COLUMN_ROW(name) ColumnProperty{"kCdr_" #name, Column::name},
    // The macro list also generates the Column enum, so rows and enum values share one order. Each
    // key is made from the column's name, which must be spelled as in kColumnNames or its position
    // resolves to kNoColumn.
    static const std::vector<ColumnProperty> kRows = {QV_CDR_COLUMN_PROPERTIES(QV_CDR_COLUMN_ROW)};
#undef QV_CDR_COLUMN_ROW
    return kRows;
}
