#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>
#include <vector>

#include "base/HeapTuning.h"

TEST(HeapTuning, AddsOnlyTheSettingsTheUserDidNotGive) {
    struct Case {
        const char* given;  // GLIBC_TUNABLES, null when unset
        std::optional<std::string> want;
    };
    const std::vector<Case> cases = {
        {nullptr, "glibc.malloc.hugetlb=1:glibc.malloc.top_pad=67108864"},
        {"", "glibc.malloc.hugetlb=1:glibc.malloc.top_pad=67108864"},
        {"glibc.malloc.arena_max=2", "glibc.malloc.arena_max=2:glibc.malloc.hugetlb=1:glibc.malloc.top_pad=67108864"},
        // The user's own values stay.
        {"glibc.malloc.hugetlb=0", "glibc.malloc.hugetlb=0:glibc.malloc.top_pad=67108864"},
        {"glibc.malloc.top_pad=1:glibc.malloc.hugetlb=0", std::nullopt},
        // A name that only starts like ours is another setting.
        {"glibc.malloc.hugetlbx=1", "glibc.malloc.hugetlbx=1:glibc.malloc.hugetlb=1:glibc.malloc.top_pad=67108864"},
    };
    for (const auto& c : cases) EXPECT_EQ(qv::TunedHeapSettings(c.given), c.want) << (c.given ? c.given : "(unset)");
}

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kOwnHeap = false;  // the sanitizer's allocator stands in for the C library's
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kOwnHeap = false;
#else
constexpr bool kOwnHeap = true;
#endif
#else
constexpr bool kOwnHeap = true;
#endif

// Resident bytes of this process.
size_t ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    size_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * size_t(sysconf(_SC_PAGESIZE));
}

}  // namespace

TEST(HeapTuning, FreedMemoryOfAFinishedThreadGoesBackToTheSystem) {
#if !defined(__GLIBC__) || !defined(__linux__)
    GTEST_SKIP() << "only the GNU C library's heap keeps freed pages per thread";
#endif
    if (!kOwnHeap) GTEST_SKIP() << "a sanitizer's allocator replaces the C library's heap";
    // A thread fills its arena with blocks and small keepers in between,
    // frees the blocks and ends: what it freed is holes no other thread
    // allocates from, which only a hand-back releases.
    constexpr size_t kBlock = 64 << 10;
    constexpr size_t kBlocks = 256;  // 16 MB
    std::vector<void*> keepers;
    std::thread([&] {
        std::vector<void*> blocks;
        for (size_t i = 0; i < kBlocks; ++i) {
            void* b = std::malloc(kBlock);
            ASSERT_NE(b, nullptr);
            std::memset(b, 1, kBlock);
            blocks.push_back(b);
            keepers.push_back(std::malloc(64));
        }
        for (void* b : blocks) std::free(b);
    }).join();
    const size_t before = ResidentBytes();
    // Asked for from many threads at once: the rounds fold together, and
    // waiting returns once one has run after every request.
    std::vector<std::thread> askers;
    for (int t = 0; t < 8; ++t) askers.emplace_back([] {
        for (int i = 0; i < 20; ++i) qv::ReturnFreedHeapPages();
    });
    for (auto& t : askers) t.join();
    qv::WaitForHeapPagesReturned();
    const size_t after = ResidentBytes();
    EXPECT_GE(before, after + kBlocks * kBlock / 2) << "before " << before << " after " << after;
    for (void* k : keepers) std::free(k);
}

TEST(HeapTuning, WaitingWithNothingAskedReturns) {
    qv::WaitForHeapPagesReturned();
    qv::ReturnFreedHeapPages();
    qv::WaitForHeapPagesReturned();
    qv::WaitForHeapPagesReturned();
}
