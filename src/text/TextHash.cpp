#include "text/TextHash.h"

#include <chrono>
#include <cstdint>
#include <random>

namespace qv::text_hash_detail {

Secret DrawSecret() {
    uint64_t drawn[2] = {0, 0};
    try {
        std::random_device source;
        for (uint64_t& word : drawn) word = (uint64_t(source()) << 32) ^ uint64_t(source());
    } catch (...) {
        // No random source: the clock and where the system placed this
        // process's stack and code still differ from run to run.
        int onTheStack = 0;
        drawn[0] = uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                   uint64_t(reinterpret_cast<uintptr_t>(&onTheStack));
        drawn[1] = uint64_t(std::chrono::system_clock::now().time_since_epoch().count()) ^
                   uint64_t(reinterpret_cast<uintptr_t>(&DrawSecret));
    }
    // Folded together, so that every bit of a weak source's words (the
    // clock's) reaches both masks.
    return Secret{kP0 ^ Fold(drawn[0] ^ kP2, drawn[1] ^ kP1), kP1 ^ Fold(drawn[1] ^ kP0, drawn[0] ^ kP2)};
}

}  // namespace qv::text_hash_detail
