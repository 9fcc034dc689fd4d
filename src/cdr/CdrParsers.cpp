#include "cdr/CdrParsers.h"

#include <charconv>
#include <cstring>
#include <iterator>

#include "base/CivilTime.h"
#include "cdr/CdrTime.h"
#include "text/Text.h"

namespace qv::cdr {

namespace {

// StripQuotes without a copy.
std::string_view StripQuotesView(std::string_view text) {
    if (text.size() < 2) return text;
    const size_t start = text.front() == '"' ? 1 : 0;
    const size_t end = text.back() == '"' ? text.size() - 1 : text.size();
    if (end <= start) return {};
    return text.substr(start, end - start);
}

}  // namespace

void SplitCdrFieldViews(std::string_view s, std::vector<std::string_view>& out, std::string& unquoted) {
    out.clear();
    unquoted.clear();
    // A quoted value is never longer than its own text, nor a failed search's
    // bytes longer than the rest of the record: with this room the buffer
    // never moves, and the views taken into it stay good.
    unquoted.reserve(s.size());
    const size_t n = s.size();
    // Once a search for a closing quote has run to the end of the record, a
    // later quoted field can only close inside its own leading run of quotes:
    // past that run the earlier search has seen the same text the same way.
    // Remembering this keeps the split linear on hostile input.
    bool closeSearchFailed = false;
    size_t i = 0;
    for (;;) {
        if (i < n && s[i] == '"') {
            const size_t valueStart = unquoted.size();
            bool closed = false;
            size_t closeAt = 0;
            if (!closeSearchFailed) {
                for (size_t j = i + 1; j < n;) {
                    if (s[j] != '"') {
                        // The run up to the next quote in one step.
                        const void* q = std::memchr(s.data() + j, '"', n - j);
                        const size_t to = q ? size_t(static_cast<const char*>(q) - s.data()) : n;
                        unquoted.append(s.data() + j, to - j);
                        j = to;
                    } else if (j + 1 < n && s[j + 1] == '"') {
                        unquoted.push_back('"');
                        j += 2;
                    } else if (j + 1 == n || s[j + 1] == ',') {
                        closed = true;
                        closeAt = j;
                        break;
                    } else {
                        unquoted.push_back('"');
                        ++j;
                    }
                }
                if (!closed) {
                    closeSearchFailed = true;
                    unquoted.resize(valueStart);
                }
            } else {
                size_t run = 0;
                while (i + 1 + run < n && s[i + 1 + run] == '"') ++run;
                const size_t after = i + 1 + run;
                if (run % 2 == 1 && (after == n || s[after] == ',')) {
                    closed = true;
                    closeAt = after - 1;
                    unquoted.append(run / 2, '"');
                }
            }
            if (closed) {
                out.emplace_back(unquoted.data() + valueStart, unquoted.size() - valueStart);
                if (closeAt + 1 >= n) return;
                i = closeAt + 2;  // past the quote and its comma
                continue;
            }
        }
        const void* comma = i < n ? std::memchr(s.data() + i, ',', n - i) : nullptr;
        const size_t end = comma ? size_t(static_cast<const char*>(comma) - s.data()) : n;
        out.push_back(StripQuotesView(s.substr(i, end - i)));
        if (!comma) return;
        i = end + 1;
    }
}

void SplitCdrFields(std::string_view s, std::vector<std::string>& out) {
    thread_local std::vector<std::string_view> views;
    thread_local std::string unquoted;
    SplitCdrFieldViews(s, views, unquoted);
    out.assign(views.begin(), views.end());
}

std::string CdrFieldAt(std::string_view record, size_t index) {
    thread_local std::string lastRecord;
    thread_local std::vector<std::string> lastFields;
    thread_local bool any = false;
    if (!any || record != lastRecord) {
        SplitCdrFields(record, lastFields);
        lastRecord.assign(record);
        any = true;
    }
    return index < lastFields.size() ? lastFields[index] : std::string();
}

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

}  // namespace

}  // namespace qv::cdr

using namespace qv;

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
    msec = cdr::LineTimeMsec(dateText, timeText);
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
    msec = cdr::LineTimeMsec(dateText, timeText);
    return head;
}

void CdrDataStruct::SetSdlTimestamp(std::string_view line, std::string_view dateText) {
    std::string room;
    const std::string_view stamp = SdlStamp(line, dateText, room, epochMsecTimestamp);
    cells_.Replace(Cells::kStampCell, stamp);
}

void CdrDataStruct::SetTimestamp(std::string_view line) {
    const std::string_view stamp = PlainStamp(line, epochMsecTimestamp);
    cells_.Replace(Cells::kStampCell, stamp);
}

std::string CdrDataStruct::TimeText(int64_t seconds, bool formatted) {
    char digits[24];
    const auto done = std::to_chars(digits, std::end(digits), seconds);
    const std::string_view field(digits, size_t(done.ptr - digits));
    if (!formatted) return std::string(field);
    return cdr::FormatCdrDateTime(ConvertUtcDateTimeToMsec(field));
}

namespace {

// The columns the call list, its filters and the load's passes read: a
// parsed record keeps these itself and leaves the others in its text.
constexpr CdrDataStruct::Column kKeptColumns[] = {
    CdrDataStruct::Column::cdrRecordType,
    CdrDataStruct::Column::globalCallID_callManagerId,
    CdrDataStruct::Column::globalCallID_callId,
    CdrDataStruct::Column::globalCallId_ClusterID,
    CdrDataStruct::Column::callingPartyNumber,
    CdrDataStruct::Column::outpulsedCallingPartyNumber,
    CdrDataStruct::Column::originalCalledPartyNumber,
    CdrDataStruct::Column::finalCalledPartyNumber,
    CdrDataStruct::Column::outpulsedCalledPartyNumber,
    CdrDataStruct::Column::origCause_value,
    CdrDataStruct::Column::destCause_value,
    CdrDataStruct::Column::IncomingProtocolID,
    CdrDataStruct::Column::OutgoingProtocolID,
    CdrDataStruct::Column::IncomingProtocolCallRef,
    CdrDataStruct::Column::OutgoingProtocolCallRef,
    CdrDataStruct::Column::origIpAddr,
    CdrDataStruct::Column::destIpAddr,
    CdrDataStruct::Column::origIpv4v6Addr,
    CdrDataStruct::Column::destIpv4v6Addr,
};

// Pieces of the record being parsed on this thread, reused line after line.
struct ScratchFields {
    std::vector<std::string_view> views;
    std::string unquoted;
    std::string raw;
    std::string stamp;
};
ScratchFields& Scratch() {
    thread_local ScratchFields fields;
    return fields;
}

}  // namespace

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
    const std::string_view stamp =
        isSdl ? SdlStamp(line, dateText, fields.stamp, epochMsecTimestamp) : PlainStamp(line, epochMsecTimestamp);

    cdr::AssignWithoutLineEnds(record, fields.raw);
    cdr::SplitCdrFieldViews(fields.raw, fields.views, fields.unquoted);
    FillColumns(fields.views, true, fields.raw, &stamp);
}

void CdrDataStruct::ProcessRawCdrData(std::string_view line) {
    ScratchFields& fields = Scratch();
    fields.raw.assign(line);
    cdr::SplitCdrFieldViews(fields.raw, fields.views, fields.unquoted);
    FillColumns(fields.views, false, fields.raw, nullptr);
}

void CdrDataStruct::FillColumns(const std::vector<std::string_view>& fields, bool fromTrace, std::string_view raw,
                                const std::string_view* stamp) {
    const bool fresh = cells_.Empty();
    if (!fresh) {
        cells_.Replace(Cells::kRawCell, raw);
        if (stamp) cells_.Replace(Cells::kStampCell, *stamp);
    }
    if (fields.empty()) {
        if (fresh) {
            cells_.AppendNew(Cells::kRawCell, raw);
            if (stamp) cells_.AppendNew(Cells::kStampCell, *stamp);
        }
        return;
    }
    // Every column not kept below reads the same text out of the raw text.
    columnsInRawString_ = true;
    const auto& positions = ParsedColumnPositions();
    const int64_t last = int64_t(fields.size()) - 1;
    auto fieldOf = [&](Column column) -> const std::string_view* {
        const int64_t col = positions[size_t(column)];
        if (col < 0 || col > last) return nullptr;
        return &fields[size_t(col)];
    };

    // The three times in the order the offset needs: disconnect, connect, origination.
    int64_t shifted[3] = {};
    bool present[3] = {};
    char digits[3][24];
    std::string_view secondsText[3];
    auto put = [&](int slot, int64_t whole) -> int64_t {
        present[slot] = true;
        shifted[slot] = whole;
        if (!fresh) {
            const auto done = std::to_chars(digits[slot], std::end(digits[slot]), whole);
            secondsText[slot] = std::string_view(digits[slot], size_t(done.ptr - digits[slot]));
        }
        return cdr::WholeUtcSecondsToMsec(whole);
    };
    if (const std::string_view* value = fieldOf(Column::dateTimeDisconnect)) {
        if (fromTrace) gmtOffsetSecs = FindTimeOffset(*value, epochMsecTimestamp);
        dateTimeDisconnectMsec = put(0, cdr::WholeSeconds(cdr::NumericValue(*value) + double(gmtOffsetSecs)));
    }
    if (const std::string_view* value = fieldOf(Column::dateTimeConnect)) {
        // A call that never connected keeps its connect time of 0.
        const double seconds = cdr::NumericValue(*value);
        put(1, seconds == 0.0 ? 0 : cdr::WholeSeconds(seconds + double(gmtOffsetSecs)));
    }
    if (const std::string_view* value = fieldOf(Column::dateTimeOrigination))
        dateTimeOriginationMsec = put(2, cdr::WholeSeconds(cdr::NumericValue(*value) + double(gmtOffsetSecs)));

    static constexpr Column kTimeColumns[3][2] = {
        {Column::dateTimeDisconnect, Column::dateTimeDisconnectFormatted},
        {Column::dateTimeConnect, Column::dateTimeConnectFormatted},
        {Column::dateTimeOrigination, Column::dateTimeOriginationFormatted},
    };
    if (!fresh) {
        // A record that had cells may hold some of these columns already:
        // each is set as text over whatever it held.
        for (Column column : kKeptColumns)
            if (const std::string_view* value = fieldOf(column)) SetText(column, *value);
        for (int slot = 0; slot < 3; ++slot) {
            if (!present[slot]) continue;
            SetText(kTimeColumns[slot][0], secondsText[slot]);
            SetText(kTimeColumns[slot][1], TimeText(shifted[slot], true));
        }
        return;
    }

    // A new record's block is sized once: its raw text first, then the line's
    // time, the kept columns (a stretch of the raw text where that is
    // shorter than a copy and the column reads as written) and the times'
    // whole seconds, from which their texts are made when asked for.
    const auto rawBegin = reinterpret_cast<uintptr_t>(raw.data());
    const auto rawEnd = rawBegin + raw.size();
    struct Kept {
        Column column;
        std::string_view text;
        bool stretch;
    };
    Kept kept[std::size(kKeptColumns)];
    size_t keptCount = 0;
    size_t room = Cells::CellBytes(raw) + (stamp ? Cells::CellBytes(*stamp) : 0);
    for (Column column : kKeptColumns) {
        const std::string_view* value = fieldOf(column);
        if (!value) continue;
        const auto b = reinterpret_cast<uintptr_t>(value->data());
        const bool stretch = Cells::CellBytes(*value) > Cells::kStretchCellBytes && b >= rawBegin &&
                             b + value->size() <= rawEnd && raw.size() <= UINT32_MAX - 64;
        kept[keptCount++] = {column, *value, stretch};
        room += stretch ? Cells::kStretchCellBytes : Cells::CellBytes(*value);
    }
    for (int slot = 0; slot < 3; ++slot)
        if (present[slot]) room += Cells::CellBytes(std::string_view(digits[slot], sizeof(int64_t)));  // its 8 bytes
    cells_.Reserve(room);
    const size_t rawAt = cells_.AppendNew(Cells::kRawCell, raw);
    if (stamp) cells_.AppendNew(Cells::kStampCell, *stamp);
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
        char whole[sizeof(int64_t)];
        std::memcpy(whole, &shifted[slot], sizeof whole);
        cells_.AppendNew(uint8_t(Cells::kSecondsCell + slot), std::string_view(whole, sizeof whole));
    }
}
