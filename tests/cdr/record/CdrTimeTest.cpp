/*
 * Checks the conversions that turn CDR time texts, in seconds from 1970, into milliseconds from
 * 1904, formatted dates and trace offsets. The tests go from plain values to day ends, the edges
 * of the rounding bands and input far out of range. The record tests rely on these same rules for
 * their time columns.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "base/CivilTime.h"
#include "cdr/record/CdrDataStruct.h"
#include "cdr/record/CdrTime.h"

namespace {
namespace cdr_time_test {

TEST(CdrTime, UtcSecondsToMsec) {
    // Reading stops at the first character that is no part of a number, so " 12x" is 12 and "abc"
    // is 0. Unlike a record's time columns, this conversion keeps fractions: 1.5 adds 1500 ms.
    const std::vector<std::pair<const char*, int64_t>> cases = {
        {"0", 2082844800000LL},           {"1700000000", 3782844800000LL}, {"", 2082844800000LL},
        {"1.5", 2082844801500LL},         {"abc", 2082844800000LL},        {"-1", 2082844799000LL},
        {" 12x", 2082844812000LL},
    };
    for (const auto& [in, ms] : cases) EXPECT_EQ(qv::cdr::ConvertUtcDateTimeToMsec(in), ms) << in;
}

TEST(CdrTime, WholeSecondsReadAsTheirText) {
    // The integer path must agree with the text path up to both limits, or a time would depend on
    // how it was handed in.
    for (int64_t s : {int64_t(0), int64_t(1), int64_t(-1), int64_t(1700000000), int64_t(-2082844800),
                      int64_t(9007199254740), qv::cdr::kMaxCdrSeconds, -qv::cdr::kMaxCdrSeconds})
        EXPECT_EQ(qv::cdr::WholeUtcSecondsToMsec(s), qv::cdr::ConvertUtcDateTimeToMsec(std::to_string(s))) << s;
}

TEST(CdrTime, FormattedTimesAroundDayEnds) {
    // Times before 1970 round down to the second, not toward zero: -0.5 belongs to the last second
    // of 1969.
    const std::vector<std::pair<const char*, const char*>> utc = {
        {"0", "01/01/1970 00:00:00"},          {"86399", "01/01/1970 23:59:59"},
        {"86400", "01/02/1970 00:00:00"},      {"-1", "12/31/1969 23:59:59"},
        {"", "01/01/1970 00:00:00"},           {"1700000000", "11/14/2023 22:13:20"},
        {"951868799", "02/29/2000 23:59:59"},  {"-0.5", "12/31/1969 23:59:59"},
    };
    for (const auto& [in, out] : utc) EXPECT_EQ(qv::cdr::ConvertUtcDateTimeToString(in), out) << in;
    // Years are padded to four digits and never cut; a year before 1 keeps its sign.
    const std::vector<std::pair<int64_t, const char*>> years = {
        {qv::ToMsec1904(999, 3, 4, 5, 6, 7), "03/04/0999 05:06:07"},
        {qv::ToMsec1904(12345, 12, 31, 23, 59, 59), "12/31/12345 23:59:59"},
        {qv::ToMsec1904(-5, 1, 2, 3, 4, 5), "01/02/-0005 03:04:05"},
    };
    for (const auto& [msec, out] : years) EXPECT_EQ(qv::cdr::FormatCdrDateTime(msec), out) << out;
    EXPECT_EQ(qv::cdr::Convert1904UtcDateTimeToString("0"), "01/01/1904 00:00:00");
    EXPECT_EQ(qv::cdr::Convert1904UtcDateTimeToString("3782848405"), "11/14/2023 23:13:25");
}

TEST(CdrTime, OffsetRoundsToQuarterHours) {
    const int64_t cdr = 1700000000;
    const int64_t base = (qv::kSec1904To1970 + cdr) * 1000;
    // The minutes past the full hour pick the band: below 11 gives 0, below 21 gives 15, below 41
    // gives 30, below 51 gives 45, and the rest the next hour. Negative differences mirror this,
    // so -659 gives 0 and -660 gives -900.
    const std::vector<std::pair<int64_t, int64_t>> cases = {
        {3605, 3600},   {600, 0},        {659, 0},        {660, 900},      {1259, 900},     {1260, 1800},
        {2400, 1800},   {2459, 1800},    {2460, 2700},    {3000, 2700},    {3059, 2700},    {3060, 3600},
        {19800, 19800}, {20700, 20700},  {0, 0},          {-59, 0},        {-600, 0},       {-659, 0},
        {-660, -900},   {-1260, -1800},  {-2460, -2700},  {-3060, -3600},  {-12600, -12600}, {-19800, -19800},
        {-17400, -17100},  // 4 h 50 min behind gives 4 h 45 min
    };
    for (const auto& [d, offset] : cases)
        EXPECT_EQ(qv::cdr::FindTimeOffset(std::to_string(cdr), base + d * 1000), offset) << d;
    EXPECT_EQ(qv::cdr::FindTimeOffset("1700000000", 3782848405000LL), 3600);
    // Milliseconds of the line never push a value into the next band.
    EXPECT_EQ(qv::cdr::FindTimeOffset("1700000000", base + 659999), 0);
}

TEST(CdrTime, GarbageStaysDefined) {
    // Far too many digits for a 64-bit integer, so the result has to stop at the limit on either
    // side.
    const std::string huge(400, '9');
    EXPECT_EQ(qv::cdr::ConvertUtcDateTimeToMsec(huge),
              qv::kMsec1904To1970 + qv::cdr::kMaxCdrSeconds * 1000);
    EXPECT_EQ(qv::cdr::ConvertUtcDateTimeToMsec("-" + huge),
              qv::kMsec1904To1970 - qv::cdr::kMaxCdrSeconds * 1000);
    EXPECT_FALSE(qv::cdr::ConvertUtcDateTimeToString(huge).empty());
    EXPECT_EQ(qv::cdr::WholeSeconds(12.9), 12);
    EXPECT_EQ(qv::cdr::WholeSeconds(-5.5), -5);
    // Converting NaN to an integer is undefined in C++, so it needs a result of its own.
    EXPECT_EQ(qv::cdr::WholeSeconds(std::nan("")), 0);
    // An offset against a line time far from the CDR time is still whole quarter hours.
    const int64_t far = qv::cdr::FindTimeOffset(huge, INT64_MIN);
    EXPECT_EQ(far % 900, 0);
    EXPECT_EQ(qv::cdr::FindTimeOffset("", INT64_MAX) % 900, 0);
}

}  // namespace cdr_time_test
}  // namespace
