// A fast 64-bit hash for the short texts a load looks up by the hundred
// thousand (identifiers, addresses, names): a few multiplications over 8-byte
// words instead of the library's byte-oriented hash. Every text it hashes
// comes from a file, and with fixed constants a file could be made of texts
// that all hash alike (a first word equal to the multiplier's mask zeroes
// the product whatever follows), which turns each lookup into a walk over
// all of them. So both sides of every product are masked with a secret
// drawn once per run: texts hash alike in every thread of a run, and no
// file can aim at one hash. Nothing keeps a hash beyond its run; the maps
// and sets yield their entries in insertion order, not by hash.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace qv {

namespace text_hash_detail {

inline constexpr uint64_t kP0 = 0xa0761d6478bd642full;
inline constexpr uint64_t kP1 = 0xe7037ed1a0b428dbull;
inline constexpr uint64_t kP2 = 0x8ebc6af09c88c6e3ull;

// The masks of one run.
struct Secret {
    uint64_t start;  // the state a text's hash starts from
    uint64_t words;  // the mask of the text's words
};

// Two fresh masks from the system's random source (from the clock and the
// process's addresses where it has none).
Secret DrawSecret();

// The run's masks, drawn at the first hash.
inline const Secret& RunSecret() {
    static const Secret secret = DrawSecret();
    return secret;
}

// The full product folded onto itself: every input bit reaches every output bit.
inline uint64_t Fold(uint64_t a, uint64_t b) {
    const unsigned __int128 r = static_cast<unsigned __int128>(a) * b;
    return uint64_t(r) ^ uint64_t(r >> 64);
}

inline uint64_t Word8(const char* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

inline uint64_t Word4(const char* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

}  // namespace text_hash_detail

inline uint64_t TextHash(std::string_view s) {
    using namespace text_hash_detail;
    const Secret& secret = RunSecret();
    const char* p = s.data();
    const size_t n = s.size();
    uint64_t seed = secret.start ^ n;
    uint64_t a = 0, b = 0;
    if (n <= 16) {
        // Two reads that overlap as much as the length needs cover every byte.
        if (n >= 8) {
            a = Word8(p);
            b = Word8(p + n - 8);
        } else if (n >= 4) {
            a = Word4(p);
            b = Word4(p + n - 4);
        } else if (n > 0) {
            a = (uint64_t(uint8_t(p[0])) << 16) | (uint64_t(uint8_t(p[n >> 1])) << 8) | uint8_t(p[n - 1]);
        }
    } else {
        size_t left = n;
        while (left > 16) {
            seed = Fold(Word8(p) ^ secret.words, Word8(p + 8) ^ seed);
            p += 16;
            left -= 16;
        }
        // The last sixteen bytes of the text, overlapping the words already taken.
        a = Word8(p + left - 16);
        b = Word8(p + left - 8);
    }
    return Fold(kP1 ^ n, Fold(a ^ secret.words, b ^ seed ^ kP2));
}

// Whether two texts are equal, for the short texts compared where a lookup
// has matched their hash: such texts are nearly always equal, so every byte
// is read anyway, and whole words read in place cost less than the call to
// the library's compare and its setup. Longer texts go to the library.
inline bool SameText(std::string_view x, std::string_view y) {
    using namespace text_hash_detail;
    const size_t n = x.size();
    if (n != y.size()) return false;
    const char* p = x.data();
    const char* q = y.data();
    if (n > 32) return std::memcmp(p, q, n) == 0;
    if (n >= 8) {
        // Whole words from the front, then the last word, overlapping the
        // one before it as much as the length needs.
        for (size_t i = 0; i + 8 < n; i += 8)
            if (Word8(p + i) != Word8(q + i)) return false;
        return Word8(p + n - 8) == Word8(q + n - 8);
    }
    if (n >= 4) return Word4(p) == Word4(q) && Word4(p + n - 4) == Word4(q + n - 4);
    // Three bytes at most: the first, middle and last cover them all.
    return n == 0 || (p[0] == q[0] && p[n >> 1] == q[n >> 1] && p[n - 1] == q[n - 1]);
}

}  // namespace qv
