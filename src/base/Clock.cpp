/*
 * Reads the machine's clock as local time on the 1904 scale, unless a pinned value or this
 * thread's year scope answers first.
 */
#include "base/Clock.h"

#include <ctime>

#include "base/CivilTime.h"

namespace qv {
namespace {
std::optional<int> g_year;
std::optional<int64_t> g_now;
thread_local int t_year = 0;
}  // namespace

int64_t Clock::NowMsec1904Local() {
    if (g_now) return *g_now;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::tm tm{};
    localtime_r(&now.tv_sec, &tm);
    // tm counts years from 1900 and months from 0: 124 and 0 become 2024 and 1.
    return ToMsec1904(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                      int(now.tv_nsec / 1000000));
}

int Clock::CurrentYear() {
    if (t_year) return t_year;
    if (g_year) return *g_year;
    // With no year set, a pinned now still decides it.
    return FromMsec1904(NowMsec1904Local()).year;
}

void Clock::SetFixedYear(std::optional<int> year) { g_year = year; }
void Clock::SetFixedNow(std::optional<int64_t> msec1904) { g_now = msec1904; }

Clock::YearScope::YearScope(int year) : outer_(t_year) {
    if (year) t_year = year;
}

// Restoring the outer year lets scopes nest, closed innermost first.
Clock::YearScope::~YearScope() { t_year = outer_; }

std::string DateTimeText() { return FormatDisplayTime(Clock::NowMsec1904Local()); }

}  // namespace qv
