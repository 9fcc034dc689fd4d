// Display texts of coded CDR values (cause, protocol, address, codec, ...),
// as the sheet, the export and the call filters show them. They read a
// column's text only: nothing here knows the record class.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qv::cdr {

// The field text read as a number and cut toward zero; nullopt when the value
// lies outside the signed 64-bit range (it then matches no code). A text
// without a leading number reads as 0.
std::optional<int64_t> ReadCode(std::string_view text);

std::string DecodeCauseCode(std::string_view value);
std::string DecodeDtmfMethod(std::string_view value);
std::string DecodeIPAddress(std::string_view value);
std::string DecodeOnBehalfOf(std::string_view value);
std::string DecodePayloadType(std::string_view value);
std::string DecodePrecedenceLevel(std::string_view value);
std::string DecodeProtocol(std::string_view value);
std::string DecodeRedirectReason(std::string_view value);
std::string DecodeRSVPStat(std::string_view value);
std::string DecodeVideoResolution(std::string_view value);

}  // namespace qv::cdr
