// Which vector instructions the text scanners use. A scanner with several
// variants (plain bytes, SSE2, AVX2) asks ActiveSimdLevel() and takes the
// best one at or below it; every variant gives the same answer, so the level
// only changes speed.
//
// The level is the machine's best, unless the environment variable QV_SIMD
// (plain, sse2 or avx2; read once, at first use) asks for less, or a test or
// benchmark forces one with ForceSimdLevel to run the other variants on a
// machine that would never pick them. A level is never raised above what
// the machine can run.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string_view>

namespace qv::text {

enum class SimdLevel : uint8_t { kPlain = 0, kSse2 = 1, kAvx2 = 2 };

// The best level this build and machine can run.
SimdLevel MachineSimdLevel();

namespace simd_detail {
// The level in force, or -1 before the first use has read QV_SIMD.
inline std::atomic<int8_t> activeLevel{-1};
SimdLevel SettleLevel();
}  // namespace simd_detail

// The level the scanners use now. Cheap: one relaxed load once settled.
inline SimdLevel ActiveSimdLevel() {
    const int8_t v = simd_detail::activeLevel.load(std::memory_order_relaxed);
    return v >= 0 ? SimdLevel(v) : simd_detail::SettleLevel();
}

// Uses `level` (held at the machine's best) from now on, for the whole
// process; returns the level in force before. Meant for tests and
// benchmarks: a load running meanwhile may mix variants, which give the
// same answers.
SimdLevel ForceSimdLevel(SimdLevel level);

// "plain", "sse2", "avx2" (letter case ignored) and back.
std::optional<SimdLevel> ParseSimdLevel(std::string_view name);
std::string_view SimdLevelName(SimdLevel level);

// Forces a level for the life of a scope, then puts back the one before.
class ScopedSimdLevel {
public:
    explicit ScopedSimdLevel(SimdLevel level) : before_(ForceSimdLevel(level)) {}
    ~ScopedSimdLevel() { ForceSimdLevel(before_); }
    ScopedSimdLevel(const ScopedSimdLevel&) = delete;
    ScopedSimdLevel& operator=(const ScopedSimdLevel&) = delete;

private:
    SimdLevel before_;
};

}  // namespace qv::text
