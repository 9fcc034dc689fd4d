// Values picked out of call-manager trace lines (device name, address, end
// of an SDI message, UTC offset), shared by readers and decoders.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "text/Text.h"

namespace qv::trace {

// Device name between "<DEV::" (any letter case) and the next ">", at least two
// characters; else the third "^" part (at least 2 bytes) of the line's last "|"
// field when the line has at least three "|" fields; else empty.
std::string FindDeviceName(std::string_view line);
// As FindDeviceName with the byte-exact tag "<IP::" and the second "^" part
// (at least 3 bytes).
std::string FindIpAddr(std::string_view line);
// 1 when the line closes a multi-line SDI message, else 0.
int64_t FoundEndOfMessage(std::string_view line);
// "+05:30" / "-03:30" to signed seconds; 0 without a colon.
int64_t FindUtcOffsetSeconds(std::string_view offset);

}  // namespace qv::trace
