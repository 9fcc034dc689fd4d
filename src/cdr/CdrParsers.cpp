#include "cdr/CdrParsers.h"

#include "base/CivilTime.h"
#include "cdr/CdrTime.h"
#include "text/Text.h"

namespace qv::cdr {

void SplitCdrFields(std::string_view s, std::vector<std::string>& out) {
    out.clear();
    const size_t n = s.size();
    // Once a search for a closing quote has run to the end of the record, a
    // later quoted field can only close inside its own leading run of quotes:
    // past that run the earlier search has seen the same text the same way.
    // Remembering this keeps the split linear on hostile input.
    bool closeSearchFailed = false;
    size_t i = 0;
    for (;;) {
        if (i < n && s[i] == '"') {
            std::string value;
            bool closed = false;
            size_t closeAt = 0;
            if (!closeSearchFailed) {
                for (size_t j = i + 1; j < n;) {
                    if (s[j] != '"') {
                        value.push_back(s[j++]);
                    } else if (j + 1 < n && s[j + 1] == '"') {
                        value.push_back('"');
                        j += 2;
                    } else if (j + 1 == n || s[j + 1] == ',') {
                        closed = true;
                        closeAt = j;
                        break;
                    } else {
                        value.push_back('"');
                        ++j;
                    }
                }
                if (!closed) closeSearchFailed = true;
            } else {
                size_t run = 0;
                while (i + 1 + run < n && s[i + 1 + run] == '"') ++run;
                const size_t after = i + 1 + run;
                if (run % 2 == 1 && (after == n || s[after] == ',')) {
                    closed = true;
                    closeAt = after - 1;
                    value.assign(run / 2, '"');
                }
            }
            if (closed) {
                out.push_back(std::move(value));
                if (closeAt + 1 >= n) return;
                i = closeAt + 2;  // past the quote and its comma
                continue;
            }
        }
        const auto comma = text::FindChar(s, ',', i);
        const size_t end = comma ? *comma : n;
        out.push_back(CdrDataStruct::StripQuotes(text::Mid(s, i, end - i)));
        if (!comma) return;
        i = *comma + 1;
    }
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
int64_t LineTimeMsec(std::string_view dateText, std::string_view timeText) {
    int64_t hour = 0, minute = 0, second = 0, msec = 0;
    int64_t month = 0, day = 0, year = 0;
    if (timeText.size() == 12) {
        hour = text::ToInt(text::Mid(timeText, 0, 2));
        minute = text::ToInt(text::Mid(timeText, 3, 2));
        second = text::ToInt(text::Mid(timeText, 6, 2));
        msec = text::ToInt(text::Right(timeText, 3));
    }
    if (dateText.size() == 10) {
        month = text::ToInt(text::Mid(dateText, 0, 2));
        day = text::ToInt(text::Mid(dateText, 3, 2));
        year = text::ToInt(text::Right(dateText, 4));
    }
    // Every part is at most four digits, so out-of-range fields (a month of 0,
    // an hour of 99) are simply carried by the civil arithmetic.
    const int64_t days = DaysFromCivil(year, month, day);
    const int64_t secs = days * 86400 + hour * 3600 + minute * 60 + second;
    return secs * 1000 + msec + kMsec1904To1970;
}

std::string WithoutLineEnds(std::string_view s) {
    std::string r;
    r.reserve(s.size());
    for (char c : s)
        if (c != '\r' && c != '\n') r.push_back(c);
    return r;
}

}  // namespace

}  // namespace qv::cdr

using namespace qv;

void CdrDataStruct::SetSdlTimestamp(std::string_view line, std::string_view dateText) {
    std::string_view timeText;
    if (auto bar = text::FindChar(line, '|')) {
        const auto next = text::FindChar(line, '|', *bar + 1);
        const size_t end = next ? *next : line.size();
        timeText = text::Trim(text::Mid(line, *bar + 1, end - *bar - 1));
    }
    timeStamp = std::string(dateText) + " " + std::string(timeText);
    epochMsecTimestamp = cdr::LineTimeMsec(dateText, timeText);
}

void CdrDataStruct::SetTimestamp(std::string_view line) {
    // The head ends before the first C when one stands before the first "|",
    // else before the first "|"; without a "|" there is no head.
    const auto bar = text::FindChar(line, '|');
    const auto c = text::IFind(line, "c");
    size_t headLen = 0;
    if (bar) headLen = (c && *c < *bar) ? *c : *bar;
    const std::string_view head = text::Trim(text::Left(line, headLen));
    timeStamp = std::string(head);

    std::string_view dateText;
    std::string_view timeText = head;
    if (auto blank = text::FindChar(head, ' ')) {
        dateText = text::Left(head, *blank);
        timeText = text::Mid(head, *blank + 1);
    }
    epochMsecTimestamp = cdr::LineTimeMsec(dateText, timeText);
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
std::vector<std::string>& ScratchPieces() {
    thread_local std::vector<std::string> pieces;
    return pieces;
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
    if (isSdl)
        SetSdlTimestamp(line, dateText);
    else
        SetTimestamp(line);

    rawString = cdr::WithoutLineEnds(record);
    std::vector<std::string>& pieces = ScratchPieces();
    cdr::SplitCdrFields(rawString, pieces);
    FillColumns(pieces, true);
}

void CdrDataStruct::ProcessRawCdrData(std::string_view line) {
    rawString = std::string(line);
    std::vector<std::string>& pieces = ScratchPieces();
    cdr::SplitCdrFields(line, pieces);
    FillColumns(pieces, false);
}

void CdrDataStruct::FillColumns(const std::vector<std::string>& pieces, bool fromTrace) {
    if (pieces.empty()) return;
    // Every column not kept below reads the same text out of rawString.
    columnsInRawString_ = true;
    const auto& positions = ParsedColumnPositions();
    const int64_t last = int64_t(pieces.size()) - 1;
    auto piece = [&](Column column) -> const std::string* {
        const int64_t col = positions[size_t(column)];
        if (col < 0 || col > last) return nullptr;
        return &pieces[size_t(col)];
    };
    for (Column column : kKeptColumns)
        if (const std::string* value = piece(column)) SetText(column, *value);

    // The three times in the order the offset needs: disconnect, connect, origination.
    if (const std::string* value = piece(Column::dateTimeDisconnect)) {
        if (fromTrace) gmtOffsetSecs = FindTimeOffset(*value, epochMsecTimestamp);
        const int64_t shifted = cdr::WholeSeconds(cdr::NumericValue(*value) + double(gmtOffsetSecs));
        const std::string field = std::to_string(shifted);
        SetText(Column::dateTimeDisconnect, field);
        dateTimeDisconnectMsec = ConvertUtcDateTimeToMsec(field);
        SetText(Column::dateTimeDisconnectFormatted, ConvertUtcDateTimeToString(field));
    }
    if (const std::string* value = piece(Column::dateTimeConnect)) {
        // A call that never connected keeps its connect time of 0.
        const double seconds = cdr::NumericValue(*value);
        const int64_t shifted = seconds == 0.0 ? 0 : cdr::WholeSeconds(seconds + double(gmtOffsetSecs));
        const std::string field = std::to_string(shifted);
        SetText(Column::dateTimeConnect, field);
        SetText(Column::dateTimeConnectFormatted, ConvertUtcDateTimeToString(field));
    }
    if (const std::string* value = piece(Column::dateTimeOrigination)) {
        const int64_t shifted = cdr::WholeSeconds(cdr::NumericValue(*value) + double(gmtOffsetSecs));
        const std::string field = std::to_string(shifted);
        SetText(Column::dateTimeOrigination, field);
        dateTimeOriginationMsec = ConvertUtcDateTimeToMsec(field);
        SetText(Column::dateTimeOriginationFormatted, ConvertUtcDateTimeToString(field));
    }
}
