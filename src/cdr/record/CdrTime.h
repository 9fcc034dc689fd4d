// CDR times: whole seconds since 1970-01-01 00:00:00 UTC in the records,
// milliseconds on the program's 1904 scale everywhere else. Every numeric
// reading of a CDR time goes through here, in one defined form whatever the
// field holds; nothing here knows the record class.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qv::cdr {

// Seconds a CDR time is allowed to span either side of its origin; anything
// beyond (garbage, overflow) is held at the bound so every later sum and
// calendar conversion stays defined.
constexpr int64_t kMaxCdrSeconds = 100'000'000'000'000LL;

// Leading decimal number of a text (sign and fraction allowed), 0 when none.
double NumericValue(std::string_view text);
// Cut toward zero to whole seconds, held within +-kMaxCdrSeconds; NaN gives 0.
int64_t WholeSeconds(double seconds);

// Seconds since 1970-01-01 (a decimal text) to milliseconds on the 1904 scale.
int64_t ConvertUtcDateTimeToMsec(std::string_view seconds);
// ConvertUtcDateTimeToMsec of the decimal text of `seconds` (whole seconds
// within +-kMaxCdrSeconds, which a double holds exactly), without the text.
int64_t WholeUtcSecondsToMsec(int64_t seconds);
// Formatted "MM/DD/YYYY hh:mm:ss" of seconds since 1970-01-01 00:00:00.
std::string ConvertUtcDateTimeToString(std::string_view seconds);
// Formatted "MM/DD/YYYY hh:mm:ss" of seconds since 1904-01-01 00:00:00.
std::string Convert1904UtcDateTimeToString(std::string_view seconds);
// Line time less the CDR's UTC time, in seconds, rounded to quarter hours.
int64_t FindTimeOffset(std::string_view utcSeconds, int64_t lineMsec);

// "MM/DD/YYYY hh:mm:ss" of a millisecond time on the 1904 scale.
std::string FormatCdrDateTime(int64_t msec1904);
// The same text written to `out`; returns its length. Room enough for any time.
constexpr size_t kCdrDateTimeRoom = 80;
size_t FormatCdrDateTimeInto(int64_t msec1904, char (&out)[kCdrDateTimeRoom]);
// A time column's text from its whole seconds since 1970: with `formatted`
// the "MM/DD/YYYY hh:mm:ss" text, else the seconds themselves.
std::string SecondsText(int64_t seconds, bool formatted);

}  // namespace qv::cdr
