/*
 * Cuts single call-manager trace lines into the values the readers need: times, addresses, node
 * ids, type names and brace counts. The functions keep no state and look at one text at a time;
 * what spans several lines, such as the running brace depth of a dump, is summed by the caller. A
 * part that is not found comes back as zero, an empty text or nullopt. The functions that return a
 * string_view point into the caller's text, so the result must be copied before that text goes
 * away.
 */
#include "parsers/callmanager/CallManagerLines.h"

#include <charconv>

#include "base/CivilTime.h"
#include "text/Text.h"

namespace qv::cm {

namespace t = qv::text;

int64_t GetTimestamp(std::string_view text) {
    t::Pos c = t::IFind(text, "C");
    t::Pos bar = t::FindChar(text, '|');
    // The head ends at the first C or the first bar, whichever comes earlier. Without a bar it
    // stays empty, even when there is a C, and all fields below count as 0.
    std::string_view head;
    if (bar) head = (c && *c < *bar) ? t::Left(text, *c) : t::Left(text, *bar);
    head = t::Trim(head);

    std::string_view datePart, timePart;
    if (t::Pos blank = t::FindChar(head, ' ')) {
        datePart = t::Left(head, *blank);
        timePart = t::Mid(head, *blank + 1);
    } else {
        timePart = head;
    }

    int64_t hour = 0, minute = 0, second = 0;
    double msec = 0;
    // The fields are cut at fixed offsets, so only a time of exactly 12 characters is read:
    // 10:20:30.456 gives 10, 20, 30 and 456 ms.
    if (timePart.size() == 12) {
        hour = t::ToInt(t::Mid(timePart, 0, 2));
        minute = t::ToInt(t::Mid(timePart, 3, 2));
        second = t::ToInt(t::Mid(timePart, 6, 2));
        msec = t::ToDouble(t::Right(timePart, 3));
    }
    int64_t year = 0, month = 0, day = 0;
    if (datePart.size() == 10) {
        month = t::ToInt(t::Mid(datePart, 0, 2));
        day = t::ToInt(t::Mid(datePart, 3, 2));
        year = t::ToInt(t::Right(datePart, 4));
    }
    const int64_t days = DaysFromCivil(year, month, day);
    const int64_t secs = days * 86400 + hour * 3600 + minute * 60 + second + kSec1904To1970;
    return int64_t(double(secs) * 1000.0 + msec);
}

std::string intelToDecimal(std::string_view hexText) {
    char buf[8] = {'0', '0', '0', '0', '0', '0', '0', '0'};
    size_t have = 0;
    if (hexText.size() == 7) {
        buf[0] = '0';
        for (size_t i = 0; i < 7; ++i) buf[i + 1] = hexText[i];
        have = 8;
    } else {
        have = hexText.size() < 8 ? hexText.size() : 8;
        for (size_t i = 0; i < have; ++i) buf[i] = hexText[i];
    }
    // A pair reads its leading hex digits; a missing or unreadable pair gives 0.
    auto pair = [&](size_t at) -> int {
        // `have` keeps the filler zeros of `buf` from being read as digits: "0A1" has three
        // characters, so its pairs are 10, 1, 0 and 0, which gives 0.0.1.10.
        if (at >= have) return 0;
        int hi = t::HexValue(buf[at]);
        if (hi < 0) return 0;
        if (at + 1 >= have) return hi;
        int lo = t::HexValue(buf[at + 1]);
        return lo < 0 ? hi : hi * 16 + lo;
    };
    char r[16];
    char* w = r;
    // The last pair is written first: 0A01A8C0 becomes 192.168.1.10.
    const size_t order[4] = {6, 4, 2, 0};
    for (int i = 0; i < 4; ++i) {
        if (i) *w++ = '.';
        w = std::to_chars(w, r + sizeof r, pair(order[i])).ptr;
    }
    return std::string(r, size_t(w - r));
}

std::string FindProtocol(std::string_view text) { return t::IContains(text, "H225") ? "H225" : "Q931"; }

namespace {
bool DigitsAt(std::string_view s, size_t at, size_t n) {
    if (at + n > s.size()) return false;
    for (size_t i = 0; i < n; ++i)
        if (!t::IsDigit(s[at + i])) return false;
    return true;
}
bool SeparatorAt(std::string_view s, size_t at) { return at < s.size() && !t::IsDigit(s[at]); }
// "hh:mm:ss.mmm" at `at`.
bool TimeAt(std::string_view s, size_t at) {
    return DigitsAt(s, at, 2) && SeparatorAt(s, at + 2) && DigitsAt(s, at + 3, 2) && SeparatorAt(s, at + 5) &&
           DigitsAt(s, at + 6, 2) && SeparatorAt(s, at + 8) && DigitsAt(s, at + 9, 3);
}
}  // namespace

bool IsTimestampedEntryStart(std::string_view line) {
    size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    // A dated line cannot pass as a bare time: in 08/15/2014 the ninth character is a digit where
    // the time needs a separator.
    if (TimeAt(line, i)) return true;
    // "MM/DD/YYYY hh:mm:ss.mmm"
    return DigitsAt(line, i, 2) && SeparatorAt(line, i + 2) && DigitsAt(line, i + 3, 2) &&
           SeparatorAt(line, i + 5) && DigitsAt(line, i + 6, 4) && i + 10 < line.size() && line[i + 10] == ' ' &&
           TimeAt(line, i + 11);
}

// The result may be negative for a line that closes more than it opens; the dump readers add it up
// and read on while the sum is above 0.
int64_t BraceDelta(std::string_view text) {
    int64_t d = 0;
    for (char ch : text) {
        if (ch == '{')
            ++d;
        else if (ch == '}')
            --d;
    }
    return d;
}

int64_t OpenBraceCount(std::string_view text) {
    int64_t n = 0;
    for (char ch : text) n += (ch == '{');
    return n;
}

std::optional<std::string_view> NodeIdTag(std::string_view line) {
    t::Pos p = t::Find(line, "<NID::");
    if (!p) return std::nullopt;
    return t::BetweenOrEnd(t::Mid(line, *p), "<NID::", ">");
}

std::string GatewayAddressOfLine(std::string_view text) {
    t::Pos p = t::Find(text, "IpAddr=");
    if (!p) return {};
    const size_t s = *p + 7;
    t::Pos q = t::FindChar(text, ' ', s);
    std::string_view v = q ? t::Mid(text, s, *q - s) : t::Mid(text, s);
    return std::string(t::Trim(v));
}

std::string_view H225TypeNameView(std::string_view startLine) {
    t::Pos p = t::Find(startLine, "value H323");
    if (!p) return {};
    // Skips only "value ", so the name keeps its H323: "value H323-UserInformation ::=" gives
    // H323-UserInformation.
    const size_t s = *p + 6;
    t::Pos q = t::FindChar(startLine, ' ', s);
    return q ? t::Mid(startLine, s, *q - s) : t::Mid(startLine, s);
}

std::string H225TypeName(std::string_view startLine) { return std::string(H225TypeNameView(startLine)); }

}  // namespace qv::cm
