// Texts that all take one value of the standard library's string hash, as a
// hostile file would hold them: what the tests and json-read-bench feed the
// program's maps to see that such keys cost no more than any others.
//
// The library's hash of a text (64 bits) mixes each 8-byte word into its
// state by an invertible step, so after a free first word the second one
// that brings the state to a chosen value can be worked out, and kept when
// all its bytes are printable. Only the GNU library's hash is known here:
// Colliding() gives nothing elsewhere, and its callers then say so.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qvtest {

namespace std_hash_detail {

inline constexpr uint64_t kMul = (uint64_t(0xc6a4a793u) << 32) + 0x5bd1e995u;
inline constexpr uint64_t kSeed = 0xc70f6907u;

inline uint64_t ShiftMix(uint64_t v) { return v ^ (v >> 47); }

// The inverse of an odd number modulo 2^64 (Newton's steps double the bits known).
inline constexpr uint64_t Inverse(uint64_t a) {
    uint64_t x = a;
    for (int i = 0; i < 6; ++i) x *= 2 - a * x;
    return x;
}

inline constexpr uint64_t kMulInverse = Inverse(kMul);
static_assert(kMul * kMulInverse == 1);

// A word's mixed value and back (ShiftMix by 47 bits undoes itself).
inline uint64_t Mixed(uint64_t w) { return ShiftMix(w * kMul) * kMul; }
inline uint64_t Unmixed(uint64_t m) { return ShiftMix(m * kMulInverse) * kMulInverse; }

// The GNU library's hash of a text whose length is a multiple of eight.
inline uint64_t HashOfWords(std::string_view text) {
    uint64_t h = kSeed ^ (uint64_t(text.size()) * kMul);
    for (size_t i = 0; i + 8 <= text.size(); i += 8) {
        uint64_t w;
        std::memcpy(&w, text.data() + i, 8);
        h = (h ^ Mixed(w)) * kMul;
    }
    h = ShiftMix(h) * kMul;
    return ShiftMix(h);
}

// Whether a byte may stand in a JSON string and a trace line as it is.
inline bool Plain(unsigned char c) { return c >= 0x20 && c < 0x7F && c != '"' && c != '\\'; }

}  // namespace std_hash_detail

// `count` distinct texts of 16 printable bytes (no quote, no backslash)
// that share one value of std::hash<std::string_view>; empty where the
// library's hash is not the one known here.
inline std::vector<std::string> Colliding(size_t count) {
    using namespace std_hash_detail;
    std::vector<std::string> out;
    if (sizeof(size_t) != 8 || std::hash<std::string_view>{}("0123456789abcdef") != HashOfWords("0123456789abcdef"))
        return out;
    out.reserve(count);
    static constexpr std::string_view kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    // What every text's state is, mixed with its second word, before the last step.
    constexpr uint64_t kMeet = 0x5151a7a7c3c30f0full;
    const uint64_t start = kSeed ^ (16 * kMul);
    char text[16];
    // The first words count up in printable digits; the second is worked out.
    for (uint64_t n = 0; out.size() < count; ++n) {
        uint64_t first = 0, rest = n;
        for (int b = 0; b < 8; ++b, rest /= kDigits.size())
            first |= uint64_t(static_cast<unsigned char>(kDigits[rest % kDigits.size()])) << (8 * b);
        const uint64_t second = Unmixed(((start ^ Mixed(first)) * kMul) ^ kMeet);
        bool plain = true;
        for (int b = 0; b < 8 && plain; ++b) plain = Plain(static_cast<unsigned char>(second >> (8 * b)));
        if (!plain) continue;
        std::memcpy(text, &first, 8);
        std::memcpy(text + 8, &second, 8);
        out.emplace_back(text, sizeof text);
    }
    return out;
}

}  // namespace qvtest
