#include <gtest/gtest.h>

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
