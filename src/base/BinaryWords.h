// Unsigned integers read from raw bytes in a chosen byte order. Callers check
// that the bytes are there first.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qv::bytes {

// Byte-sized characters of any signedness: char from strings, unsigned char from buffers.
template <typename Char>
inline uint32_t Byte(const Char* p, size_t i) {
    static_assert(sizeof(Char) == 1);
    return uint32_t(static_cast<unsigned char>(p[i]));
}

template <typename Char>
inline uint16_t Be16(const Char* p) {
    return uint16_t((Byte(p, 0) << 8) | Byte(p, 1));
}
template <typename Char>
inline uint32_t Be32(const Char* p) {
    return (Byte(p, 0) << 24) | (Byte(p, 1) << 16) | (Byte(p, 2) << 8) | Byte(p, 3);
}
template <typename Char>
inline uint32_t Le32(const Char* p) {
    return (Byte(p, 3) << 24) | (Byte(p, 2) << 16) | (Byte(p, 1) << 8) | Byte(p, 0);
}
template <typename Char>
inline uint64_t Be64(const Char* p) {
    return (uint64_t(Be32(p)) << 32) | Be32(p + 4);
}
template <typename Char>
inline uint32_t Word32(const Char* p, bool littleEndian) {
    return littleEndian ? Le32(p) : Be32(p);
}

}  // namespace qv::bytes
