/*
 * Tells which of three byte values occur in a text, as a mask: 1 for `a`, 2 for `b`, 4 for `c`.
 * BytesPresent picks a routine by text length and active SIMD level; each routine builds the same
 * mask, so the choice affects speed, not the result.
 */
#include "text/ByteScan.h"

namespace qv::text {

namespace {

unsigned BytesPresentPlain(std::string_view s, char a, char b, char c) {
    unsigned hasA = 0, hasB = 0, hasC = 0;
    for (const char x : s) {
        hasA |= x == a;
        hasB |= x == b;
        hasC |= x == c;
    }
    // Each flag is 0 or 1 and the shifts bind before the ORs: `a` and `c` found without `b` gives
    // 1 | 0 | 4 = 5.
    return hasA | hasB << 1 | hasC << 2;
}

// Only whether each byte is there matters: the last block may read again
// bytes read before.
#if defined(__SSE2__)
unsigned BytesPresentSse2(std::string_view s, char a, char b, char c) {
    const char* const d = s.data();
    const size_t n = s.size();
    const __m128i va = _mm_set1_epi8(a), vb = _mm_set1_epi8(b), vc = _mm_set1_epi8(c);
    unsigned hasA = 0, hasB = 0, hasC = 0;
    auto block = [&](size_t at) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + at));
        // Bits pile up across blocks and lose their positions, so only zero or nonzero counts at
        // the end.
        hasA |= unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(x, va)));
        hasB |= unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(x, vb)));
        hasC |= unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(x, vc)));
    };
    size_t i = 0;
    for (; i + 16 <= n; i += 16) block(i);
    // For n = 20 this reads bytes 4 to 19 after block 0 to 15. Below 16 bytes, n - 16 would wrap
    // around.
    if (i < n) block(n - 16);
    return (hasA ? 1u : 0u) | (hasB ? 2u : 0u) | (hasC ? 4u : 0u);
}
#endif

#if defined(QV_BYTE_SCAN_AVX2)
__attribute__((target("avx2"))) unsigned BytesPresentAvx2(std::string_view s, char a, char b, char c) {
    const char* const d = s.data();
    const size_t n = s.size();
    const __m256i va = _mm256_set1_epi8(a), vb = _mm256_set1_epi8(b), vc = _mm256_set1_epi8(c);
    unsigned hasA = 0, hasB = 0, hasC = 0;
    // A lambda is a function of its own, so it names the AVX2 target again for its intrinsics.
    auto block = [&](size_t at) __attribute__((target("avx2"))) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + at));
        hasA |= unsigned(_mm256_movemask_epi8(_mm256_cmpeq_epi8(x, va)));
        hasB |= unsigned(_mm256_movemask_epi8(_mm256_cmpeq_epi8(x, vb)));
        hasC |= unsigned(_mm256_movemask_epi8(_mm256_cmpeq_epi8(x, vc)));
    };
    size_t i = 0;
    for (; i + 32 <= n; i += 32) block(i);
    if (i < n) block(n - 32);
    return (hasA ? 1u : 0u) | (hasB ? 2u : 0u) | (hasC ? 4u : 0u);
}
#endif

}  // namespace

unsigned BytesPresent(std::string_view s, char a, char b, char c) {
#if defined(QV_BYTE_SCAN_AVX2) || defined(__SSE2__)
    const SimdLevel level = ActiveSimdLevel();
#endif
#if defined(QV_BYTE_SCAN_AVX2)
    // The length test guards the n - 32 tail read; 16 to 31 bytes can still take the SSE2 path.
    if (s.size() >= 32 && level >= SimdLevel::kAvx2) return BytesPresentAvx2(s, a, b, c);
#endif
#if defined(__SSE2__)
    if (s.size() >= 16 && level >= SimdLevel::kSse2) return BytesPresentSse2(s, a, b, c);
#endif
    // An empty text ends here and gives 0.
    return BytesPresentPlain(s, a, b, c);
}

}  // namespace qv::text
