#include "base/CivilTime.h"

#include <limits>

#include "text/Text.h"

namespace qv {

namespace {

constexpr int64_t kMsecPerDay = 86400000;
constexpr int64_t kDays1904To1970 = kMsec1904To1970 / kMsecPerDay;
static_assert(kDays1904To1970 * kMsecPerDay == kMsec1904To1970);
// Days either side of 1970 whose year still fits an int (two billion years).
constexpr int64_t kMaxCivilDays = 365LL * 2'000'000'000;

constexpr int64_t Clamp(int64_t v, int64_t bound) { return v < -bound ? -bound : (v > bound ? bound : v); }

}  // namespace

int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
    // Counts far past any date (from a damaged field) are taken at a bound
    // where none of the sums below can overflow.
    y = Clamp(y, 1'000'000'000'000LL);
    m = Clamp(m, 1'000'000'000'000LL);
    d = Clamp(d, 1'000'000'000'000'000LL);
    // Carry an out-of-range month into the year first.
    y += (m - 1) >= 0 ? (m - 1) / 12 : -((12 - m) / 12);
    m = ((m - 1) % 12 + 12) % 12 + 1;
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int& y, int& m, int& d) {
    z = Clamp(z, kMaxCivilDays) + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t yy = yoe + era * 400;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    d = int(doy - (153 * mp + 2) / 5 + 1);
    m = int(mp < 10 ? mp + 3 : mp - 9);
    y = int(yy + (m <= 2));
}

bool IsLeapYear(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int64_t y, int m) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m < 1 || m > 12) return 0;
    return m == 2 && IsLeapYear(y) ? 29 : kDays[m - 1];
}

bool IsValidCivil(const CivilDateTime& c) {
    return c.month >= 1 && c.month <= 12 && c.day >= 1 && c.day <= DaysInMonth(c.year, c.month) && c.hour >= 0 &&
           c.hour < 24 && c.minute >= 0 && c.minute < 60 && c.second >= 0 && c.second < 61 && c.msec >= 0 &&
           c.msec < 1000;
}

int64_t ToMsec1904(int y, int mo, int d, int h, int mi, int s, int ms) {
    int64_t days = DaysFromCivil(y, mo, d) + kDays1904To1970;
    // Any int fields give at most a few 10^15 here.
    int64_t inDay = int64_t(h) * 3600000 + int64_t(mi) * 60000 + int64_t(s) * 1000 + ms;
    // Before 1904, count from the next day back, so that the scale's lowest
    // day still multiplies out without overflow.
    if (days < 0 && inDay > 0) {
        ++days;
        inDay -= kMsecPerDay;
    }
    // Years past about 292 million do not fit the scale: they give its ends.
    int64_t msec = 0;
    if (__builtin_mul_overflow(days, kMsecPerDay, &msec))
        return days < 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
    if (__builtin_add_overflow(msec, inDay, &msec))
        return inDay < 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
    return msec;
}

int64_t ToMsec1904(const CivilDateTime& c) {
    return ToMsec1904(c.year, c.month, c.day, c.hour, c.minute, c.second, c.msec);
}

CivilDateTime FromMsec1904(int64_t msec) {
    // Whole days (rounded down) and the milliseconds into the last one, taken
    // apart before anything is added: every int64 is a time (the scale's
    // ends lie some 292 million years away).
    int64_t days = msec / kMsecPerDay;
    int64_t rem = msec % kMsecPerDay;
    if (rem < 0) {
        rem += kMsecPerDay;
        --days;
    }
    CivilDateTime c;
    CivilFromDays(days - kDays1904To1970, c.year, c.month, c.day);
    c.hour = int(rem / 3600000);
    c.minute = int(rem / 60000 % 60);
    c.second = int(rem / 1000 % 60);
    c.msec = int(rem % 1000);
    return c;
}

std::string FormatDisplayTime(const CivilDateTime& c) {
    using text::ZeroPad;
    return ZeroPad(c.month, 2) + "/" + ZeroPad(c.day, 2) + "/" + ZeroPad(c.year, 4) + " " + ZeroPad(c.hour, 2) + ":" +
           ZeroPad(c.minute, 2) + ":" + ZeroPad(c.second, 2) + "." + ZeroPad(c.msec, 3);
}

std::string FormatDisplayTime(int64_t msec1904) { return FormatDisplayTime(FromMsec1904(msec1904)); }

int MonthFromAbbrev(const std::string& abbrev) {
    static const char* kNames[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                   "jul", "aug", "sep", "oct", "nov", "dec"};
    if (abbrev.size() < 3) return 0;
    for (int i = 0; i < 12; ++i)
        if (text::IEquals(std::string_view(abbrev).substr(0, 3), kNames[i])) return i + 1;
    return 0;
}

}  // namespace qv
