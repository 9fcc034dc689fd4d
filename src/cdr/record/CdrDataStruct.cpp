/*
 * Answers what a call record's columns read as, looking them up in layers, and changes them
 * through cells. A read tries the column's own cell first, then the whole seconds kept for the
 * time columns, then the record's raw text, which is split only when such a column is asked for.
 * Writers rely on that order: a cell, even an empty one, hides whatever the later layers would
 * give. Position tables shared by all records link a column's key, its enum number and its place
 * in the raw line; each is built once, on first use.
 */
#include "cdr/record/CdrDataStruct.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>

#include "cdr/record/CdrFields.h"
#include "cdr/record/CdrTime.h"
#include "text/Text.h"

namespace qv::cdr {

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

// Maps each key, "kCdr_" plus the column name, to the column's index in kColumnNames, so the order
// of that list decides which raw field a key reads.
std::shared_ptr<const CdrDataStruct::ColumnTable> BuildColumnTable() {
    auto table = std::make_shared<CdrDataStruct::ColumnTable>();
    const std::string prefix = "kCdr_";
    for (int64_t pos = 0; pos < CdrDataStruct::kColumnCount; ++pos)
        table->positions.Set(prefix + kColumnNames[pos], pos);
    // Columns 104 to 109 are also written with a small first letter by some releases.
    for (int64_t pos = 104; pos <= 109; ++pos) {
        // Only the first letter changes: "kCdr_IncomingICID" and "kCdr_incomingICID" both give
        // 104.
        std::string name = kColumnNames[pos];
        name[0] = qv::text::AsciiLower(name[0]);
        table->positions.Set(prefix + name, pos);
    }
    return table;
}

// Being local to the function, the table is built at the first call, so static initializers that
// run before cdrFieldValues is set can still use it through here. The shared pointer held here
// also keeps the table alive behind the raw cdrFieldValues.
const std::shared_ptr<const CdrDataStruct::ColumnTable>& TheColumnTable() {
    static const std::shared_ptr<const CdrDataStruct::ColumnTable> kTable = BuildColumnTable();
    return kTable;
}

}  // namespace

const CdrDataStruct::ColumnTable* const CdrDataStruct::cdrFieldValues = TheColumnTable().get();

// Run numbers start at 1 and 0 is passed over: when the counter stands at 4294967295 the sum wraps
// to 0, and a second draw gives 1. Relaxed order is enough because the counter only has to hand
// out distinct numbers; it publishes no other data.
uint32_t CdrDataStruct::NewListingRun() {
    static std::atomic<uint32_t> last{0};
    uint32_t run = last.fetch_add(1, std::memory_order_relaxed) + 1;
    if (run == 0) run = last.fetch_add(1, std::memory_order_relaxed) + 1;
    return run;
}

// The table never varies, so every record shares one (cdrFieldValues):
// there is nothing to make.
void CdrDataStruct::GenerateFieldDictionary(std::string_view) {}

namespace {

// Every key of the column table, sorted, for a lookup without a hash or an
// allocation.
struct SortedKeys {
    std::vector<std::pair<std::string, int64_t>> entries;
    SortedKeys() {
        for (const auto& [key, pos] : TheColumnTable()->positions) entries.emplace_back(key, pos);
        // GetCdrField searches by halves, which needs this order. Pairs compare by key first, byte
        // by byte, just as its string_view comparison does.
        std::sort(entries.begin(), entries.end());
    }
};

const SortedKeys& TheSortedKeys() {
    static const SortedKeys keys;
    return keys;
}

}  // namespace

// The match is exact, case included, and the key needs its "kCdr_" prefix; anything else gives
// kNoColumn.
int64_t CdrDataStruct::GetCdrField(std::string_view key) const {
    const auto& entries = TheSortedKeys().entries;
    auto it = std::lower_bound(entries.begin(), entries.end(), key,
                               [](const auto& e, std::string_view k) { return std::string_view(e.first) < k; });
    // lower_bound stops at the first key not less than the one asked for, which may be a
    // different, greater key, hence the test for equality.
    return it != entries.end() && it->first == key ? it->second : kNoColumn;
}

// Indexed by a column's enum number, which is not its place in the line: authCodeDescription is
// number 0 but sits at position 68. ViewOf needs this step between the two orders.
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

// Whether a column is one of the kept ones, by its number.
const std::array<bool, kTextColumnCount>& KeptColumns() {
    // Filled at compile time from kKeptColumns, so that ViewOf tests a column with one index
    // instead of a walk through the list.
    static constexpr std::array<bool, kTextColumnCount> kKept = [] {
        std::array<bool, kTextColumnCount> kept{};
        for (CdrColumnId column : kKeptColumns) kept[size_t(column)] = true;
        return kept;
    }();
    return kKept;
}

// The cell of a time column's whole seconds, and the time column of a cell.
bool SecondsSlot(CdrDataStruct::Column column, uint8_t& slot, bool& formatted) {
    using C = CdrDataStruct::Column;
    // A time column and its formatted twin share a slot, since both texts are made from the same
    // seconds. The slot is added to kSecondsCell to get the cell's id. For other columns the
    // outputs are left as they were.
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

// The view points into the record's cells and holds only until they change; without a raw cell it
// is empty.
std::string_view CdrDataStruct::rawString() const {
    std::string_view text;
    cells_.Find(kRawCell, text);
    return text;
}

std::string_view CdrDataStruct::timeStamp() const {
    std::string_view text;
    cells_.Find(kStampCell, text);
    return text;
}

// Looks at the column's own cell only: a text that would come from the seconds or the raw line
// reads empty here.
std::string_view CdrDataStruct::KeptText(Column column) const {
    std::string_view text;
    cells_.Find(uint8_t(column), text);
    return text;
}

std::string_view CdrDataStruct::TextView(Column column, std::string& room) const {
    return ViewOf(column, room, nullptr);
}

std::string_view CdrDataStruct::TextView(Column column, std::string& room, qv::cdr::RecordFields& fields) const {
    return ViewOf(column, room, &fields);
}

// The view may point into the cells or into `room`, so it must not outlive either, nor a change of
// the record. When `fields` is given, a raw column is read through it and `room` stays untouched.
std::string_view CdrDataStruct::ViewOf(Column column, std::string& room, qv::cdr::RecordFields* fields) const {
    // An empty cell counts as found, which is how a column set to empty stays empty although the
    // raw line has a text for it.
    if (std::string_view text; cells_.Find(uint8_t(column), text)) return text;
    uint8_t slot = 0;
    bool formatted = false;
    if (SecondsSlot(column, slot, formatted)) {
        std::string_view seconds;
        if (cells_.Find(uint8_t(kSecondsCell + slot), seconds) && seconds.size() == sizeof(int64_t)) {
            int64_t whole;
            // Cell texts start at any offset in the block, so the number is copied out rather than
            // read through a possibly misaligned pointer.
            std::memcpy(&whole, seconds.data(), sizeof whole);
            room = qv::cdr::SecondsText(whole, formatted);
            return room;
        }
    }
    // A kept column without a cell is one the last row read lacked, or held
    // empty: split out of the raw text it reads empty too, so it never is
    // (a list row asks for its cells one by one, at every repaint).
    if (columnsInRawString_ && size_t(column) < kParsedColumnCount && !KeptColumns()[size_t(column)]) {
        // The bound tested above keeps this index inside the array, which has no entries for the
        // columns after the parsed ones.
        const int64_t pos = ParsedColumnPositions()[size_t(column)];
        if (pos >= 0 && pos < kColumnCount) {
            if (fields) {
                fields->Split(rawString(), size_t(kColumnCount));
                return fields->At(size_t(pos));
            }
            room = qv::cdr::CdrFieldAt(rawString(), size_t(pos));
            return room;
        }
    }
    return {};
}

std::string CdrDataStruct::Text(Column column) const {
    std::string room;
    const std::string_view text = TextView(column, room);
    // When the text was made in `room`, that string is handed back itself; a view into the cells
    // has to be copied.
    if (text.data() == room.data()) return room;
    return std::string(text);
}

void CdrDataStruct::SetText(Column column, std::string_view value) {
    // A column that reads empty needs no cell to go on reading so.
    if (value.empty()) {
        // Skipping the write is right only if no layer supplies a text. With "35" for duration in
        // the raw line and no cell, setting "" must store an empty cell, or ViewOf would go on
        // returning "35".
        std::string room;
        std::string_view text;
        if (!cells_.Find(uint8_t(column), text) && TextView(column, room).empty()) return;
    }
    cells_.Set(uint8_t(column), value);
}

// A missing cell, or one that is not exactly eight bytes long, reads as 0.
int64_t CdrDataStruct::Number(uint8_t cell) const {
    std::string_view bytes;
    if (!cells_.Find(cell, bytes) || bytes.size() != sizeof(int64_t)) return 0;
    int64_t value;
    std::memcpy(&value, bytes.data(), sizeof value);
    return value;
}

void CdrDataStruct::SetNumber(uint8_t cell, int64_t value) {
    std::string_view old;
    // Number already gives 0 without a cell, so none is spent on it; an existing cell must still
    // be overwritten, or its old value would stay.
    if (value == 0 && !cells_.Find(cell, old)) return;
    char bytes[sizeof value];
    std::memcpy(bytes, &value, sizeof bytes);
    cells_.Set(cell, std::string_view(bytes, sizeof bytes));
}

// The slot number 2 has to agree with the one SecondsSlot gives the origination columns.
void CdrDataStruct::SetOriginationSeconds(int64_t seconds) {
    constexpr uint8_t kOriginationSlot = 2;
    std::string_view text;
    if (cells_.Find(uint8_t(Column::dateTimeOrigination), text) ||
        cells_.Find(uint8_t(Column::dateTimeOriginationFormatted), text)) {
        // A text cell is read before the seconds: keep the two alike.
        SetText(Column::dateTimeOrigination, qv::cdr::SecondsText(seconds, false));
        // Both texts are set even if only one had a cell; otherwise the other could still be made
        // from an older seconds cell.
        SetText(Column::dateTimeOriginationFormatted, qv::cdr::SecondsText(seconds, true));
        return;
    }
    char whole[sizeof seconds];
    std::memcpy(whole, &seconds, sizeof whole);
    // With no text cell in the way, ViewOf makes both origination texts from these eight bytes and
    // no longer reaches the raw line for them.
    cells_.Set(uint8_t(kSecondsCell + kOriginationSlot), std::string_view(whole, sizeof whole));
}

// Rows follow the macro's order, and each key is spelled from the enum name. A column added to the
// macro also needs the same name in kColumnNames, or ParsedColumnPositions records kNoColumn for
// it.
const std::vector<CdrDataStruct::ColumnProperty>& CdrDataStruct::ColumnProperties() {
#define QV_CDR_COLUMN_ROW(name) ColumnProperty{"kCdr_" #name, Column::name},
    static const std::vector<ColumnProperty> kRows = {QV_CDR_COLUMN_PROPERTIES(QV_CDR_COLUMN_ROW)};
#undef QV_CDR_COLUMN_ROW
    return kRows;
}

}  // namespace qv::cdr
