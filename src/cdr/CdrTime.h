// CDR times: whole seconds since 1970-01-01 00:00:00 UTC in the records,
// milliseconds on the program's 1904 scale everywhere else. The conversions
// are static members of CdrDataStruct; these helpers keep every numeric
// reading of a CDR time in one defined form, whatever the field holds.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "cdr/CdrDataStruct.h"

namespace qv::cdr {

// Seconds a CDR time is allowed to span either side of its origin; anything
// beyond (garbage, overflow) is held at the bound so every later sum and
// calendar conversion stays defined.
constexpr int64_t kMaxCdrSeconds = 100'000'000'000'000LL;

// Leading decimal number of a text (sign and fraction allowed), 0 when none.
double NumericValue(std::string_view text);
// Cut toward zero to whole seconds, held within +-kMaxCdrSeconds; NaN gives 0.
int64_t WholeSeconds(double seconds);
// CdrDataStruct::ConvertUtcDateTimeToMsec of the decimal text of `seconds`
// (whole seconds within +-kMaxCdrSeconds, which a double holds exactly), without the text.
int64_t WholeUtcSecondsToMsec(int64_t seconds);
// "MM/DD/YYYY hh:mm:ss" of a millisecond time on the 1904 scale.
std::string FormatCdrDateTime(int64_t msec1904);
// The same text written to `out`; returns its length. Room enough for any time.
constexpr size_t kCdrDateTimeRoom = 80;
size_t FormatCdrDateTimeInto(int64_t msec1904, char (&out)[kCdrDateTimeRoom]);

}  // namespace qv::cdr
