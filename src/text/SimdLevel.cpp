/*
 * Settles which vector level the scanners use and holds it in one atomic shared by the process.
 * The machine's best level is found once and caps both ways of choosing another, the environment
 * and a forced level. The atomic starts at -1, and the first query replaces that with the settled
 * level.
 */
#include "text/SimdLevel.h"

#include <cstdlib>

#include "text/Text.h"

namespace qv::text {

SimdLevel MachineSimdLevel() {
    static const SimdLevel level = [] {
#if defined(__x86_64__) && defined(__GNUC__)
        // AVX2 is asked of the running processor, SSE2 of the build.
        __builtin_cpu_init();
        if (__builtin_cpu_supports("avx2")) return SimdLevel::kAvx2;
#endif
#if defined(__SSE2__)
        return SimdLevel::kSse2;
#else
        return SimdLevel::kPlain;
#endif
    }();
    return level;
}

namespace {

SimdLevel AtMost(SimdLevel level, SimdLevel cap) { return level < cap ? level : cap; }

}  // namespace

namespace simd_detail {

SimdLevel SettleLevel() {
    // The environment's choice, read once; a level forced meanwhile stays.
    static const SimdLevel fromEnvironment = [] {
        SimdLevel level = MachineSimdLevel();
        if (const char* asked = std::getenv("QV_SIMD"))
            if (const auto parsed = ParseSimdLevel(asked)) level = AtMost(*parsed, level);
        return level;
    }();
    int8_t expected = -1;
    // Only -1 is replaced. With QV_SIMD=avx2 on an SSE2 machine AtMost gives kSse2; an unknown
    // word leaves the machine's level.
    activeLevel.compare_exchange_strong(expected, int8_t(fromEnvironment), std::memory_order_relaxed);
    return SimdLevel(activeLevel.load(std::memory_order_relaxed));
}

}  // namespace simd_detail

SimdLevel ForceSimdLevel(SimdLevel level) {
    // Reading first settles the level, so `before` is a real level to put back, not -1.
    const SimdLevel before = ActiveSimdLevel();
    simd_detail::activeLevel.store(int8_t(AtMost(level, MachineSimdLevel())), std::memory_order_relaxed);
    return before;
}

std::optional<SimdLevel> ParseSimdLevel(std::string_view name) {
    for (SimdLevel level : {SimdLevel::kPlain, SimdLevel::kSse2, SimdLevel::kAvx2})
        if (IEquals(name, SimdLevelName(level))) return level;
    return std::nullopt;
}

std::string_view SimdLevelName(SimdLevel level) {
    switch (level) {
        case SimdLevel::kPlain: return "plain";
        case SimdLevel::kSse2: return "sse2";
        case SimdLevel::kAvx2: return "avx2";
    }
    return "plain";
}

}  // namespace qv::text
