// Adds the time from construction to destruction to a sum of nanoseconds:
// where a load spends its time, for the benchmark.
#pragma once

#include <chrono>
#include <cstdint>

namespace qv {

class TimeSum {
public:
    explicit TimeSum(int64_t& sum) : sum_(sum), start_(std::chrono::steady_clock::now()) {}
    ~TimeSum() {
        sum_ += std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start_)
                    .count();
    }
    TimeSum(const TimeSum&) = delete;
    TimeSum& operator=(const TimeSum&) = delete;

private:
    int64_t& sum_;
    std::chrono::steady_clock::time_point start_;
};

}  // namespace qv
