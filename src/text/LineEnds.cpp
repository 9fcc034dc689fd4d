#include "text/LineEnds.h"

#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define QV_LINE_ENDS_AVX2 1
#endif

#include "text/SimdLevel.h"
#include "text/Text.h"

namespace qv::text {

namespace {

#if defined(__SSE2__)
constexpr bool kHaveSse2 = true;
#else
constexpr bool kHaveSse2 = false;
#endif

// FoldCrPairsAndNormaliseInto; `kSse2` copies sixteen bytes at a time up to the
// next carriage return.
template <bool kSse2>
void FoldCrPairsAndNormaliseWith(std::string_view text, std::string& out, size_t extra) {
    const char* p = text.data();
    const char* const end = p + text.size();
    const size_t start = out.size();
    out.reserve(start + text.size() + extra);
    out.resize(start + text.size());
    char* const base = out.data();
    char* w = base + start;
    // The text never grows, so w stays at or behind p's place in `out`: a
    // whole block may be stored at w before its carriage return is known.
    for (;;) {
        const char* cr = nullptr;
#if defined(__SSE2__)
        if constexpr (kSse2) {
            const __m128i kCr = _mm_set1_epi8('\r');
            while (end - p >= 16) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(w), v);
                if (const unsigned mask = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, kCr)))) {
                    const auto j = size_t(__builtin_ctz(mask));
                    cr = p + j;
                    w += j;
                    break;
                }
                p += 16;
                w += 16;
            }
        }
#endif
        if (!cr) {
            // Copy up to the next carriage return in one go.
            cr = static_cast<const char*>(std::memchr(p, '\r', size_t(end - p)));
            const char* stop = cr ? cr : end;
            if (stop > p) {
                std::memcpy(w, p, size_t(stop - p));
                w += stop - p;
            }
            if (!cr) break;
        }
        p = cr + 1;
        if (p < end && *p == '\r') ++p;  // a pair of carriage returns counts once
        *w++ = '\n';
        if (p < end && *p == '\n') ++p;  // CR LF is one line end
    }
    out.resize(size_t(w - base));
}

// Line ends of the 64 bytes at q, as bits: LFs into `lf`, CRs into `cr`.
inline void LineEndBitsPlain(const char* q, uint64_t& lf, uint64_t& cr) {
    lf = cr = 0;
    for (int at = 0; at < 64; ++at) {
        lf |= uint64_t(q[at] == '\n') << at;
        cr |= uint64_t(q[at] == '\r') << at;
    }
}

#if defined(__SSE2__)
inline void LineEndBitsSse2(const char* q, uint64_t& lf, uint64_t& cr) {
    const __m128i kLf = _mm_set1_epi8('\n'), kCr = _mm_set1_epi8('\r');
    lf = cr = 0;
    for (int at = 0; at < 64; at += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + at));
        lf |= uint64_t(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, kLf)))) << at;
        cr |= uint64_t(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, kCr)))) << at;
    }
}
#endif

// NormaliseCrEndedLinesInto with `bits` (one of the LineEndBits forms).
template <class Bits>
#if defined(__GNUC__)
[[gnu::always_inline]]
#endif
inline void NormaliseCrEndedLinesWith(std::string_view lines, std::string& out, size_t extra, Bits bits) {
    const char* const p = lines.data();
    const size_t n = lines.size();
    const size_t start = out.size();
    out.reserve(start + n + 1 + extra);
    out.resize(start + n + 1);
    char* const o = out.data() + start;
    auto isEnd = [](char c) { return c == '\n' || c == '\r'; };
    // Nearly every byte stays as it is, a lone LF too: the text is copied in
    // pieces between the places where it changes (a CR, an LF another line
    // end or the text's end follows), found sixty-four bytes at a time. A
    // dump holds one or two such places (the blank line before its body).
    size_t r = 0, w = 0;  // read place in `lines`, write place in `o`
    bool ended = false;   // the run of line ends reached the text's end
    auto change = [&](size_t s) {
        std::memcpy(o + w, p + r, s - r);
        w += s - r;
        size_t run = 0;
        for (r = s; r < n && isEnd(p[r]); ++r) ++run;
        if (r == n) {
            ++run;  // the end of the last line
            ended = true;
        }
        for (run = (run + 1) / 2; run > 0; --run) o[w++] = '\n';
    };
    // Takes the places `stops` where the 64 bytes at `at` change; false
    // once the text's end was reached.
    auto takeChanges = [&](size_t at, uint64_t stops) {
        if (r > at) stops &= r - at < 64 ? ~0ull << (r - at) : 0;  // within a run read already
        while (stops) {
            change(at + size_t(__builtin_ctzll(stops)));
            if (ended) return false;
            if (r >= at + 64) break;
            stops &= ~0ull << (r - at);
        }
        return true;
    };
    size_t i = 0;
    uint64_t lf, cr;
    for (; n - i > 64; i += 64) {
        bits(p + i, lf, cr);
        const uint64_t ends = lf | cr;
        const uint64_t stops = cr | (lf & ((ends >> 1) | uint64_t(isEnd(p[i + 64])) << 63));
        if (stops && !takeChanges(i, stops)) break;
    }
    if (!ended && i < n) {
        // The last bytes, and the end of the last line after them, in a
        // block of their own: nothing past the text is read.
        char tail[65] = {};
        std::memcpy(tail, p + i, n - i);
        tail[n - i] = '\n';
        bits(tail, lf, cr);
        const uint64_t valid = n - i < 64 ? (1ull << (n - i)) - 1 : ~0ull;
        takeChanges(i, (cr | (lf & (((lf | cr) >> 1) | 1ull << 63))) & valid);
    }
    if (!ended) {
        if (n > r) std::memcpy(o + w, p + r, n - r);
        w += n - r;
        o[w++] = '\n';
    }
    out.resize(start + w);
}

#if defined(QV_LINE_ENDS_AVX2)
__attribute__((target("avx2"))) void NormaliseCrEndedLinesAvx2(std::string_view lines, std::string& out, size_t extra) {
    NormaliseCrEndedLinesWith(lines, out, extra, [](const char* q, uint64_t& lf, uint64_t& cr) __attribute__((target("avx2"))) {
        const __m256i kLf = _mm256_set1_epi8('\n'), kCr = _mm256_set1_epi8('\r');
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + 32));
        lf = uint64_t(unsigned(_mm256_movemask_epi8(_mm256_cmpeq_epi8(a, kLf)))) |
             uint64_t(unsigned(_mm256_movemask_epi8(_mm256_cmpeq_epi8(b, kLf)))) << 32;
        cr = uint64_t(unsigned(_mm256_movemask_epi8(_mm256_cmpeq_epi8(a, kCr)))) |
             uint64_t(unsigned(_mm256_movemask_epi8(_mm256_cmpeq_epi8(b, kCr)))) << 32;
    });
}
#endif

// SplitIndentedLines; `kSse2` finds the line ends sixteen bytes at a time.
template <bool kSse2>
void SplitIndentedLinesWith(std::string_view text, std::vector<std::string_view>& lines, std::vector<size_t>& indent,
                            bool trim) {
    lines.clear();
    indent.clear();
    if (text.empty()) return;
    const char* const b = text.data();
    const size_t n = text.size();
    auto add = [&](size_t begin, size_t end) {
        size_t k = begin;
        while (k < end && (b[k] == ' ' || b[k] == '\t')) ++k;
        indent.push_back(k - begin);
        if (trim) {
            while (k < end && kSpaceBytes(b[k])) ++k;
            while (end > k && kSpaceBytes(b[end - 1])) --end;
            begin = k;
        }
        lines.emplace_back(b + begin, end - begin);
    };
    size_t start = 0, i = 0;
#if defined(__SSE2__)
    if constexpr (kSse2) {
        // Lines run a few dozen bytes: one test per sixteen bytes rather
        // than one search call per line.
        const __m128i lf = _mm_set1_epi8('\n');
        for (; i + 16 <= n; i += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
            for (unsigned mask = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf))); mask; mask &= mask - 1) {
                const size_t nl = i + size_t(__builtin_ctz(mask));
                add(start, nl);
                start = nl + 1;
            }
        }
    }
#endif
    for (; i < n; ++i) {
        if (b[i] != '\n') continue;
        add(start, i);
        start = i + 1;
    }
    add(start, n);
}

bool UseSse2() { return kHaveSse2 && ActiveSimdLevel() >= SimdLevel::kSse2; }

}  // namespace

void FoldCrPairsAndNormaliseInto(std::string_view text, std::string& out, size_t extra) {
    if (UseSse2()) FoldCrPairsAndNormaliseWith<true>(text, out, extra);
    else FoldCrPairsAndNormaliseWith<false>(text, out, extra);
}

std::string FoldCrPairsAndNormalise(std::string_view text) {
    std::string out;
    FoldCrPairsAndNormaliseInto(text, out, 0);
    return out;
}

void NormaliseCrEndedLinesInto(std::string_view lines, std::string& out, size_t extra) {
    [[maybe_unused]] const SimdLevel level = ActiveSimdLevel();
#if defined(QV_LINE_ENDS_AVX2)
    if (level >= SimdLevel::kAvx2) return NormaliseCrEndedLinesAvx2(lines, out, extra);
#endif
#if defined(__SSE2__)
    if (level >= SimdLevel::kSse2) return NormaliseCrEndedLinesWith(lines, out, extra, LineEndBitsSse2);
#endif
    NormaliseCrEndedLinesWith(lines, out, extra, LineEndBitsPlain);
}

std::string FoldCrPairs(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        out += text[i];
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\r') ++i;
    }
    return out;
}

void SplitIndentedLines(std::string_view text, std::vector<std::string_view>& lines, std::vector<size_t>& indent,
                        bool trim) {
    if (UseSse2()) SplitIndentedLinesWith<true>(text, lines, indent, trim);
    else SplitIndentedLinesWith<false>(text, lines, indent, trim);
}

}  // namespace qv::text
