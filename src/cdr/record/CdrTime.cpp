/*
 * Turns decimal-second texts into milliseconds on the 1904 scale and those into calendar text, and
 * estimates a line clock's offset from UTC. A text is read by NumericValue, scaled and bounded by
 * SecondsToMsec, shifted by kMsec1904To1970 when it counts from 1970, then written field by field
 * by FormatCdrDateTimeInto. No state is kept between calls.
 */
#include "cdr/record/CdrTime.h"

#include <charconv>
#include <cmath>
#include <iterator>

#include "base/CivilTime.h"
#include "text/Text.h"

namespace qv::cdr {

double NumericValue(std::string_view text) { return text::ToDouble(text, 0.0); }

int64_t WholeSeconds(double seconds) {
    // NaN fails both comparisons below, and casting it or an out-of-range double to int64_t is
    // undefined, so all three tests must precede the cast.
    if (std::isnan(seconds)) return 0;
    if (seconds >= double(kMaxCdrSeconds)) return kMaxCdrSeconds;
    if (seconds <= -double(kMaxCdrSeconds)) return -kMaxCdrSeconds;
    return int64_t(std::trunc(seconds));
}

namespace {

// Seconds (possibly fractional) after an origin, in milliseconds from that origin,
// cut toward zero and held within the allowed span.
int64_t SecondsToMsec(double seconds) {
    if (std::isnan(seconds)) return 0;
    const double limit = double(kMaxCdrSeconds) * 1000.0;
    double ms = seconds * 1000.0;
    // The bound is 1e17 ms, far inside int64_t's 9.2e18, which leaves room to add the 1904-to-1970
    // shift afterwards.
    if (ms >= limit) return kMaxCdrSeconds * 1000;
    if (ms <= -limit) return -kMaxCdrSeconds * 1000;
    return int64_t(std::trunc(ms));
}

}  // namespace

int64_t WholeUtcSecondsToMsec(int64_t seconds) { return qv::kMsec1904To1970 + SecondsToMsec(double(seconds)); }

namespace {

// text::ZeroPad written in place: a sign, then the digits padded to `width`.
char* PutZeroPadded(char* w, int64_t v, int width) {
    const bool neg = v < 0;
    // Negating as unsigned keeps even the lowest int64_t defined.
    uint64_t u = neg ? uint64_t(0) - uint64_t(v) : uint64_t(v);
    char digits[20];
    int n = 0;
    do {
        digits[n++] = char('0' + u % 10);
        u /= 10;
    } while (u);
    if (neg) *w++ = '-';
    // The width counts digits without the sign and never cuts: -5 at width 2 gives -05, 12345 at
    // width 4 stays whole.
    for (int i = n; i < width; ++i) *w++ = '0';
    while (n) *w++ = digits[--n];
    return w;
}

}  // namespace

size_t FormatCdrDateTimeInto(int64_t msec1904, char (&out)[kCdrDateTimeRoom]) {
    const CivilDateTime c = FromMsec1904(msec1904);
    char* w = out;
    w = PutZeroPadded(w, c.month, 2);
    *w++ = '/';
    w = PutZeroPadded(w, c.day, 2);
    *w++ = '/';
    w = PutZeroPadded(w, c.year, 4);
    *w++ = ' ';
    w = PutZeroPadded(w, c.hour, 2);
    *w++ = ':';
    w = PutZeroPadded(w, c.minute, 2);
    *w++ = ':';
    w = PutZeroPadded(w, c.second, 2);
    // No terminating zero is written, so the returned length alone marks the end.
    return size_t(w - out);
}

std::string FormatCdrDateTime(int64_t msec1904) {
    char text[kCdrDateTimeRoom];
    return std::string(text, FormatCdrDateTimeInto(msec1904, text));
}

std::string SecondsText(int64_t seconds, bool formatted) {
    char digits[24];
    const auto done = std::to_chars(digits, std::end(digits), seconds);
    const std::string_view field(digits, size_t(done.ptr - digits));
    if (!formatted) return std::string(field);
    return FormatCdrDateTime(ConvertUtcDateTimeToMsec(field));
}

int64_t ConvertUtcDateTimeToMsec(std::string_view seconds) {
    return qv::kMsec1904To1970 + SecondsToMsec(NumericValue(seconds));
}

std::string ConvertUtcDateTimeToString(std::string_view seconds) {
    return FormatCdrDateTime(ConvertUtcDateTimeToMsec(seconds));
}

std::string Convert1904UtcDateTimeToString(std::string_view seconds) {
    return FormatCdrDateTime(SecondsToMsec(NumericValue(seconds)));
}

int64_t FindTimeOffset(std::string_view utcSeconds, int64_t lineMsec) {
    // Whole seconds between the line's clock and the CDR's UTC time.
    const double line = double(lineMsec) / 1000.0;
    const double cdr = double(qv::kSec1904To1970) + NumericValue(utcSeconds);
    const int64_t d = WholeSeconds(line - cdr);

    int64_t hours = d / 3600;
    // For d = -20000, hours is -5 and minutes -33, which rounds to 30: -18000 - 1800 = -19800.
    int64_t minutes = (d - 3600 * hours) / 60;  // carries d's sign
    int64_t rounded = 0;
    const int64_t m = minutes < 0 ? -minutes : minutes;
    const int64_t sign = minutes < 0 ? -1 : 1;
    if (m <= 10)
        rounded = 0;
    else if (m <= 20)
        rounded = 15;
    else if (m <= 40)
        rounded = 30;
    else if (m <= 50)
        rounded = 45;
    else {
        rounded = 0;
        // The sign comes from the minutes because hours may be 0: d = -3500 gives 0 hours and -58
        // minutes, carried to -1 hour, or -3600.
        hours += sign;
    }
    return hours * 3600 + sign * rounded * 60;
}

}  // namespace qv::cdr
