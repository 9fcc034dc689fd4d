// Unsigned integers read from raw bytes in a chosen byte order. Callers check
// that the bytes are there first.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qv::gateway {

inline uint32_t Byte(const char* p, size_t i) { return uint32_t(static_cast<unsigned char>(p[i])); }

inline uint16_t Be16(const char* p) { return uint16_t((Byte(p, 0) << 8) | Byte(p, 1)); }
inline uint32_t Be32(const char* p) { return (Byte(p, 0) << 24) | (Byte(p, 1) << 16) | (Byte(p, 2) << 8) | Byte(p, 3); }
inline uint32_t Le32(const char* p) { return (Byte(p, 3) << 24) | (Byte(p, 2) << 16) | (Byte(p, 1) << 8) | Byte(p, 0); }
inline uint64_t Be64(const char* p) { return (uint64_t(Be32(p)) << 32) | Be32(p + 4); }
inline uint32_t Word32(const char* p, bool littleEndian) { return littleEndian ? Le32(p) : Be32(p); }

}  // namespace qv::gateway
