// The only source of "now" while parsing: formats that write no year take it
// from here, and tests pin it.
#pragma once

#include <cstdint>
#include <optional>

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
};

}  // namespace qv
