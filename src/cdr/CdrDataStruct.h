// One call record: a call detail record (CDR) the call manager wrote, read
// from a trace line or a CDR file, or a record a SIP log reader assembles for
// one call. Records are shared by every list and window that holds them.
//
// Each CDR column is read through an accessor named exactly after the call
// manager's published column name (`rec.callingPartyNumber()`) and written
// through its one-argument overload (`rec.callingPartyNumber("1000")`).
// A record keeps only the columns that were set, in one small text buffer;
// a record parsed from a line keeps its text and splits the columns nobody
// reads during a load (the sheet's) out of it when they are asked for.
// The column order of a record lives in one fixed table, shared by all
// records (see GenerateFieldDictionary / GetCdrField).
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/LiveObjects.h"
#include "base/OrderedMap.h"

struct Timestamp;

// The 122 CDR columns the line parsers read, in the order they are applied.
// Only the order of the three time columns matters: the disconnect column
// fixes the trace offset that the connect and origination columns then use.
#define QV_CDR_COLUMN_PROPERTIES(X)                                                                  \
    X(authCodeDescription) X(authorizationCodeValue) X(authorizationLevel) X(callingPartyNumber)     \
    X(callingPartyNumberPartition) X(callingPartyUnicodeLoginUserID) X(callSecuredStatus)            \
    X(cdrRecordType) X(clientMatterCode) X(comment) X(currentRoutingReason) X(dateTimeDisconnect)    \
    X(dateTimeConnect) X(dateTimeOrigination) X(destCallTerminationOnBehalfOf) X(destCause_location) \
    X(destCause_value) X(destConversationId) X(destDeviceName) X(destDTMFMethod) X(destIpAddr)       \
    X(destIpv4v6Addr) X(destLegCallIdentifier) X(destMediaCap_Bandwidth) X(destMediaCap_g723BitRate) \
    X(destMediaCap_maxFramesPerPacket) X(destMediaCap_payloadCapability)                             \
    X(destMediaTransportAddress_IP) X(destMediaTransportAddress_Port) X(destNodeId)                  \
    X(destPrecedenceLevel) X(destRSVPAudioStat) X(destRSVPVideoStat) X(destSpan)                     \
    X(destVideoCap_Bandwidth) X(destVideoCap_Bandwidth_Channel2) X(destVideoCap_Codec)               \
    X(destVideoCap_Codec_Channel2) X(destVideoCap_Resolution) X(destVideoCap_Resolution_Channel2)    \
    X(destVideoChannel_Role_Channel2) X(destVideoTransportAddress_IP)                                \
    X(destVideoTransportAddress_IP_Channel2) X(destVideoTransportAddress_Port)                       \
    X(destVideoTransportAddress_Port_Channel2) X(duration) X(finalCalledPartyNumber)                 \
    X(finalCalledPartyNumberPartition) X(finalCalledPartyUnicodeLoginUserID) X(globalCallID_callId)  \
    X(globalCallID_callManagerId) X(globalCallId_ClusterID) X(huntPilotDN) X(huntPilotPartition)     \
    X(IncomingProtocolCallRef) X(IncomingProtocolID) X(joinOnBehalfOf) X(lastRedirectDn)             \
    X(lastRedirectDnPartition) X(lastRedirectingRoutingReason) X(lastRedirectRedirectOnBehalfOf)     \
    X(lastRedirectRedirectReason) X(origCalledPartyRedirectOnBehalfOf)                               \
    X(origCalledPartyRedirectReason) X(origCallTerminationOnBehalfOf) X(origCause_location)          \
    X(origCause_value) X(origConversationId) X(origDeviceName) X(origDTMFMethod)                     \
    X(originalCalledPartyNumber) X(originalCalledPartyNumberPartition) X(origIpAddr)                 \
    X(origIpv4v6Addr) X(origLegCallIdentifier) X(origMediaCap_Bandwidth) X(origMediaCap_g723BitRate) \
    X(origMediaCap_maxFramesPerPacket) X(origMediaCap_payloadCapability)                             \
    X(origMediaTransportAddress_IP) X(origMediaTransportAddress_Port) X(origNodeId)                  \
    X(origPrecedenceLevel) X(origRoutingReason) X(origRSVPAudioStat) X(origRSVPVideoStat)            \
    X(origSpan) X(origVideoCap_Bandwidth) X(origVideoCap_Bandwidth_Channel2) X(origVideoCap_Codec)   \
    X(origVideoCap_Codec_Channel2) X(origVideoCap_Resolution) X(origVideoCap_Resolution_Channel2)    \
    X(origVideoChannel_Role_Channel2) X(origVideoTransportAddress_IP)                                \
    X(origVideoTransportAddress_IP_Channel2) X(origVideoTransportAddress_Port)                       \
    X(origVideoTransportAddress_Port_Channel2) X(OutgoingProtocolCallRef) X(OutgoingProtocolID)      \
    X(outpulsedCalledPartyNumber) X(outpulsedCallingPartyNumber) X(callingPartyNumber_uri)           \
    X(originalCalledPartyNumber_uri) X(finalCalledPartyNumber_uri) X(lastRedirectDn_uri) X(pkid)     \
    X(mobileCallingPartyNumber) X(finalMobileCalledPartyNumber) X(origMobileDeviceName)              \
    X(destMobileDeviceName) X(origMobileCallDuration) X(destMobileCallDuration) X(mobileCallType)    \
    X(originalCalledPartyPattern) X(finalCalledPartyPattern) X(lastRedirectingPartyPattern)          \
    X(huntPilotPattern) X(origDeviceType) X(destDeviceType) X(origDeviceSessionID)                   \
    X(destDeviceSessionID)

class CdrDataStruct : private qv::LiveCounted<"CdrDataStruct"> {
public:
    // Position answered for a key the column table lacks.
    static constexpr int64_t kNoColumn = 999999;
    // Number of positions in a call-manager record (0..132).
    static constexpr int64_t kColumnCount = 133;

    // A record with its column table and nothing else.
    CdrDataStruct();
    // A record from a call-manager trace line (or, with empty texts, an empty
    // record that a SIP log reader fills itself).
    CdrDataStruct(std::string_view line, std::string_view dateText, bool isSdl, std::string_view version);
    virtual ~CdrDataStruct() = default;

    // A record from a trace line carrying the CDR marker, or nullptr when the
    // line holds no record text, so no empty call reaches the call list.
    static std::shared_ptr<CdrDataStruct> FromTraceLine(std::string_view line, std::string_view dateText, bool isSdl,
                                                        std::string_view version);
    // A record from one line of a CDR file (UTC times).
    static std::shared_ptr<CdrDataStruct> FromCdrFileLine(std::string_view line);

    // ---- column table ----
    // Every version reads the same column order; the text is accepted for callers that have one.
    virtual void GenerateFieldDictionary(std::string_view version);
    // Position of "kCdr_" + column name, or kNoColumn.
    virtual int64_t GetCdrField(std::string_view key) const;

    // ---- line parsers ----
    virtual void ProcessCdrData(std::string_view line, std::string_view dateText, bool isSdl);
    virtual void ProcessRawCdrData(std::string_view line);
    // The trace line's own time into timeStamp / epochMsecTimestamp.
    virtual void SetSdlTimestamp(std::string_view line, std::string_view dateText);
    virtual void SetTimestamp(std::string_view line);

    // One leading and one trailing double quote removed (texts of two or more characters).
    static std::string StripQuotes(std::string_view text);

    // ---- time conversion ----
    // Formatted "MM/DD/YYYY hh:mm:ss" of seconds since 1970-01-01 00:00:00.
    static std::string ConvertUtcDateTimeToString(std::string_view seconds);
    // Formatted "MM/DD/YYYY hh:mm:ss" of seconds since 1904-01-01 00:00:00.
    static std::string Convert1904UtcDateTimeToString(std::string_view seconds);
    // Seconds since 1970-01-01 to milliseconds on the 1904 scale.
    static int64_t ConvertUtcDateTimeToMsec(std::string_view seconds);
    // Line time less the CDR's UTC time, in seconds, rounded to quarter hours.
    static int64_t FindTimeOffset(std::string_view utcSeconds, int64_t lineMsec);

    // ---- code decoders ----
    static std::string DecodeCauseCode(std::string_view value);
    static std::string DecodeDtmfMethod(std::string_view value);
    static std::string DecodeIPAddress(std::string_view value);
    static std::string DecodeOnBehalfOf(std::string_view value);
    static std::string DecodePayloadType(std::string_view value);
    static std::string DecodePrecedenceLevel(std::string_view value);
    static std::string DecodeProtocol(std::string_view value);
    static std::string DecodeRedirectReason(std::string_view value);
    static std::string DecodeRSVPStat(std::string_view value);
    static std::string DecodeVideoResolution(std::string_view value);

    // ---- column properties ----
    // Every text a record may hold: the parsed columns in the order they are
    // applied, then the ones no line parser reads.
    enum class Column : uint8_t {
#define QV_CDR_COLUMN_ENUM(name) name,
        QV_CDR_COLUMN_PROPERTIES(QV_CDR_COLUMN_ENUM)
#undef QV_CDR_COLUMN_ENUM
        totalWaitTimeInQueue,
        dateTimeOriginationFormatted,
        dateTimeConnectFormatted,
        dateTimeDisconnectFormatted,
    };
    // Number of columns the line parsers fill (the first ones of Column).
    static constexpr size_t kParsedColumnCount = size_t(Column::totalWaitTimeInQueue);
    static constexpr size_t kTextColumnCount = size_t(Column::dateTimeDisconnectFormatted) + 1;

    // The text of a column (empty when never set).
    std::string Text(Column column) const;
    void SetText(Column column, std::string_view value);

#define QV_CDR_COLUMN_ACCESSORS(name)                                  \
    std::string name() const { return Text(Column::name); }            \
    void name(std::string_view value) { SetText(Column::name, value); }
    QV_CDR_COLUMN_PROPERTIES(QV_CDR_COLUMN_ACCESSORS)
    QV_CDR_COLUMN_ACCESSORS(totalWaitTimeInQueue)
    QV_CDR_COLUMN_ACCESSORS(dateTimeOriginationFormatted)
    QV_CDR_COLUMN_ACCESSORS(dateTimeConnectFormatted)
    QV_CDR_COLUMN_ACCESSORS(dateTimeDisconnectFormatted)
#undef QV_CDR_COLUMN_ACCESSORS
    bool wasCallQueued = false;
    // The run of loads whose call list took this record (0: none): the call
    // pass lists a record once per run without keeping a set of them all.
    uint32_t listedInRun = 0;
    // A run number no record carries yet (never 0).
    static uint32_t NewListingRun();

    // ---- derived times ----
    int64_t dateTimeOriginationMsec = 0;  // 1904 scale
    int64_t dateTimeDisconnectMsec = 0;   // 1904 scale
    int64_t gmtOffsetSecs = 0;

    // ---- the carrying trace line ----
    int64_t epochMsecTimestamp = 0;
    // The line's own time as written ("MM/DD/YYYY hh:mm:ss.mmm" in a trace).
    std::string timeStamp() const { return std::string(StampText()); }
    // The record's text as read (line ends removed for a trace line).
    std::string rawString() const { return std::string(RawText()); }
    // The same texts without a copy; they hold until the record changes.
    std::string_view StampText() const;
    std::string_view RawText() const;
    static inline const std::shared_ptr<Timestamp> timestampClass;  // declared, never set

    // Column table: "kCdr_" + column name to position (shared, never changes once built).
    struct ColumnTable {
        qv::OrderedMap<int64_t> positions;
    };
    // One table for the whole process, made once and never freed: a pointer,
    // not a shared one, spares every record a count shared by all threads.
    const ColumnTable* cdrFieldValues = nullptr;

    // One property the parsers fill: its key and where it lives.
    struct ColumnProperty {
        const char* key;  // "kCdr_" + property name
        Column column;
    };
    // The 122 parser rows in the order they are applied.
    static const std::vector<ColumnProperty>& ColumnProperties();
    // Line position of each parsed column, indexed by Column (kNoColumn for none).
    static const std::array<int64_t, kParsedColumnCount>& ParsedColumnPositions();

private:
    // Fills the column properties from split fields of `raw`; `fromTrace`
    // derives the trace offset. The record keeps `raw` (and `stamp` when
    // given) as its texts.
    void FillColumns(const std::vector<std::string_view>& fields, bool fromTrace, std::string_view raw,
                     const std::string_view* stamp);
    // The line's time text and milliseconds, as SetSdlTimestamp / SetTimestamp read them.
    static std::string_view SdlStamp(std::string_view line, std::string_view dateText, std::string& room,
                                     int64_t& msec);
    static std::string_view PlainStamp(std::string_view line, int64_t& msec);
    // A time column's texts from its whole seconds (`formatted`: the
    // "MM/DD/YYYY hh:mm:ss" text, else the seconds themselves).
    static std::string TimeText(int64_t seconds, bool formatted);

    // The set columns, one after another in a single block: the column, the
    // text's length (one byte, or 0xFF and four more), then the text. A
    // gateway call's record holds about ten short columns, so the block is a
    // hundred-odd bytes where a list of cells beside a string took three
    // allocations of twice that. A column set again to a text of another
    // length leaves its old cell dead and takes a new one at the end.
    // The record's own texts (its raw text, the line's time) and the whole
    // seconds of its three time columns live in cells of their own, past the
    // columns' numbers. A parsed record's column whose text is a stretch of
    // its raw text may name that stretch (length byte 0xFE, then its offset
    // and length in the block) instead of copying it: cells are never moved
    // within the block and the raw text is never rewritten in place, so the
    // stretch reads the same for the record's life.
    class Cells {
    public:
        // Cell ids beyond the columns.
        static constexpr uint8_t kSecondsCell = 0x80;  // + 0 disconnect, 1 connect, 2 origination
        static constexpr uint8_t kRawCell = 0x83;
        static constexpr uint8_t kStampCell = 0x84;
        Cells() = default;
        Cells(const Cells& o);
        Cells(Cells&& o) noexcept : block_(o.block_) { o.block_ = nullptr; }
        Cells& operator=(const Cells& o);
        Cells& operator=(Cells&& o) noexcept;
        ~Cells();

        // True with the cell's text when it has one.
        bool Find(uint8_t id, std::string_view& text) const;
        bool Find(Column column, std::string_view& text) const { return Find(uint8_t(column), text); }
        // The text of a cell in place when it is as long as before, else in a new cell.
        void Set(uint8_t id, std::string_view value);
        void Set(Column column, std::string_view value) { Set(uint8_t(column), value); }
        // Always a new cell: for a text that other cells may name stretches of.
        void Replace(uint8_t id, std::string_view value);
        // No cell at all, dead or live.
        bool Empty() const { return !block_ || block_->size == 0; }
        // Grows the block to exactly `room` more bytes when it lacks them: a
        // parsed record knows its cells' size up front and keeps no slack.
        void Reserve(size_t room);
        // A cell for an id that has none yet; returns the offset of its text.
        // A short text into reserved room is written here, in line.
        size_t AppendNew(uint8_t id, std::string_view value) {
            if (block_ && value.size() < 0xFE && size_t(block_->capacity) - block_->size >= 2 + value.size()) {
                char* const bytes = reinterpret_cast<char*>(block_ + 1) + block_->size;
                bytes[0] = char(id);
                bytes[1] = char(uint8_t(value.size()));
                if (!value.empty()) std::memcpy(bytes + 2, value.data(), value.size());
                const size_t text = size_t(block_->size) + 2;
                block_->size = uint32_t(text + value.size());
                return text;
            }
            return Append(id, value);
        }
        // A cell naming `length` bytes at `offset` of the block (a stretch of
        // a text appended before).
        void AppendStretch(uint8_t id, size_t offset, size_t length);
        // Bytes a cell of this text takes (texts of 0xFE bytes or more take four more).
        static size_t CellBytes(std::string_view value) {
            return 2 + (value.size() >= 0xFE ? sizeof(uint32_t) : 0) + value.size();
        }
        static constexpr size_t kStretchCellBytes = 2 + 2 * sizeof(uint32_t);

    private:
        struct Header {
            uint32_t size;
            uint32_t capacity;
        };
        // Calls `f(id byte, offset of the cell, offset of its text, length,
        // whether the text is a stretch named by the cell)` for each cell,
        // live or dead, until it returns true.
        template <class F>
        bool Walk(F f) const;
        size_t Append(uint8_t id, std::string_view value);
        // Room for `bytes` more, grown by half as much again.
        void Grow(size_t bytes);

        Header* block_ = nullptr;  // followed by `capacity` bytes, `size` of them used
    };
    Cells cells_;
    // Columns without a cell are split out of rawString on demand.
    bool columnsInRawString_ = false;
};

using CdrDataPtr = std::shared_ptr<CdrDataStruct>;
