// Time setters of the trace formats.
//
// Every setter builds the time from all its fields in one step on the 1904
// millisecond scale (no zone conversion, nothing set field by field on a
// "now" date). A format without a year takes it from qv::Clock; nothing else
// reads the clock, except the phone-log fallback when its time cannot be read.
#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/DecoderLog.h"
#include "base/CivilTime.h"
#include "base/Clock.h"
#include "model/Message.h"
#include "text/Regex.h"
#include "text/Text.h"
#include "text/TextHash.h"
#include "text/TraceFields.h"

namespace qv {

using qv::text::Regex;
using qv::text::RegexMatch;

namespace {

// Largest value a field is taken at: keeps the arithmetic far from overflow
// when a trace holds an absurd run of digits.
constexpr int64_t kFieldMax = 9999999;

struct TimeFields {
    int64_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
};

int64_t Num(std::string_view s) { return std::clamp<int64_t>(qv::text::ToInt(s, 0), 0, kFieldMax); }

// Local milliseconds of the fields. A month or day that reads 0 (missing or
// malformed text) counts as the first; values past the end of their range
// carry into the next larger field, as hours and minutes do.
int64_t BuildMsec(const TimeFields& f) {
    const int64_t month = std::max<int64_t>(f.month, 1);
    const int64_t day = std::max<int64_t>(f.day, 1);
    const int64_t days = qv::DaysFromCivil(f.year, month, day);
    const int64_t secs = days * 86400 + f.hour * 3600 + f.minute * 60 + f.second;
    return secs * 1000 + f.msec + qv::kMsec1904To1970;
}

// Month, day, hour, minute, second and milliseconds from consecutive groups.
void ReadMonthToMsec(const RegexMatch& m, int first, TimeFields& f) {
    f.month = Num(m.Group(first));
    f.day = Num(m.Group(first + 1));
    f.hour = Num(m.Group(first + 2));
    f.minute = Num(m.Group(first + 3));
    f.second = Num(m.Group(first + 4));
    f.msec = Num(m.Group(first + 5));
}

// Year first, then the rest as above.
void ReadYearToMsec(const RegexMatch& m, int first, TimeFields& f) {
    f.year = Num(m.Group(first));
    ReadMonthToMsec(m, first + 1, f);
}

int64_t MonthNumber(Message& m, std::string_view name) { return Num(m.MonthToDigit(name)); }

// The value of the digits s[at, at + n) when every one of them is a digit;
// -1 otherwise. Nearly every trace time is all digits where digits belong:
// those are read here directly, anything else goes the general way.
inline int64_t PlainDigits(std::string_view s, size_t at, size_t n) {
    int64_t v = 0;
    for (size_t i = at; i < at + n; ++i) {
        if (!qv::text::IsDigit(s[i])) return -1;
        v = v * 10 + (s[i] - '0');
    }
    return v;
}

// "hh:mm:ss.mmm" into the time fields; zeros for any other length.
void ReadCallManagerTime(std::string_view t, TimeFields& f) {
    if (t.size() != 12) {
        f.hour = f.minute = f.second = f.msec = 0;
        return;
    }
    const int64_t h = PlainDigits(t, 0, 2), m = PlainDigits(t, 3, 2), s = PlainDigits(t, 6, 2),
                  ms = PlainDigits(t, 9, 3);
    if (h >= 0 && m >= 0 && s >= 0 && ms >= 0) {
        f.hour = h;
        f.minute = m;
        f.second = s;
        f.msec = ms;
        return;
    }
    f.hour = Num(qv::text::Mid(t, 0, 2));
    f.minute = Num(qv::text::Mid(t, 3, 2));
    f.second = Num(qv::text::Mid(t, 6, 2));
    f.msec = Num(qv::text::Right(t, 3));
}

// "MM/DD/YYYY" into the date fields; zeros for any other length.
void ReadCallManagerDate(std::string_view d, TimeFields& f) {
    if (d.size() != 10) {
        f.year = f.month = f.day = 0;
        return;
    }
    const int64_t month = PlainDigits(d, 0, 2), day = PlainDigits(d, 3, 2), year = PlainDigits(d, 6, 4);
    if (month >= 0 && day >= 0 && year >= 0) {
        f.month = month;
        f.day = day;
        f.year = year;
        return;
    }
    f.month = Num(qv::text::Mid(d, 0, 2));
    f.day = Num(qv::text::Mid(d, 3, 2));
    f.year = Num(qv::text::Right(d, 4));
}

// Whether "MM/DD/YYYY" and "hh:mm:ss.mmm" (read into `f`) are exactly what
// qv::FormatDisplayTime prints for their milliseconds: digits where digits
// belong, and every field within its range (nothing carried into the next).
bool IsDisplayForm(std::string_view date, std::string_view time, const TimeFields& f) {
    if (date.size() != 10 || time.size() != 12) return false;
    if (date[2] != '/' || date[5] != '/' || time[2] != ':' || time[5] != ':' || time[8] != '.') return false;
    for (size_t i : {0, 1, 3, 4, 6, 7, 8, 9})
        if (!qv::text::IsDigit(date[i])) return false;
    for (size_t i : {0, 1, 3, 4, 6, 7, 9, 10, 11})
        if (!qv::text::IsDigit(time[i])) return false;
    return f.year >= 1904 && f.month >= 1 && f.month <= 12 && f.day >= 1 &&
           f.day <= qv::DaysInMonth(f.year, int(f.month)) && f.hour < 24 && f.minute < 60 && f.second < 60;
}

// The header date of an SDL trace, read once for all its lines: every
// message of a trace carries the same date text, and turning it into days
// costs more than the rest of the message's time.
struct SdlDate {
    char text[16];
    uint8_t size = 0;
    bool known = false;
    bool displayForm = false;  // the date half of IsDisplayForm
    int64_t days = 0;          // of the date as BuildMsec reads it
    // What a line without a time gives (an H.225 dump of a call-manager
    // trace is such a line): the same for every one of them, and its text,
    // the date and a blank, one box shared by all.
    int64_t timelessMsec = 0;
    qv::BoxedString timelessText;
};

const SdlDate& SdlDateOf(std::string_view date) {
    // Per thread: files are read on several threads at once, each with its own date.
    static thread_local SdlDate last;
    if (last.known && qv::SameText(date, std::string_view(last.text, last.size)))
        return last;
    TimeFields f;
    ReadCallManagerDate(date, f);
    SdlDate d;
    d.days = qv::DaysFromCivil(f.year, std::max<int64_t>(f.month, 1), std::max<int64_t>(f.day, 1));
    f.hour = f.minute = f.second = 0;
    d.displayForm = IsDisplayForm(date, "00:00:00.000", f);
    TimeFields timeless;
    ReadCallManagerTime(std::string_view(), timeless);
    ReadCallManagerDate(date, timeless);
    d.timelessMsec = BuildMsec(timeless);
    d.timelessText = std::string(date) + " ";
    // A date too long to keep is read again at every line (no trace writes one).
    if (date.size() <= sizeof(d.text)) {
        if (!date.empty()) std::memcpy(d.text, date.data(), date.size());
        d.size = uint8_t(date.size());
        d.known = true;
    }
    last = d;
    return last;
}

// "hh:mm:ss.mmm" with digits wherever ReadCallManagerTime reads them; false
// for anything else, which goes the general way. `separators` tells whether
// the three separators are the display form's.
inline bool ReadPlainCallManagerTime(std::string_view t, int64_t& h, int64_t& m, int64_t& s, int64_t& ms,
                                     bool& separators) {
    if (t.size() != 12) return false;
    const auto* p = reinterpret_cast<const unsigned char*>(t.data());
    unsigned d[12];
    unsigned bad = 0;
    for (size_t i : {0, 1, 3, 4, 6, 7, 9, 10, 11}) {
        d[i] = unsigned(p[i]) - '0';
        bad |= unsigned(d[i] > 9);
    }
    if (bad) return false;
    h = d[0] * 10 + d[1];
    m = d[3] * 10 + d[4];
    s = d[6] * 10 + d[7];
    ms = d[9] * 100 + d[10] * 10 + d[11];
    separators = p[2] == ':' && p[5] == ':' && p[8] == '.';
    return true;
}

// The second "|" field of a trace line, trimmed.
std::string_view SdlTimeText(std::string_view line) {
#if defined(__SSE2__)
    // A trace line starts "NNNNNNNN.SSS |hh:mm:ss.mmm |": its first two bars,
    // and no others before them, are told by two looks at its first bytes.
    constexpr size_t kFirst = 13, kSecond = 27;
    if (line.size() > kSecond && line[kSecond] == '|') {
        const __m128i bar = _mm_set1_epi8('|');
        auto bars = [&](size_t at) {
            return unsigned(_mm_movemask_epi8(
                _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(line.data() + at)), bar)));
        };
        // Bytes 0 .. 15 and 11 .. 26: the bar at 13 in both, none elsewhere.
        constexpr size_t kRest = kSecond - 16;
        if (bars(0) == 1u << kFirst && bars(kRest) == 1u << (kFirst - kRest))
            return qv::text::Trim(line.substr(kFirst + 1, kSecond - kFirst - 1));
    }
#endif
    const void* bar = line.empty() ? nullptr : std::memchr(line.data(), '|', line.size());
    if (!bar) return {};
    const char* from = static_cast<const char*>(bar) + 1;
    const char* const end = line.data() + line.size();
    const void* next = from == end ? nullptr : std::memchr(from, '|', size_t(end - from));
    return qv::text::Trim(std::string_view(from, size_t((next ? static_cast<const char*>(next) : end) - from)));
}

const std::string_view kMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}  // namespace

std::string Message::MonthToDigit(std::string_view month) {
    std::string_view last3 = month.size() == 3 ? month : qv::text::Right(month, 3);
    for (size_t i = 0; i < 12; ++i)
        if (last3 == kMonthNames[i]) return std::to_string(i + 1);
    return {};
}

void Message::SetLocalTime(int64_t localMsec) {
    epochMsecTimestamp = localMsec;
    StoreGmtOffset(0);
    timeStamp.clear();
    displayTimeFromMsec_ = true;
}

std::string_view Message::GetTimestamp() const {
    if (!displayTimeFromMsec_ || !timeStamp.empty()) return timeStamp;
    return timeStamp.FillOnce(qv::FormatDisplayTime(epochMsecTimestamp));
}

void Message::SetTimestamp(std::string_view line) {
    qv::text::Pos c = qv::text::FindChar(line, 'C');
    qv::text::Pos bar = qv::text::FindChar(line, '|');
    std::string_view prefix;
    if (c && bar && *c < *bar)
        prefix = qv::text::Left(line, *c);
    else if (bar)
        prefix = qv::text::Left(line, *bar);
    prefix = qv::text::Trim(prefix);
    timeStamp = std::string(prefix);
    displayTimeFromMsec_ = false;

    std::string_view dateText, timeText;
    if (qv::text::Pos blank = qv::text::FindChar(prefix, ' ')) {
        dateText = qv::text::Left(prefix, *blank);
        timeText = qv::text::Mid(prefix, *blank + 1);
    } else {
        timeText = prefix;
    }
    TimeFields f;
    ReadCallManagerTime(timeText, f);
    ReadCallManagerDate(dateText, f);
    epochMsecTimestamp = BuildMsec(f);
    StoreGmtOffset(0);
}

void Message::SetSdlTimestamp(std::string_view line, std::string_view date, int64_t utcOffsetSeconds,
                              bool useGlobalOffset) {
    const std::string_view timeText = SdlTimeText(line);

    const SdlDate& day = SdlDateOf(date);
    usingGlobalGmtOffset = useGlobalOffset;
    if (timeText.empty() && day.known) {
        epochMsecTimestamp = day.timelessMsec;
        StoreGmtOffset(utcOffsetSeconds);
        timeStamp = day.timelessText;
        displayTimeFromMsec_ = false;
        return;
    }
    int64_t h, m, s, ms;
    bool displayForm;
    if (ReadPlainCallManagerTime(timeText, h, m, s, ms, displayForm)) {
        epochMsecTimestamp = ((day.days * 86400 + h * 3600 + m * 60 + s) * 1000) + ms + qv::kMsec1904To1970;
        displayForm = displayForm && day.displayForm && h < 24 && m < 60 && s < 60;
    } else {
        TimeFields f;
        ReadCallManagerTime(timeText, f);
        ReadCallManagerDate(date, f);
        epochMsecTimestamp = BuildMsec(f);
        displayForm = IsDisplayForm(date, timeText, f);
    }
    // A well-formed trace time reads exactly as the display form of its
    // milliseconds: that text is made when first asked for instead of kept by
    // every message. Any other text is kept as written.
    if (displayForm) {
        timeStamp.clear();
        displayTimeFromMsec_ = true;
    } else {
        timeStamp = std::string(date) + " " + std::string(timeText);
        displayTimeFromMsec_ = false;
    }
    StoreGmtOffset(utcOffsetSeconds);
}

void Message::SetIosTimestamp(std::string_view text) {
    // Tried in this order; the first that matches anywhere decides.
    static const Regex kWithMsec(
        R"((Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) +(\d+) (\d\d):(\d\d):(\d\d)\.(\d\d\d))");
    static const Regex kYearMsec(
        R"((Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) +(\d+) (\d+) (\d\d):(\d\d):(\d\d)\.(\d\d\d))");
    static const Regex kYear(R"((Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) +(\d+) (\d+) (\d\d):(\d\d):(\d\d))");
    static const Regex kPlain(R"((Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) +(\d+) (\d\d):(\d\d):(\d\d))");

    TimeFields f;
    f.year = qv::Clock::CurrentYear();
    RegexMatch m;
    if (kWithMsec.Search(text, m)) {
        f.month = MonthNumber(*this, m.Group(1));
        f.day = Num(m.Group(2));
        f.hour = Num(m.Group(3));
        f.minute = Num(m.Group(4));
        f.second = Num(m.Group(5));
        f.msec = Num(m.Group(6));
    } else if (kYearMsec.Search(text, m) || kYear.Search(text, m)) {
        f.month = MonthNumber(*this, m.Group(1));
        f.day = Num(m.Group(2));
        if (!m.Group(3).empty()) f.year = Num(m.Group(3));
        f.hour = Num(m.Group(4));
        f.minute = Num(m.Group(5));
        f.second = Num(m.Group(6));
        f.msec = Num(m.Group(7));  // empty for the form without milliseconds
    } else if (kPlain.Search(text, m)) {
        f.month = MonthNumber(*this, m.Group(1));
        f.day = Num(m.Group(2));
        f.hour = Num(m.Group(3));
        f.minute = Num(m.Group(4));
        f.second = Num(m.Group(5));
    }
    SetLocalTime(BuildMsec(f));
}

void Message::SetCsfTimestamp(std::string_view text) {
    static const Regex kLong(R"((\d\d\d\d)-(\d\d)-(\d\d) (\d\d):(\d\d):(\d\d).(\d\d\d) DEBUG)");
    static const Regex kShort(R"((\d\d)-(\d\d) (\d\d):(\d\d):(\d\d).(\d\d\d) )");

    TimeFields f;
    f.year = qv::Clock::CurrentYear();
    RegexMatch m;
    int g = 0;  // group of the month
    if (kLong.Search(text, m)) {
        f.year = Num(m.Group(1));
        g = 2;
    } else if (kShort.Search(text, m)) {
        g = 1;
    }
    if (g) ReadMonthToMsec(m, g, f);
    SetLocalTime(BuildMsec(f));
}

void Message::SetIosEventTimestamp(uint64_t msecSince1970) {
    constexpr uint64_t kMax = uint64_t(std::numeric_limits<int64_t>::max() - qv::kMsec1904To1970);
    SetLocalTime(int64_t(std::min(msecSince1970, kMax)) + qv::kMsec1904To1970);
}

void Message::SetPcapTimestamp(uint32_t seconds, uint32_t usec) {
    SetLocalTime(int64_t(seconds) * 1000 + int64_t(usec / 1000) + qv::kMsec1904To1970);
}

void Message::SetCuspLogTimestamp(std::string_view text) {
    TimeFields f;
    RegexMatch m;
    if (qv::trace::ProxyReportHeader().Search(text, m)) {
        f.year = Num(m.Group(5));
        f.month = MonthNumber(*this, m.Group(4));
        f.day = Num(m.Group(3));
        f.hour = Num(m.Group(6));
        f.minute = Num(m.Group(7));
        f.second = Num(m.Group(8));
        f.msec = Num(m.Group(9));
    }
    SetLocalTime(BuildMsec(f));
}

void Message::SetCuspTimestamp(std::string_view text) {
    static const Regex kTxRx(R"((\d\d\d\d)-(\d\d)-(\d\d) (\d\d):(\d\d):(\d\d).(\d\d\d).*(TX|RX))");
    TimeFields f;
    RegexMatch m;
    if (kTxRx.Search(text, m)) {
        ReadYearToMsec(m, 1, f);
    }
    SetLocalTime(BuildMsec(f));
}

void Message::SetSynergyLiteTimestamp(std::string_view text) {
    static const Regex kPhone(
        R"((Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) +(\d+) (\d\d):(\d\d):(\d\d)\.(\d\d\d)(\d\d\d))");
    RegexMatch m;
    if (!kPhone.Search(text, m)) {
        qv::DecoderLog::Write("Error with reged match setting date for Synergy Lite in SetSynergyLiteTimestamp");
        // The log gives nothing to go on: fall back to the time of parsing, whole seconds.
        int64_t now = qv::Clock::NowMsec1904Local();
        SetLocalTime(now - ((now % 1000) + 1000) % 1000);
        return;
    }
    TimeFields f;
    f.year = qv::Clock::CurrentYear();
    f.month = MonthNumber(*this, m.Group(1));
    f.day = Num(m.Group(2));
    f.hour = Num(m.Group(3));
    f.minute = Num(m.Group(4));
    f.second = Num(m.Group(5));
    f.msec = Num(m.Group(6));  // the last three fraction digits are dropped, not rounded
    SetLocalTime(BuildMsec(f));
}

void Message::SetVcsTimestamp(std::string_view text) {
    static const Regex kUtc(R"re(UTCTime="(\d\d\d\d)-(\d\d)-(\d\d) (\d\d):(\d\d):(\d\d),(\d\d\d)")re");
    static const Regex kIsoLocal(R"((\d\d\d\d)-(\d\d)-(\d\d)T(\d\d):(\d\d):(\d\d)(\+|\-)(\d\d):(\d\d))");

    TimeFields f;
    int64_t offsetHours = 0, offsetMinutes = 0;
    RegexMatch m;
    if (kUtc.Search(text, m)) {
        ReadYearToMsec(m, 1, f);
        RegexMatch iso;
        if (kIsoLocal.Search(text, iso)) {
            offsetHours = Num(iso.Group(8));
            offsetMinutes = Num(iso.Group(9));
            if (iso.Group(7) == "-") {
                offsetHours = -offsetHours;
                offsetMinutes = -offsetMinutes;
            }
        }
    }
    const int64_t gmt = BuildMsec(f);
    // The trace's own offset: local time follows it, not the preferences.
    SetLocalTime(gmt + (offsetHours * 3600 + offsetMinutes * 60) * 1000);
    StoreGmtOffset(offsetHours * 3600 + offsetMinutes * 60);
    usingGlobalGmtOffset = false;
}

void Message::SetWebExTimestamp(std::string_view text) {
    static const Regex kConf(R"(\[(\d\d\d\d)(\d\d)(\d\d)-(\d\d)(\d\d)(\d\d).(\d\d\d) .*\] INFO .*)");
    TimeFields f;
    RegexMatch m;
    if (kConf.Search(text, m)) {
        ReadYearToMsec(m, 1, f);
    }
    SetLocalTime(BuildMsec(f));
}

}  // namespace qv
