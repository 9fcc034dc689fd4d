// facdec's entry points: hex text to octets, the decode gate, the one-shot
// and interactive modes. Kept apart from main() so tests can drive them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace facdec {

constexpr uint32_t kBufferSize = 4096;

inline constexpr std::string_view kPrompt = "Enter Hex String>";
inline constexpr std::string_view kBeginFrame = "===== BEGIN DECODE =====\n";
inline constexpr std::string_view kEndFrame = "===== END DECODE =====\n";
inline constexpr std::string_view kUsage =
    "facdec Usage: Enter a hex string or do not enter any parameters for interactive mode.";
// A Facility element with a Network Facility Extension and a callingName Invoke.
inline constexpr std::string_view kSampleHex =
    "1C1C9FAA06800100820100A1110201000201008009524543455054494F4E";

// Converts hex text to octets in bytes[0..kBufferSize). White space anywhere
// is ignored, an odd last digit is ignored, and a pair that does not start
// with a hex digit gives the octet 0. Pairs past the buffer are counted but
// not stored. Returns the number of pairs (saturating at INT32_MAX).
int32_t facilityStringToBytes(std::string_view text, uint8_t* bytes);

// Only counts in (0, 4095) are decoded.
bool passesDecodeGate(int32_t count);

// Converts and, when the gate allows, appends the tree of the element to out.
void decodeHexText(std::string_view text, uint8_t* bytes, std::string& out);

// Exit status of a run whose output could not all be written.
constexpr int kWriteFailed = 1;

// The interactive loop: sample tree, then prompt / line / framed answer until
// "quit", end of input, a read error or a failed write. Returns the exit
// status: 0, or kWriteFailed when output could not be written.
int runInteractive(std::FILE* in, std::FILE* out);

// Whole program: selects the mode by argument count. Returns the exit status
// (kWriteFailed when output could not be written, else 0).
int runMain(int argc, const char* const* argv, std::FILE* in, std::FILE* out);

} // namespace facdec
