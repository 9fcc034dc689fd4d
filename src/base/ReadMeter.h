// How many bytes of one input file have been read so far, counted where the
// readers take bytes from the file, on whatever thread reads them (a file's
// worker, its ranges' workers, a capture's parts). The progress box reads
// the count from the user interface's thread while the workers add to it.
//
// A task's meter travels in its TaskSettings; the reads of a thread without
// one (the trace viewer, a walk that only looks for where to cut) count
// nowhere.
#pragma once

#include <atomic>
#include <cstdint>

namespace qv {

class ReadMeter {
public:
    void Add(int64_t bytes) { bytes_.fetch_add(bytes, std::memory_order_relaxed); }
    // The count becomes at least `bytes` (a file whose reading ended counts whole).
    void AtLeast(int64_t bytes) {
        int64_t seen = bytes_.load(std::memory_order_relaxed);
        while (seen < bytes && !bytes_.compare_exchange_weak(seen, bytes, std::memory_order_relaxed)) {
        }
    }
    int64_t Bytes() const { return bytes_.load(std::memory_order_relaxed); }

private:
    std::atomic<int64_t> bytes_{0};
};

// Adds `bytes` to this thread's meter, if it has one.
void CountBytesRead(int64_t bytes);

// The meter this thread counts on (null: none).
ReadMeter* ThisThreadMeter();

// Sets this thread's meter for the scope's life (null: the reads count
// nowhere) and restores the one before.
class MeterScope {
public:
    explicit MeterScope(ReadMeter* meter);
    ~MeterScope();
    MeterScope(const MeterScope&) = delete;
    MeterScope& operator=(const MeterScope&) = delete;

private:
    ReadMeter* before_;
};

}  // namespace qv
