// Reading raw rows into a call record: the record text of a call-manager
// trace line (with the line's own time and the trace offset it gives), or one
// line of a CDR file. The members defined here are the record's parsers; the
// record itself never calls them.
#include <array>
#include <charconv>
#include <cstring>
#include <iterator>

#include "base/CivilTime.h"
#include "cdr/record/CdrDataStruct.h"
#include "cdr/record/CdrFields.h"
#include "cdr/record/CdrTime.h"
#include "text/Text.h"

namespace qv::cdr {

namespace {

// Millisecond time of a date text MM/DD/YYYY and a time text hh:mm:ss.mmm
// (separators not examined). A text of another length counts as zero parts.
// text::ToInt of s[at, at + n) for n of at most four: no overflow to mind.
int64_t SmallInt(std::string_view s, size_t at, size_t n) {
    const size_t end = at + n;
    size_t i = at;
    while (i < end && (s[i] == ' ' || s[i] == '\t')) ++i;
    bool neg = false;
    if (i < end && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
    int64_t v = 0;
    for (; i < end && text::IsDigit(s[i]); ++i) v = v * 10 + (s[i] - '0');
    return neg ? -v : v;
}

int64_t LineTimeMsec(std::string_view dateText, std::string_view timeText) {
    int64_t hour = 0, minute = 0, second = 0, msec = 0;
    int64_t month = 0, day = 0, year = 0;
    if (timeText.size() == 12) {
        hour = SmallInt(timeText, 0, 2);
        minute = SmallInt(timeText, 3, 2);
        second = SmallInt(timeText, 6, 2);
        msec = SmallInt(timeText, 9, 3);
    }
    if (dateText.size() == 10) {
        month = SmallInt(dateText, 0, 2);
        day = SmallInt(dateText, 3, 2);
        year = SmallInt(dateText, 6, 4);
    }
    // Every part is at most four digits, so out-of-range fields (a month of 0,
    // an hour of 99) are simply carried by the civil arithmetic.
    const int64_t days = DaysFromCivil(year, month, day);
    const int64_t secs = days * 86400 + hour * 3600 + minute * 60 + second;
    return secs * 1000 + msec + kMsec1904To1970;
}

// `s` without its CR and LF bytes into `out`.
void AssignWithoutLineEnds(std::string_view s, std::string& out) {
    out.clear();
    out.reserve(s.size());
    while (!s.empty()) {
        size_t cut = s.size();
        if (const void* cr = std::memchr(s.data(), '\r', s.size())) cut = size_t(static_cast<const char*>(cr) - s.data());
        if (const void* lf = std::memchr(s.data(), '\n', cut)) cut = size_t(static_cast<const char*>(lf) - s.data());
        out.append(s.data(), cut);
        if (cut == s.size()) return;
        s.remove_prefix(cut + 1);
    }
}

// Pieces of the record being parsed on this thread, reused line after line;
// what a long record grew is let go once it is parsed.
struct ScratchFields {
    std::vector<std::string_view> views;
    std::string unquoted;
    std::string raw;
    std::string stamp;
    void LetGoIfGrown() {
        cdr::LetGoIfGrown(views);
        cdr::LetGoIfGrown(unquoted);
        cdr::LetGoIfGrown(raw);
        cdr::LetGoIfGrown(stamp);
    }
};
ScratchFields& Scratch() {
    thread_local ScratchFields fields;
    return fields;
}

// Only the record's columns are split off: the rest of a longer row is read
// by no column (and stays in the raw text).
constexpr size_t kSplitFields = size_t(CdrDataStruct::kColumnCount);

// The field a parsed column is read from, or null when the row is too short.
struct RowFields {
    const std::vector<std::string_view>& fields;
    const std::array<int64_t, CdrDataStruct::kParsedColumnCount>& positions = CdrDataStruct::ParsedColumnPositions();
    const std::string_view* Of(CdrDataStruct::Column column) const {
        const int64_t col = positions[size_t(column)];
        if (col < 0 || size_t(col) >= fields.size()) return nullptr;
        return &fields[size_t(col)];
    }
};

}  // namespace

std::shared_ptr<CdrDataStruct> CdrDataStruct::FromTraceLine(std::string_view line, std::string_view dateText,
                                                            bool isSdl, std::string_view version) {
    auto record = std::make_shared<CdrDataStruct>();
    record->GenerateFieldDictionary(version);
    record->ProcessCdrData(line, dateText, isSdl);
    if (text::Trim(record->rawString()).empty()) return nullptr;
    return record;
}

std::shared_ptr<CdrDataStruct> CdrDataStruct::FromCdrFileLine(std::string_view line) {
    auto record = std::make_shared<CdrDataStruct>();
    record->ProcessRawCdrData(line);
    return record;
}

std::string_view CdrDataStruct::SdlStamp(std::string_view line, std::string_view dateText, std::string& room,
                                         int64_t& msec) {
    std::string_view timeText;
    if (auto bar = text::FindChar(line, '|')) {
        const auto next = text::FindChar(line, '|', *bar + 1);
        const size_t end = next ? *next : line.size();
        timeText = text::Trim(text::Mid(line, *bar + 1, end - *bar - 1));
    }
    room.reserve(dateText.size() + 1 + timeText.size());
    room.assign(dateText).append(1, ' ').append(timeText);
    msec = LineTimeMsec(dateText, timeText);
    return room;
}

std::string_view CdrDataStruct::PlainStamp(std::string_view line, int64_t& msec) {
    // The head ends before the first C when one stands before the first "|",
    // else before the first "|"; without a "|" there is no head.
    const auto bar = text::FindChar(line, '|');
    const auto c = text::IFind(line, "c");
    size_t headLen = 0;
    if (bar) headLen = (c && *c < *bar) ? *c : *bar;
    const std::string_view head = text::Trim(text::Left(line, headLen));

    std::string_view dateText;
    std::string_view timeText = head;
    if (auto blank = text::FindChar(head, ' ')) {
        dateText = text::Left(head, *blank);
        timeText = text::Mid(head, *blank + 1);
    }
    msec = LineTimeMsec(dateText, timeText);
    return head;
}

void CdrDataStruct::SetSdlTimestamp(std::string_view line, std::string_view dateText) {
    std::string room;
    int64_t msec = 0;
    const std::string_view stamp = SdlStamp(line, dateText, room, msec);
    cells_.Replace(kStampCell, stamp);
    SetNumber(kLineMsecCell, msec);
}

void CdrDataStruct::SetTimestamp(std::string_view line) {
    int64_t msec = 0;
    const std::string_view stamp = PlainStamp(line, msec);
    cells_.Replace(kStampCell, stamp);
    SetNumber(kLineMsecCell, msec);
}

void CdrDataStruct::ProcessCdrData(std::string_view line, std::string_view dateText, bool isSdl) {
    const auto dataMark = text::IFind(line, "CDR data ");
    if (!dataMark) return;
    auto mark = text::Find(line, ")-", *dataMark);
    if (!mark) mark = text::FindChar(line, '-');
    if (!mark) return;

    const size_t start = *mark + 2;
    std::string_view record;
    if (start <= line.size()) {
        const auto bar = text::FindChar(line, '|', start);
        record = text::Mid(line, start, bar ? *bar - start : std::string_view::npos);
    }

    // The disconnect column needs the line's own time for the trace offset.
    ScratchFields& fields = Scratch();
    int64_t lineMsec = 0;
    const std::string_view stamp =
        isSdl ? SdlStamp(line, dateText, fields.stamp, lineMsec) : PlainStamp(line, lineMsec);

    AssignWithoutLineEnds(record, fields.raw);
    cdr::SplitCdrFieldViews(fields.raw, fields.views, fields.unquoted, kSplitFields);
    FillColumns(fields.views, fields.raw, &stamp, lineMsec);
    fields.LetGoIfGrown();
}

void CdrDataStruct::ProcessRawCdrData(std::string_view line) {
    ScratchFields& fields = Scratch();
    fields.raw.assign(line);
    cdr::SplitCdrFieldViews(fields.raw, fields.views, fields.unquoted, kSplitFields);
    FillColumns(fields.views, fields.raw, nullptr, 0);
    fields.LetGoIfGrown();
}

void CdrDataStruct::FillColumns(const std::vector<std::string_view>& fields, std::string_view raw,
                                const std::string_view* stamp, int64_t lineMsec) {
    const bool fromTrace = stamp != nullptr;
    const bool fresh = cells_.Empty();
    if (!fresh) {
        cells_.Replace(kRawCell, raw);
        if (stamp) cells_.Replace(kStampCell, *stamp);
    }
    if (fields.empty()) {
        if (fresh) {
            cells_.AppendNew(kRawCell, raw);
            if (stamp) cells_.AppendNew(kStampCell, *stamp);
        }
        if (fromTrace) SetNumber(kLineMsecCell, lineMsec);
        return;
    }
    // Every column not kept below reads the same text out of the raw text.
    columnsInRawString_ = true;
    const RowFields row{.fields = fields};

    // The three times in the order the offset needs: disconnect, connect, origination.
    int64_t shifted[3] = {};
    bool present[3] = {};
    auto put = [&](int slot, int64_t whole) -> int64_t {
        present[slot] = true;
        shifted[slot] = whole;
        return cdr::WholeUtcSecondsToMsec(whole);
    };
    // A record read before keeps its offset unless this line finds one.
    int64_t gmtOffset = gmtOffsetSecs();
    LineNumbers numbers;
    enum { kLine, kOffset, kDisconnect };
    numbers.value[kLine] = lineMsec;
    numbers.set[kLine] = fromTrace;
    if (const std::string_view* value = row.Of(Column::dateTimeDisconnect)) {
        if (fromTrace) {
            gmtOffset = cdr::FindTimeOffset(*value, lineMsec);
            numbers.value[kOffset] = gmtOffset;
            numbers.set[kOffset] = true;
        }
        numbers.value[kDisconnect] = put(0, cdr::WholeSeconds(cdr::NumericValue(*value) + double(gmtOffset)));
        numbers.set[kDisconnect] = true;
    }
    if (const std::string_view* value = row.Of(Column::dateTimeConnect)) {
        // A call that never connected keeps its connect time of 0.
        const double seconds = cdr::NumericValue(*value);
        put(1, seconds == 0.0 ? 0 : cdr::WholeSeconds(seconds + double(gmtOffset)));
    }
    if (const std::string_view* value = row.Of(Column::dateTimeOrigination))
        dateTimeOriginationMsec = put(2, cdr::WholeSeconds(cdr::NumericValue(*value) + double(gmtOffset)));

    if (fresh) {
        FillFreshColumns(row.fields, raw, stamp, shifted, present, numbers);
        return;
    }
    // A record that had cells may hold some of these columns already: each
    // is set as text over whatever it held.
    static constexpr Column kTimeColumns[3][2] = {
        {Column::dateTimeDisconnect, Column::dateTimeDisconnectFormatted},
        {Column::dateTimeConnect, Column::dateTimeConnectFormatted},
        {Column::dateTimeOrigination, Column::dateTimeOriginationFormatted},
    };
    for (Column column : cdr::kKeptColumns)
        if (const std::string_view* value = row.Of(column)) SetText(column, *value);
    for (int slot = 0; slot < 3; ++slot) {
        if (!present[slot]) continue;
        SetText(kTimeColumns[slot][0], cdr::SecondsText(shifted[slot], false));
        SetText(kTimeColumns[slot][1], cdr::SecondsText(shifted[slot], true));
    }
    for (size_t k = 0; k < std::size(numbers.value); ++k)
        if (numbers.set[k]) SetNumber(LineNumbers::kCells[k], numbers.value[k]);
}

void CdrDataStruct::FillFreshColumns(const std::vector<std::string_view>& fields, std::string_view raw,
                                     const std::string_view* stamp, const int64_t (&seconds)[3],
                                     const bool (&present)[3], const LineNumbers& numbers) {
    using Cells = cdr::CdrCells;
    const RowFields row{.fields = fields};
    // The block is sized once: the raw text first, then the line's time, the
    // kept columns (a stretch of the raw text where that is shorter than a
    // copy and the column reads as written) and the times' whole seconds,
    // from which their texts are made when asked for.
    const auto rawBegin = reinterpret_cast<uintptr_t>(raw.data());
    const auto rawEnd = rawBegin + raw.size();
    struct Kept {
        Column column;
        std::string_view text;
        bool stretch;
    };
    Kept kept[std::size(cdr::kKeptColumns)];
    size_t keptCount = 0;
    size_t room = Cells::CellBytes(raw) + (stamp ? Cells::CellBytes(*stamp) : 0);
    // The block is empty: the raw text's cell comes first.
    const size_t rawAt = Cells::CellBytes(raw) - raw.size();
    for (Column column : cdr::kKeptColumns) {
        const std::string_view* value = row.Of(column);
        if (!value) continue;
        const size_t copyBytes = Cells::CellBytes(*value);
        size_t stretchBytes = copyBytes;
        // A text of a byte or two is never longer than the shortest stretch.
        if (copyBytes > Cells::StretchCellBytes(0, 0)) {
            const auto b = reinterpret_cast<uintptr_t>(value->data());
            if (b >= rawBegin && b + value->size() <= rawEnd && raw.size() <= UINT32_MAX - 64)
                stretchBytes = Cells::StretchCellBytes(rawAt + (b - rawBegin), value->size());
        }
        const bool stretch = stretchBytes < copyBytes;
        kept[keptCount++] = {column, *value, stretch};
        room += stretch ? stretchBytes : copyBytes;
    }
    constexpr size_t kSecondsBytes = sizeof(int64_t);
    for (int slot = 0; slot < 3; ++slot)
        if (present[slot]) room += Cells::CellBytes(std::string_view("12345678", kSecondsBytes));
    // The numbers of a fresh record take a cell only when not 0.
    for (size_t k = 0; k < std::size(numbers.value); ++k)
        if (numbers.set[k] && numbers.value[k] != 0) room += Cells::CellBytes(std::string_view("12345678", kSecondsBytes));
    cells_.Reserve(room);
    cells_.AppendNew(kRawCell, raw);
    if (stamp) cells_.AppendNew(kStampCell, *stamp);
    for (size_t i = 0; i < keptCount; ++i) {
        const Kept& k = kept[i];
        if (k.stretch)
            cells_.AppendStretch(uint8_t(k.column), rawAt + size_t(reinterpret_cast<uintptr_t>(k.text.data()) - rawBegin),
                                 k.text.size());
        else
            cells_.AppendNew(uint8_t(k.column), k.text);
    }
    for (int slot = 0; slot < 3; ++slot) {
        if (!present[slot]) continue;
        char whole[kSecondsBytes];
        std::memcpy(whole, &seconds[slot], sizeof whole);
        cells_.AppendNew(uint8_t(kSecondsCell + slot), std::string_view(whole, sizeof whole));
    }
    for (size_t k = 0; k < std::size(numbers.value); ++k) {
        if (!numbers.set[k] || numbers.value[k] == 0) continue;
        char number[sizeof(int64_t)];
        std::memcpy(number, &numbers.value[k], sizeof number);
        cells_.AppendNew(LineNumbers::kCells[k], std::string_view(number, sizeof number));
    }
}

}  // namespace qv::cdr
