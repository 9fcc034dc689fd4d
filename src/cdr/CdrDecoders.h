// Display texts of coded CDR values (cause, protocol, address, codec, ...).
// The decoders are static members of CdrDataStruct; this header adds the
// shared reading of a code so every decoder treats odd texts alike.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "cdr/CdrDataStruct.h"

namespace qv::cdr {

// The field text read as a number and cut toward zero; nullopt when the value
// lies outside the signed 64-bit range (it then matches no code). A text
// without a leading number reads as 0.
std::optional<int64_t> ReadCode(std::string_view text);

}  // namespace qv::cdr
