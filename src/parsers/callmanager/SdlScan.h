// The byte scans the SDL reader's handlers share: trace lines of an entry,
// braces, the "|AppInfo  |" cut and the search for the few byte pairs its
// markers begin with. Kept in a header so that they stay in line where the
// handlers call them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "parsers/callmanager/SdlLineList.h"
#include "text/Text.h"

namespace qv::cm::sdl {

namespace t = qv::text;

inline constexpr std::string_view kAppInfoCut = "|AppInfo  |";

// t::Trim(field) == word, without trimming the long blank padding of fields
// that are some other word.
// Asked of every line: the word's length is known where it is called, so the
// compare is a few instructions.
template <size_t N>
inline bool TrimmedIs(std::string_view field, const char (&word)[N]) {
    constexpr size_t n = N - 1;
    size_t b = 0;
    while (b < field.size() && t::IsSpace(field[b])) ++b;
    if (field.size() - b < n || std::memcmp(field.data() + b, word, n) != 0) return false;
    for (size_t i = b + n; i < field.size(); ++i)
        if (!t::IsSpace(field[i])) return false;
    return true;
}

// Calls f(element) for each element of the line's trace lines, in order,
// without building the list of them.
template <class F>
inline void ForEachTraceLine(const SdlTraceLine& line, F&& f) {
    line.ForEachTraceSpan([&](std::string_view span) {
        for (;;) {
            const void* lf = std::memchr(span.data(), '\n', span.size());
            if (!lf) {
                f(span);
                return true;
            }
            const size_t n = size_t(static_cast<const char*>(lf) - span.data());
            f(span.substr(0, n));
            span.remove_prefix(n + 1);
        }
    });
}

// ForEachTraceLine that also tells of each element whether it holds an
// opening brace (bit 1) and a closing one (bit 2): a dump's walk counts the
// braces of every line it takes, and one pass over the bytes finds the line
// ends and both braces together.
template <class F>
inline void ForEachTraceLineBraces(const SdlTraceLine& line, F&& f) {
    line.ForEachTraceSpan([&](std::string_view span) {
        const char* const d = span.data();
        const size_t n = span.size();
        size_t start = 0;  // where the element being read begins
        // Braces of the element so far: opening ones in the low sixteen
        // bits, closing ones above (only whether any is there matters).
        uint32_t held = 0;
        auto give = [&](size_t end) {
            f(std::string_view(d + start, end - start), (held & 0xFFFFu ? 1u : 0u) | (held >> 16 ? 2u : 0u));
            start = end + 1;
            held = 0;
        };
        size_t i = 0;
#if defined(__SSE2__)
        // Reads block b: its line ends into `lf`, its braces into `braces`.
        auto masks = [&](size_t b, uint32_t& lf, uint32_t& braces) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + b));
            lf = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(x, _mm_set1_epi8('\n'))));
            braces = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(x, _mm_set1_epi8('{')))) |
                     uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(x, _mm_set1_epi8('}')))) << 16;
        };
        // Takes the line ends and braces of block b, whose places below
        // `first` were taken before.
        auto take = [&](size_t b, uint32_t first, uint32_t lf, uint32_t braces) {
            uint32_t from = 0x10001u << first;  // the element's first place, in both halves
            lf &= ~0u << first;
            for (; lf; lf &= lf - 1) {
                const uint32_t k = uint32_t(__builtin_ctz(lf));
                held |= braces & ((0x10001u << k) - from);
                give(b + k);
                from = 0x10001u << (k + 1);
            }
            // What stands from `from` to the block's end.
            held |= braces & ((from & 0xFFFFu) ? (0x10000u - (from & 0xFFFFu)) * 0x10001u : 0u);
        };
        uint32_t lf, braces;
        for (; i + 16 <= n; i += 16) {
            masks(i, lf, braces);
            if (lf == 0) {
                held |= braces;
                continue;
            }
            take(i, 0, lf, braces);
        }
        if (i < n && n >= 16) {
            // The rest in one block that ends with the text.
            const size_t b = n - 16;
            masks(b, lf, braces);
            take(b, uint32_t(i - b), lf, braces);
            i = n;
        }
#endif
        for (; i < n; ++i) {
            if (d[i] == '\n') give(i);
            else if (d[i] == '{') held |= 1;
            else if (d[i] == '}') held |= 0x10000u;
        }
        give(n);
        return true;
    });
}

// The one span of an entry's text into `out`; false when there are more.
inline bool OnlySpan(const SdlTraceLine& line, std::string_view& out) {
    size_t spans = 0;
    line.ForEachTraceSpan([&](std::string_view span) {
        out = span;
        return ++spans < 2;
    });
    return spans == 1;
}

// Whether `s` holds no line end; its braces then into `braces` as
// ForEachTraceLineBraces tells those of one element.
inline bool OneLineBraces(std::string_view s, unsigned& braces) {
    const char* const d = s.data();
    const size_t n = s.size();
    unsigned lf = 0, open = 0, close = 0;
    size_t i = 0;
#if defined(__SSE2__)
    if (n >= 16) {
        // Only whether each byte is there matters: the last block may read
        // again bytes read before.
        auto block = [&](size_t b) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + b));
            lf |= unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(x, _mm_set1_epi8('\n'))));
            open |= unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(x, _mm_set1_epi8('{'))));
            close |= unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(x, _mm_set1_epi8('}'))));
        };
        for (; i + 16 <= n; i += 16) block(i);
        if (i < n) block(n - 16);
        i = n;
    }
#endif
    for (; i < n; ++i) {
        lf |= d[i] == '\n';
        open |= d[i] == '{';
        close |= d[i] == '}';
    }
    braces = (open ? 1u : 0u) | (close ? 2u : 0u);
    return lf == 0;
}

// Where the text after a line's first "|AppInfo  |" begins; npos without one.
// A numbered line has it right after its time field, so that place is tried
// first: a cut there is the first one when no bar stands before it but the
// one after the line number, which no cut can begin.
inline size_t AfterAppInfoCut(std::string_view e) {
    // "NNNNNNNN.SSS |hh:mm:ss.mmm " comes first: the cut's own bar is byte 27.
    constexpr size_t kAt = 27;
    const char* d = e.data();
    if (e.size() >= kAt + kAppInfoCut.size() && d[13] == '|' &&
        std::memcmp(d + kAt, kAppInfoCut.data(), kAppInfoCut.size()) == 0) {
#if defined(__SSE2__)
        // Bars among bytes 0 .. 26 in two overlapping blocks (0 .. 15 and
        // 11 .. 26): the one at 13 must be the only one.
        const __m128i bar = _mm_set1_epi8('|');
        const unsigned lo = unsigned(_mm_movemask_epi8(
            _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(d)), bar)));
        const unsigned hi = unsigned(_mm_movemask_epi8(
            _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(d + 11)), bar)));
        if ((lo | (hi << 11)) == (1u << 13)) return kAt + kAppInfoCut.size();
#else
        // Bars among bytes 0 .. 23, eight at a time (the one at 13 put
        // aside), then 24 .. 26.
        char head[24];
        std::memcpy(head, d, sizeof head);
        head[13] = ' ';
        bool bar = d[24] == '|' || d[25] == '|' || d[26] == '|';
        for (size_t i = 0; i < sizeof head && !bar; i += 8) {
            uint64_t x;
            std::memcpy(&x, head + i, 8);
            x ^= 0x7C7C7C7C7C7C7C7CULL;  // a bar becomes a zero byte
            bar = ((x - 0x0101010101010101ULL) & ~x & 0x8080808080808080ULL) != 0;
        }
        if (!bar) return kAt + kAppInfoCut.size();
#endif
    }
    const size_t p = e.find(kAppInfoCut);
    return p == std::string_view::npos ? p : p + kAppInfoCut.size();
}

// A marker's first two bytes, for ForEachPair: the first in the low half.
constexpr uint16_t Pair(char a, char b) { return uint16_t(uint8_t(a) | (uint8_t(b) << 8)); }

// Calls `at(i)` for every i where s[i] and s[i + 1] are one of the `Pairs`,
// in order, until it returns true (then true). The markers an entry is
// searched for begin with few distinct pairs of bytes, while their single
// first bytes (bars, capitals) stand several times in every line: the pairs
// are found sixteen places at a time, and only there are the markers compared.
#if defined(__x86_64__) && defined(__GNUC__)
#define QV_PAIR_SCAN_AVX2 1

// Read once at start-up: asked before every scan, the answer is then one load.
inline const bool kHaveAvx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();

inline bool HaveAvx2() { return kHaveAvx2; }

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
__attribute__((target("avx2"))) bool ForEachPairAvx2(std::string_view s, At& at) {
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

template <uint16_t... Pairs, class At>
#if defined(__GNUC__)
[[gnu::always_inline]]
#endif
inline bool ForEachPair(std::string_view s, At at) {
    const size_t n = s.size();
    if (n < 2) return false;
    const size_t to = n - 1;  // the last byte begins no pair
    size_t i = 0;
#if defined(QV_PAIR_SCAN_AVX2)
    if (n >= 33 && HaveAvx2()) return ForEachPairAvx2<Pairs...>(s, at);
#endif
#if defined(__SSE2__)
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
#endif
    for (; i < to; ++i)
        if (((s[i] == char(Pairs & 0xFF) && s[i + 1] == char(Pairs >> 8)) || ...) && at(i)) return true;
    return false;
}

inline bool At(std::string_view s, size_t i, std::string_view m) {
    return s.size() - i >= m.size() && std::memcmp(s.data() + i, m.data(), m.size()) == 0;
}

}  // namespace qv::cm::sdl
