// The bytes a stretch of code allocates on its thread, whatever it frees
// meanwhile: what work a step does with its data, which the heap in use at
// its end does not show. This test program replaces the global operator new
// to count them (see AllocatedBytes.cpp).
#pragma once

#include <cstddef>

namespace cdrtest {

// Counts this thread's allocations while it lives.
class AllocatedBytes {
public:
    AllocatedBytes();
    ~AllocatedBytes();
    AllocatedBytes(const AllocatedBytes&) = delete;
    AllocatedBytes& operator=(const AllocatedBytes&) = delete;
    size_t Bytes() const;

private:
    size_t start_;
};

}  // namespace cdrtest
