// Civil-date arithmetic on the program's time scale: signed milliseconds since
// 1904-01-01 00:00:00.000, with no time zone. A time is always built from all
// its fields at once, so nothing depends on today's date or the machine's zone.
#pragma once

#include <cstdint>
#include <string>

namespace qv {

// Milliseconds between 1904-01-01 and 1970-01-01.
constexpr int64_t kMsec1904To1970 = 2082844800000LL;
constexpr int64_t kSec1904To1970 = 2082844800LL;

struct CivilDateTime {
    int year = 1904;
    int month = 1;   // 1..12
    int day = 1;     // 1..31
    int hour = 0;
    int minute = 0;
    int second = 0;
    int msec = 0;
};

// Days since 1970-01-01 for a proleptic Gregorian date (month and day may be
// out of range; they are carried like any other count). Any input is safe:
// a year, month or day count beyond 10^12 (10^15 for days) is taken as that.
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d);
// The date of a day count; counts beyond two billion years either side of
// 1970 give the date at that bound.
void CivilFromDays(int64_t days, int& y, int& m, int& d);

bool IsLeapYear(int64_t y);
int DaysInMonth(int64_t y, int m);
// True when every field is in its calendar range.
bool IsValidCivil(const CivilDateTime& c);

// Milliseconds on the 1904 scale; fields too far out for it (years past
// about 292 million) give its lowest or highest value.
int64_t ToMsec1904(const CivilDateTime& c);
int64_t ToMsec1904(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0);
// The fields of any time on the scale; ToMsec1904 gives the time back.
CivilDateTime FromMsec1904(int64_t msec);

// "MM/DD/YYYY hh:mm:ss.mmm", the display form of most message times.
std::string FormatDisplayTime(int64_t msec1904);
std::string FormatDisplayTime(const CivilDateTime& c);

// Month abbreviation ("Jan".."Dec", any letter case) to 1..12, 0 when unknown.
int MonthFromAbbrev(const std::string& abbrev);

}  // namespace qv
