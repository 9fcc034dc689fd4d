// Values picked out of call-manager trace lines (device name, address, end
// of an SDI message, UTC offset), shared by readers and decoders.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "text/Regex.h"
#include "text/Text.h"

namespace qv::trace {

// The report line a SIP proxy writes before each message it received or
// sent, e.g. "Request received at 02 Jan 2024 10:00:00,100 on 10.0.0.1 on
// port 5060 from the Remote IP 10.0.0.2 on port 5070" or "Response sent at
// ... to the Remote IP 10.0.0.2 on port 5070 from the Local IP 10.0.0.1 on
// port 5060". Captures: 1 "Request"/"Response", 2 "received"/"sent", 3 day,
// 4 month name, 5 year, 6-8 hour, minute, second, 9 milliseconds, 10 "on" /
// "to the Remote IP", 11 the address after it, 12 its port, 13 "Local" /
// "Remote", 14 the address after it, 15 its port (the rest of the line).
// Addresses and ports run over no blank, so a long line that nearly matches
// costs little; a line that still exhausts the match limit is reported by
// RegexMatch::LimitHit.
const text::Regex& ProxyReportHeader();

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
