// The byte scans the SDL reader's handlers share: trace lines of an entry,
// braces, the "|AppInfo  |" cut and the byte pairs its markers begin with.
// The generic scanning (with its vector variants) is text/ByteScan.h; what is
// here knows the SDL entry's layout. Kept in a header so that they stay in
// line where the handlers call them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "parsers/callmanager/SdlLineList.h"
#include "text/ByteScan.h"
#include "text/SimdLevel.h"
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
        t::ForEachLineWithBytes(span, '{', '}', f);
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
    const unsigned held = t::BytesPresent(s, '\n', '{', '}');
    braces = held >> 1;
    return (held & 1) == 0;
}

// Whether the bar at d[13] is the only one among d[0 .. 27).
inline bool OnlyBarAt13(const char* d) {
#if defined(__SSE2__)
    if (t::ActiveSimdLevel() >= t::SimdLevel::kSse2) {
        // Two overlapping blocks: 0 .. 15 and 11 .. 26.
        const __m128i bar = _mm_set1_epi8('|');
        const unsigned lo = unsigned(_mm_movemask_epi8(
            _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(d)), bar)));
        const unsigned hi = unsigned(_mm_movemask_epi8(
            _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(d + 11)), bar)));
        return (lo | (hi << 11)) == (1u << 13);
    }
#endif
    // Bytes 0 .. 23, eight at a time (the one at 13 put aside), then 24 .. 26.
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
    return !bar;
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
        std::memcmp(d + kAt, kAppInfoCut.data(), kAppInfoCut.size()) == 0 && OnlyBarAt13(d))
        return kAt + kAppInfoCut.size();
    const size_t p = e.find(kAppInfoCut);
    return p == std::string_view::npos ? p : p + kAppInfoCut.size();
}

// A marker's first two bytes, for text::ForEachPair.
constexpr uint16_t Pair(char a, char b) { return t::BytePair(a, b); }

inline bool At(std::string_view s, size_t i, std::string_view m) {
    return s.size() - i >= m.size() && std::memcmp(s.data() + i, m.data(), m.size()) == 0;
}

}  // namespace qv::cm::sdl
