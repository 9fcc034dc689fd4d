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
    std::vector<std::string> pieces;
    cdr::SplitCdrFields(rawString, pieces);
    FillColumns(pieces, true);
}

void CdrDataStruct::ProcessRawCdrData(std::string_view line) {
    rawString = std::string(line);
    std::vector<std::string> pieces;
    cdr::SplitCdrFields(line, pieces);
    FillColumns(pieces, false);
}

void CdrDataStruct::FillColumns(const std::vector<std::string>& pieces, bool fromTrace) {
    if (pieces.empty()) return;
    const int64_t last = int64_t(pieces.size()) - 1;
    for (const ColumnProperty& row : ColumnProperties()) {
        const int64_t col = GetCdrField(row.key);
        if (col < 0 || col > last) continue;
        std::string& field = this->*row.member;
        field = pieces[size_t(col)];

        if (row.member == &CdrDataStruct::dateTimeDisconnect) {
            if (fromTrace) gmtOffsetSecs = FindTimeOffset(field, epochMsecTimestamp);
            const int64_t shifted = cdr::WholeSeconds(cdr::NumericValue(field) + double(gmtOffsetSecs));
            field = std::to_string(shifted);
            dateTimeDisconnectMsec = ConvertUtcDateTimeToMsec(field);
            dateTimeDisconnectFormatted = ConvertUtcDateTimeToString(field);
        } else if (row.member == &CdrDataStruct::dateTimeConnect) {
            // A call that never connected keeps its connect time of 0.
            const double value = cdr::NumericValue(field);
            const int64_t shifted = value == 0.0 ? 0 : cdr::WholeSeconds(value + double(gmtOffsetSecs));
            field = std::to_string(shifted);
            dateTimeConnectFormatted = ConvertUtcDateTimeToString(field);
        } else if (row.member == &CdrDataStruct::dateTimeOrigination) {
            const int64_t shifted = cdr::WholeSeconds(cdr::NumericValue(field) + double(gmtOffsetSecs));
            field = std::to_string(shifted);
            dateTimeOriginationMsec = ConvertUtcDateTimeToMsec(field);
            dateTimeOriginationFormatted = ConvertUtcDateTimeToString(field);
        }
    }
}
