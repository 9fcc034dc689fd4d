// Octet <-> hexadecimal text conversions of the Q.931 decoders.
//
// Frames travel as hex text (two digits per octet); the decoders work on
// arrays of octet values indexed from 1, the way octets are numbered in the
// signalling standards, with index 0 unused.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// Fills `octets` from `hex`: index k holds the value of characters 2k-1 and 2k
// (1-based), for k = 1 .. len/2; index 0 holds 0; a lone last digit is ignored.
// A character that is not a hex digit counts as 0.
void CreateHexArray(std::string_view hex, std::vector<int64_t>& octets);

// Upper-case hex without prefix, "0" in front below 16 (10 -> "0A", 256 -> "100").
std::string FormatHex(int64_t value);

// Upper-case hex without prefix and without leading zeros ("0" for 0).
std::string HexDigits(int64_t value);

// The leading hex digits of `s` (at most `maxDigits`) as one unsigned number;
// 0 when there are none. Never overflows: maxDigits is capped at 16.
uint64_t LeadingHexValue(std::string_view s, size_t maxDigits = 16);

// Number of leading hex digits of `s`.
size_t LeadingHexDigits(std::string_view s);

}  // namespace qv
