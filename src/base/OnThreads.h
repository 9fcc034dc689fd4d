// Runs the parts of one piece of work on threads of their own, for a step
// whose parts touch memory apart from each other (a table filled slice by
// slice, a pass over stretches of a list).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <thread>
#include <utility>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace qv {

// Runs work(0) .. work(parts - 1), on as many threads (this one among them).
// What one throws is thrown here, once every thread has ended. Where no
// thread can be had, this one does the rest.
template <class F>
void OnThreads(size_t parts, F&& work) {
    std::vector<std::exception_ptr> failures(parts);
    auto run = [&](size_t k) {
        try {
            work(k);
        } catch (...) {
            failures[k] = std::current_exception();
        }
    };
    std::vector<std::thread> threads;
    size_t started = 1;
    for (; started < parts; ++started) {
        try {
            threads.emplace_back(run, started);
        } catch (...) {
            break;
        }
    }
    if (parts > 0) run(0);
    for (size_t k = started; k < parts; ++k) run(k);
    for (std::thread& t : threads) t.join();
    for (const std::exception_ptr& f : failures)
        if (f) std::rethrow_exception(f);
}

// Has the pages of [data, data + bytes) made the process's on up to
// `threads` threads, before one thread writes them all: on our machines the
// first touch of a page costs tens of microseconds, and a table of millions
// of entries spans tens of thousands of pages. Only faults pages in (their
// contents stay what they are); where that cannot be done, or the table is
// too small to gain, the writes that follow fault them in as usual.
inline void FaultInOnThreads(const void* data, size_t bytes, unsigned threads) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    // Below this many pages a thread, faulting on threads costs more than it saves.
    constexpr size_t kPagesPerThread = 256;
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pageSize <= 0 || threads < 2 || bytes == 0) return;
    const uintptr_t page = uintptr_t(pageSize);
    const uintptr_t begin = (uintptr_t(data) + page - 1) & ~(page - 1);
    const uintptr_t end = (uintptr_t(data) + bytes) & ~(page - 1);
    if (end <= begin) return;
    const size_t pages = size_t((end - begin) / page);
    const size_t parts = std::min<size_t>(threads, pages / kPagesPerThread);
    if (parts < 2) return;
    OnThreads(parts, [&](size_t k) {
        const uintptr_t from = begin + uintptr_t(pages * k / parts) * page;
        const uintptr_t to = begin + uintptr_t(pages * (k + 1) / parts) * page;
        // A refusal (an older system) leaves the pages to the writes.
        (void)madvise(reinterpret_cast<void*>(from), size_t(to - from), MADV_POPULATE_WRITE);
    });
#else
    (void)data;
    (void)bytes;
    (void)threads;
#endif
}

}  // namespace qv
