// One call record: a call detail record (CDR) the call manager wrote, read
// from a trace line or a CDR file, or a record a SIP log reader assembles for
// one call. Records are shared by every list and window that holds them.
//
// Each CDR column is read through an accessor named exactly after the call
// manager's published column name (`rec.callingPartyNumber()`) and written
// through its one-argument overload (`rec.callingPartyNumber("1000")`).
// The columns a record keeps itself (kKeptColumns) are handed on as views
// that hold until the record changes; the others may be split out of the raw
// text or made from a time, and come as texts of their own.
// A record keeps only the columns that were set, in one small block of cells
// (CdrCells); a record parsed from a line keeps its text and splits the
// columns nobody reads during a load (the sheet's) out of it when they are
// asked for. The column order of a record lives in one fixed table, shared
// by all records (see GenerateFieldDictionary / GetCdrField).
//
// The record's code lives in this folder, one file per job, each below the
// ones that use it: the column list (CdrColumns.h), the cell block
// (CdrCells), splitting a raw row into fields (CdrFields), time conversion
// (CdrTime), the record itself (here), and reading raw rows into a record
// (CdrRecordParse.cpp, the parser members declared below).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/LiveObjects.h"
#include "base/OrderedMap.h"
#include "cdr/record/CdrCells.h"
#include "cdr/record/CdrColumns.h"
#include "cdr/record/CdrFields.h"

namespace qv {
struct Timestamp;
}  // namespace qv

namespace qv::cdr {

class CdrDataStruct : private qv::LiveCounted<"CdrDataStruct"> {
public:
    // Position answered for a key the column table lacks.
    static constexpr int64_t kNoColumn = 999999;
    // Number of positions in a call-manager record (0..132).
    static constexpr int64_t kColumnCount = 133;

    // A record with its column table and nothing else.
    CdrDataStruct() = default;
    // Nothing derives from a record: no table of virtual functions, eight
    // bytes less on each of a big capture's calls.
    ~CdrDataStruct() = default;

    // ---- reading raw rows (CdrRecordParse.cpp) ----
    // A record from a trace line carrying the CDR marker, or nullptr when the
    // line holds no record text, so no empty call reaches the call list.
    static std::shared_ptr<CdrDataStruct> FromTraceLine(std::string_view line, std::string_view dateText, bool isSdl,
                                                        std::string_view version);
    // A record from one line of a CDR file (UTC times).
    static std::shared_ptr<CdrDataStruct> FromCdrFileLine(std::string_view line);
    // The record text of a call-manager trace line ("CDR data ... )-" then
    // the fields); without the marker the record stays as it was.
    void ProcessCdrData(std::string_view line, std::string_view dateText, bool isSdl);
    // One line of a CDR file.
    void ProcessRawCdrData(std::string_view line);
    // The trace line's own time into timeStamp / epochMsecTimestamp.
    void SetSdlTimestamp(std::string_view line, std::string_view dateText);
    void SetTimestamp(std::string_view line);

    // ---- column table ----
    // Every version reads the same column order; the text is accepted for callers that have one.
    void GenerateFieldDictionary(std::string_view version);
    // Position of "kCdr_" + column name, or kNoColumn.
    int64_t GetCdrField(std::string_view key) const;

    // ---- column properties ----
    using Column = qv::cdr::CdrColumnId;
    static constexpr size_t kParsedColumnCount = qv::cdr::kParsedColumnCount;
    static constexpr size_t kTextColumnCount = qv::cdr::kTextColumnCount;

    // The text of a column (empty when never set).
    std::string Text(Column column) const;
    // The same without a copy where the record holds the text: a view into
    // the record, or into `room` for a text made on the spot. It holds until
    // the record or `room` changes.
    std::string_view TextView(Column column, std::string& room) const;
    // The same for a reader of many columns of this record (a sheet, an
    // export): a column that lives only in the raw text is read out of
    // `fields`, which split it at the first such column and keep it for the
    // others. The view then holds until the record, `room` or `fields` change.
    std::string_view TextView(Column column, std::string& room, qv::cdr::RecordFields& fields) const;
    // `value` may be a view into this record.
    void SetText(Column column, std::string_view value);
    // The origination time as whole seconds since 1970-01-01: both its
    // columns (dateTimeOrigination and its formatted text) then read from
    // these eight bytes, their texts made only when read. A record that has
    // either text already gets both as texts instead.
    void SetOriginationSeconds(int64_t seconds);
    // Room for cells of `bytes` more bytes, taken at once: a record made
    // column by column would otherwise grow its block several times.
    void ReserveCells(size_t bytes) { cells_.Reserve(bytes); }
    // The bytes the cell of a text or of a time in seconds takes.
    static size_t CellBytes(std::string_view value) { return qv::cdr::CdrCells::CellBytes(value); }
    // The bytes of a cell that reads the same as the text of `length` bytes
    // `offset` bytes into the cells (what setting a column to another
    // column's text takes, when that is shorter than a copy).
    static size_t SameTextCellBytes(size_t offset, size_t length) {
        const size_t copy = 2 + (length >= qv::cdr::CdrCells::kLongFrom ? sizeof(uint32_t) : 0) + length;
        const size_t stretch = qv::cdr::CdrCells::StretchCellBytes(offset, length);
        return stretch < copy ? stretch : copy;
    }
    static constexpr size_t kSecondsCellBytes = 2 + sizeof(int64_t);

    // What the accessor of a column answers: a view for a column the record
    // keeps itself, a text of its own for the others.
    template <Column C>
    using ColumnValue = std::conditional_t<qv::cdr::IsKeptColumn(C), std::string_view, std::string>;
    template <Column C>
    ColumnValue<C> Read() const {
        if constexpr (qv::cdr::IsKeptColumn(C)) return KeptText(C);
        else return Text(C);
    }

#define QV_CDR_COLUMN_ACCESSORS(name)                                              \
    ColumnValue<Column::name> name() const { return Read<Column::name>(); }       \
    void name(std::string_view value) { SetText(Column::name, value); }
    QV_CDR_COLUMN_PROPERTIES(QV_CDR_COLUMN_ACCESSORS)
    QV_CDR_COLUMN_ACCESSORS(totalWaitTimeInQueue)
    QV_CDR_COLUMN_ACCESSORS(dateTimeOriginationFormatted)
    QV_CDR_COLUMN_ACCESSORS(dateTimeConnectFormatted)
    QV_CDR_COLUMN_ACCESSORS(dateTimeDisconnectFormatted)
#undef QV_CDR_COLUMN_ACCESSORS
    // wasCallQueued and listedInRun: at the end of the class, where they
    // share a word with the record's own flag.
    // A run number no record carries yet (never 0).
    static uint32_t NewListingRun();

    // ---- derived times ----
    int64_t dateTimeOriginationMsec = 0;  // 1904 scale
    // The times below come only from parsed lines: a record keeps them among
    // its cells (none for a 0), not in fields that every record would carry.
    // The disconnect time on the 1904 scale.
    int64_t dateTimeDisconnectMsec() const { return Number(kDisconnectMsecCell); }
    // The trace's offset to GMT in seconds, found from a trace line's own time.
    int64_t gmtOffsetSecs() const { return Number(kOffsetCell); }

    // ---- the carrying trace line ----
    // The line's own time in milliseconds on the 1904 scale.
    int64_t epochMsecTimestamp() const { return Number(kLineMsecCell); }
    // The line's own time as written ("MM/DD/YYYY hh:mm:ss.mmm" in a trace)
    // and the record's text as read (line ends removed for a trace line).
    // Views: they hold until the record changes.
    std::string_view timeStamp() const;
    std::string_view rawString() const;
    static inline const std::shared_ptr<Timestamp> timestampClass;  // declared, never set

    // Column table: "kCdr_" + column name to position (shared, never changes once built).
    struct ColumnTable {
        qv::OrderedMap<int64_t> positions;
    };
    // One table for the whole process, made once and never freed: every
    // record reads the same one, so none keeps a pointer of its own.
    static const ColumnTable* const cdrFieldValues;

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
    // Cell ids beyond the columns: the whole seconds of the three time
    // columns, the record's raw text, the line's time, and the numbers of
    // the times read from a line.
    static constexpr uint8_t kSecondsCell = 0x80;  // + 0 disconnect, 1 connect, 2 origination
    static constexpr uint8_t kRawCell = 0x83;
    static constexpr uint8_t kStampCell = 0x84;
    static constexpr uint8_t kDisconnectMsecCell = 0x85;
    static constexpr uint8_t kOffsetCell = 0x86;
    static constexpr uint8_t kLineMsecCell = 0x87;
    static_assert(kTextColumnCount <= kSecondsCell, "a column number must not read as one of the record's own cells");
    static_assert(kLineMsecCell < qv::cdr::CdrCells::kDeadId, "a cell id must not read as a dead cell");

    // The number a cell of eight bytes holds, 0 without the cell.
    int64_t Number(uint8_t cell) const;
    // A 0 takes no cell where there is none.
    void SetNumber(uint8_t cell, int64_t value);

    // The text a kept column holds: every parsed record has a cell for each
    // kept column its row has (see FillColumns), so none is split out of the
    // raw text.
    std::string_view KeptText(Column column) const;
    // TextView, with the raw text's fields split once into `fields` when
    // given, else split for this column alone.
    std::string_view ViewOf(Column column, std::string& room, qv::cdr::RecordFields* fields) const;

    // Fills the column properties from split fields of `raw`. The record
    // keeps `raw` as its text; a trace line's record (`stamp` given) also
    // keeps the line's time, as text and as `lineMsec`, and derives the
    // trace offset from it.
    void FillColumns(const std::vector<std::string_view>& fields, std::string_view raw,
                     const std::string_view* stamp, int64_t lineMsec);
    // The numbers FillColumns keeps: line time, offset and disconnect time,
    // each only when found (`set`).
    struct LineNumbers {
        int64_t value[3] = {};
        bool set[3] = {};
        static constexpr uint8_t kCells[3] = {kLineMsecCell, kOffsetCell, kDisconnectMsecCell};
    };
    // FillColumns into a record without cells: its block is sized once.
    void FillFreshColumns(const std::vector<std::string_view>& fields, std::string_view raw,
                          const std::string_view* stamp, const int64_t (&seconds)[3], const bool (&present)[3],
                          const LineNumbers& numbers);
    // The line's time text and milliseconds, as SetSdlTimestamp / SetTimestamp read them.
    static std::string_view SdlStamp(std::string_view line, std::string_view dateText, std::string& room,
                                     int64_t& msec);
    static std::string_view PlainStamp(std::string_view line, int64_t& msec);

    qv::cdr::CdrCells cells_;
    // Columns without a cell are split out of rawString on demand.
    bool columnsInRawString_ = false;

public:
    bool wasCallQueued = false;
    // The run of loads whose call list took this record (0: none): the call
    // pass lists a record once per run without keeping a set of them all.
    uint32_t listedInRun = 0;
};

using CdrDataPtr = std::shared_ptr<CdrDataStruct>;

}  // namespace qv::cdr
