// The small text functions of call-manager trace lines that both
// call-manager readers (SDI and SDL) use.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qv::cm {

// Date and time at the start of an SDI line ("MM/DD/YYYY hh:mm:ss.mmm" followed
// by a name beginning with C, or by "|") as milliseconds on the 1904 scale, as
// written (no time zone). Fields that cannot be read count as 0.
int64_t GetTimestamp(std::string_view text);
// Eight hex digits of an IPv4 address, least significant byte first, to dotted
// decimal ("0100007F" -> "127.0.0.1"). Seven digits get a leading "0"; pairs
// that cannot be read give 0; characters after the eighth are ignored.
std::string intelToDecimal(std::string_view hexText);
// "H225" when the ISDN header line names H225 (any case), otherwise "Q931".
std::string FindProtocol(std::string_view text);

// True when the line starts a new time-stamped trace entry: it begins (after
// blanks) with "MM/DD/YYYY hh:mm:ss.mmm" or with "hh:mm:ss.mmm".
bool IsTimestampedEntryStart(std::string_view line);
// Net brace depth change of a text: every "{" counts +1, every "}" counts -1.
int64_t BraceDelta(std::string_view text);
// Number of "{" in a text.
int64_t OpenBraceCount(std::string_view text);

// The text after the first "<NID::" up to the next ">" (the rest of the text
// when no ">" follows); nullopt when the text holds no "<NID::".
std::optional<std::string_view> NodeIdTag(std::string_view line);

// The gateway address of a "MMan_Id" line: the text after "IpAddr=" up to the
// next blank (or the end), trimmed; empty when the line has no "IpAddr=".
std::string GatewayAddressOfLine(std::string_view text);

// Type name of an H.225 dump's start line: the word after "value " of its
// "value H323", up to the next blank (or the end).
std::string H225TypeName(std::string_view startLine);
// The same as a view into `startLine`.
std::string_view H225TypeNameView(std::string_view startLine);

}  // namespace qv::cm
