// Byte scanners for marker searches: which of a few bytes a text holds, the
// lines of a text with the few bytes each holds, and every place where one of
// a few pairs of bytes begins (the cheap first test before a marker is
// compared). Each comes in variants for the vector level in force (see
// SimdLevel.h); all variants give the same answer. The callers' knowledge of
// which bytes and pairs matter stays with them.
//
// The pair and line scans take a callback and are templates, kept here so that
// they stay in line where the readers call them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define QV_BYTE_SCAN_AVX2 1
#endif

#include "text/SimdLevel.h"

namespace qv::text {

// Which of `a`, `b`, `c` stand in `s`: bit 0 for a, bit 1 for b, bit 2 for c.
unsigned BytesPresent(std::string_view s, char a, char b, char c);

// Calls f(line, held) for each LF-ended line of `s` and the rest after the
// last LF (so n line ends give n + 1 calls), where `held` tells whether the
// line holds `a` (bit 0) and `b` (bit 1). One pass over the bytes finds the
// line ends and both bytes together.
template <class F>
void ForEachLineWithBytes(std::string_view s, char a, char b, F&& f);

// A pair of bytes for ForEachPair: the first in the low half.
constexpr uint16_t BytePair(char a, char b) { return uint16_t(uint8_t(a) | (uint8_t(b) << 8)); }

// Calls `at(i)` for every i where s[i] and s[i + 1] are one of the `Pairs`
// (at most eight), in order, until it returns true (then true). Markers that
// begin with few distinct pairs of bytes, while their single first bytes
// stand several times in every line, are found faster this way: only where a
// pair stands is a marker compared.
template <uint16_t... Pairs, class At>
bool ForEachPair(std::string_view s, At at);

// ---- variants ----

namespace byte_scan_detail {

template <class F>
inline void LinesWithBytesPlain(std::string_view s, char a, char b, F& f) {
    const char* const d = s.data();
    const size_t n = s.size();
    size_t start = 0;
    unsigned held = 0;
    for (size_t i = 0; i < n; ++i) {
        if (d[i] == '\n') {
            f(std::string_view(d + start, i - start), held);
            start = i + 1;
            held = 0;
        } else if (d[i] == a) {
            held |= 1;
        } else if (d[i] == b) {
            held |= 2;
        }
    }
    f(std::string_view(d + start, n - start), held);
}

#if defined(__SSE2__)
template <class F>
inline void LinesWithBytesSse2(std::string_view s, char a, char b, F& f) {
    const char* const d = s.data();
    const size_t n = s.size();
    size_t start = 0;  // where the line being read begins
    // Bytes of the line so far: `a` in the low sixteen bits, `b` above
    // (only whether any is there matters).
    uint32_t held = 0;
    auto give = [&](size_t end) {
        f(std::string_view(d + start, end - start), (held & 0xFFFFu ? 1u : 0u) | (held >> 16 ? 2u : 0u));
        start = end + 1;
        held = 0;
    };
    // Reads block at: its line ends into `lf`, its bytes into `bytes`.
    auto masks = [&](size_t at, uint32_t& lf, uint32_t& bytes) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + at));
        lf = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(x, _mm_set1_epi8('\n'))));
        bytes = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(x, _mm_set1_epi8(a)))) |
                uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(x, _mm_set1_epi8(b)))) << 16;
    };
    // Takes the line ends and bytes of the block at `at`, whose places below
    // `first` were taken before.
    auto take = [&](size_t at, uint32_t first, uint32_t lf, uint32_t bytes) {
        uint32_t from = 0x10001u << first;  // the line's first place, in both halves
        lf &= ~0u << first;
        for (; lf; lf &= lf - 1) {
            const uint32_t k = uint32_t(__builtin_ctz(lf));
            held |= bytes & ((0x10001u << k) - from);
            give(at + k);
            from = 0x10001u << (k + 1);
        }
        // What stands from `from` to the block's end.
        held |= bytes & ((from & 0xFFFFu) ? (0x10000u - (from & 0xFFFFu)) * 0x10001u : 0u);
    };
    size_t i = 0;
    uint32_t lf, bytes;
    for (; i + 16 <= n; i += 16) {
        masks(i, lf, bytes);
        if (lf == 0) {
            held |= bytes;
            continue;
        }
        take(i, 0, lf, bytes);
    }
    if (i < n && n >= 16) {
        // The rest in one block that ends with the text.
        const size_t at = n - 16;
        masks(at, lf, bytes);
        take(at, uint32_t(i - at), lf, bytes);
        i = n;
    }
    for (; i < n; ++i) {
        if (d[i] == '\n') give(i);
        else if (d[i] == a) held |= 1;
        else if (d[i] == b) held |= 0x10000u;
    }
    give(n);
}
#endif

// ForEachPair from place `i` on, a byte at a time.
template <uint16_t... Pairs, class At>
inline bool PairsPlain(std::string_view s, size_t i, At& at) {
    const size_t to = s.size() - 1;  // the last byte begins no pair
    for (; i < to; ++i)
        if (((s[i] == char(Pairs & 0xFF) && s[i + 1] == char(Pairs >> 8)) || ...) && at(i)) return true;
    return false;
}

#if defined(__SSE2__)
template <uint16_t... Pairs, class At>
inline bool PairsSse2(std::string_view s, At& at) {
    const size_t n = s.size();
    const size_t to = n - 1;  // the last byte begins no pair
    size_t i = 0;
    // Positions b .. b + 15 where a pair begins; reads s[b .. b + 17).
    auto block = [&](size_t b) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + b));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + b + 1));
        const __m128i hit = (... | _mm_and_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8(char(Pairs & 0xFF))),
                                                 _mm_cmpeq_epi8(y, _mm_set1_epi8(char(Pairs >> 8)))));
        return unsigned(_mm_movemask_epi8(hit));
    };
    for (; i + 16 <= to; i += 16) {
        for (unsigned mask = block(i); mask; mask &= mask - 1)
            if (at(i + size_t(__builtin_ctz(mask)))) return true;
    }
    if (i < to && n >= 17) {
        // The rest in one block that ends with the text, the places done
        // already masked off.
        const size_t b = std::min(i, n - 17);
        unsigned mask = block(b) & (~0u << (i - b)) & ((1u << (to - b)) - 1);
        for (; mask; mask &= mask - 1)
            if (at(b + size_t(__builtin_ctz(mask)))) return true;
        return false;
    }
    return PairsPlain<Pairs...>(s, i, at);
}
#endif

#if defined(QV_BYTE_SCAN_AVX2)
// Nibble tables of up to eight pairs, one bit per pair: a byte's low-nibble
// entry and high-nibble entry share bit k exactly when the byte is pair k's
// byte, so two table lookups per byte say which pairs it may begin or end.
// (Both halves of a 32-byte register look up in their own 16 entries.)
struct PairNibbles {
    alignas(32) uint8_t firstLo[32] = {}, firstHi[32] = {}, secondLo[32] = {}, secondHi[32] = {};
};

template <uint16_t... Pairs>
constexpr PairNibbles MakePairNibbles() {
    static_assert(sizeof...(Pairs) <= 8, "one bit per pair");
    PairNibbles t;
    const uint16_t pairs[] = {Pairs...};
    for (size_t k = 0; k < sizeof...(Pairs); ++k) {
        const auto bit = uint8_t(1u << k);
        const auto a = uint8_t(pairs[k] & 0xFF), b = uint8_t(pairs[k] >> 8);
        for (size_t half : {size_t(0), size_t(16)}) {
            t.firstLo[half + (a & 0xF)] |= bit;
            t.firstHi[half + (a >> 4)] |= bit;
            t.secondLo[half + (b & 0xF)] |= bit;
            t.secondHi[half + (b >> 4)] |= bit;
        }
    }
    return t;
}

template <uint16_t... Pairs>
constexpr PairNibbles kPairNibbles = MakePairNibbles<Pairs...>();

// ForEachPair for texts of 33 bytes or more, thirty-two places at a time;
// the last places in one block that ends with the text, those done already
// masked off.
template <uint16_t... Pairs, class At>
__attribute__((target("avx2"))) bool PairsAvx2(std::string_view s, At& at) {
    const PairNibbles& t = kPairNibbles<Pairs...>;
    const __m256i firstLo = _mm256_load_si256(reinterpret_cast<const __m256i*>(t.firstLo));
    const __m256i firstHi = _mm256_load_si256(reinterpret_cast<const __m256i*>(t.firstHi));
    const __m256i secondLo = _mm256_load_si256(reinterpret_cast<const __m256i*>(t.secondLo));
    const __m256i secondHi = _mm256_load_si256(reinterpret_cast<const __m256i*>(t.secondHi));
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    const __m256i zero = _mm256_setzero_si256();
    // Places b .. b + 31 where a pair begins, as bits; reads s[b .. b + 33).
    auto block = [&](size_t b) __attribute__((target("avx2"))) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s.data() + b));
        const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s.data() + b + 1));
        const __m256i first =
            _mm256_and_si256(_mm256_shuffle_epi8(firstLo, _mm256_and_si256(x, nibble)),
                             _mm256_shuffle_epi8(firstHi, _mm256_and_si256(_mm256_srli_epi16(x, 4), nibble)));
        const __m256i second =
            _mm256_and_si256(_mm256_shuffle_epi8(secondLo, _mm256_and_si256(y, nibble)),
                             _mm256_shuffle_epi8(secondHi, _mm256_and_si256(_mm256_srli_epi16(y, 4), nibble)));
        return ~unsigned(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_and_si256(first, second), zero)));
    };
    const size_t n = s.size();
    const size_t to = n - 1;  // the last byte begins no pair
    size_t i = 0;
    for (; i + 32 <= to; i += 32)
        for (unsigned mask = block(i); mask; mask &= mask - 1)
            if (at(i + size_t(__builtin_ctz(mask)))) return true;
    if (i < to) {
        const size_t b = n - 33;  // i > b: the block overlaps the places done
        for (unsigned mask = block(b) & (~0u << (i - b)); mask; mask &= mask - 1)
            if (at(b + size_t(__builtin_ctz(mask)))) return true;
    }
    return false;
}
#endif

}  // namespace byte_scan_detail

template <class F>
#if defined(__GNUC__)
[[gnu::always_inline]]
#endif
inline void ForEachLineWithBytes(std::string_view s, char a, char b, F&& f) {
#if defined(__SSE2__)
    // (Lines are a few dozen bytes: wider blocks would gain nothing.)
    if (ActiveSimdLevel() >= SimdLevel::kSse2) return byte_scan_detail::LinesWithBytesSse2(s, a, b, f);
#endif
    byte_scan_detail::LinesWithBytesPlain(s, a, b, f);
}

template <uint16_t... Pairs, class At>
#if defined(__GNUC__)
[[gnu::always_inline]]
#endif
inline bool ForEachPair(std::string_view s, At at) {
    if (s.size() < 2) return false;
#if defined(QV_BYTE_SCAN_AVX2) || defined(__SSE2__)
    const SimdLevel level = ActiveSimdLevel();
#endif
#if defined(QV_BYTE_SCAN_AVX2)
    if (s.size() >= 33 && level >= SimdLevel::kAvx2) return byte_scan_detail::PairsAvx2<Pairs...>(s, at);
#endif
#if defined(__SSE2__)
    if (level >= SimdLevel::kSse2) return byte_scan_detail::PairsSse2<Pairs...>(s, at);
#endif
    return byte_scan_detail::PairsPlain<Pairs...>(s, 0, at);
}

}  // namespace qv::text
