#pragma once

#include "Decoder.h"
#include "Facdec.h"

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace facdec_test {

// Octets from hex text, through the program's own conversion.
inline std::vector<uint8_t> octets(std::string_view hex) {
    std::vector<uint8_t> buf(facdec::kBufferSize, 0);
    const int32_t n = facdec::facilityStringToBytes(hex, buf.data());
    buf.resize(static_cast<size_t>(n) < buf.size() ? static_cast<size_t>(n) : buf.size());
    return buf;
}

inline std::string decodeHex(std::string_view hex) {
    const std::vector<uint8_t> b = octets(hex);
    return facdec::decodeFacility(b.data(), static_cast<uint32_t>(b.size()), 1);
}

// Each line followed by a line feed.
inline std::string lines(std::initializer_list<std::string> ls) {
    std::string s;
    for (const std::string& l : ls) {
        s.append(l);
        s.push_back('\n');
    }
    return s;
}

// A line at indentation level n (four blanks per level).
inline std::string I(int n, std::string_view text = {}) {
    return std::string(static_cast<size_t>(n) * 4, ' ') + std::string(text);
}

} // namespace facdec_test
