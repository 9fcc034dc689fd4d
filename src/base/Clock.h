// The only source of "now" while parsing: formats that write no year take it
// from here, and tests pin it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace qv {

class Clock {
public:
    // Year used for times that carry none.
    static int CurrentYear();
    // Wall-clock milliseconds on the 1904 scale, local time of the machine.
    static int64_t NowMsec1904Local();
    // Pin the clock (tests); std::nullopt returns to the machine's clock.
    static void SetFixedYear(std::optional<int> year);
    static void SetFixedNow(std::optional<int64_t> msec1904);

    // The year a load took when it started, for every time it reads on this
    // thread while the scope is open: files of one load never straddle a New
    // Year. 0 leaves the clock as it is.
    class YearScope {
    public:
        explicit YearScope(int year);
        ~YearScope();
        YearScope(const YearScope&) = delete;
        YearScope& operator=(const YearScope&) = delete;

    private:
        int outer_;
    };
};

// The current local date and time as text ("MM/DD/YYYY hh:mm:ss.mmm"); starts
// most ingestion log rows.
std::string DateTimeText();

}  // namespace qv
