#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/HeapTuning.h"

extern char** environ;

namespace {
namespace heap_tuning_test {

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

// A test whose heap must be as a program's is at its start (no chunks freed
// by the tests before it, no hand-back asked for) runs again in a process of
// its own, this binary started with that test alone, and its outcome there
// is its outcome here.
constexpr const char* kAloneVariable = "QV_HEAP_TEST_ALONE";
struct Alone {
    enum Outcome { kHere, kPassed, kSkipped, kFailed } outcome = kFailed;
    std::string output;  // the other process's report
};
Alone RunInAProcessOfItsOwn() {
    if (std::getenv(kAloneVariable)) return {Alone::kHere, {}};
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string_view v(*e);
        if (v.starts_with("GTEST_")) continue;  // its report is read here, not written where ours goes
        env.emplace_back(v);
    }
    env.push_back(std::string(kAloneVariable) + "=1");
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    char reportTemplate[] = "/tmp/qv-heap-alone-XXXXXX";
    const int fd = ::mkstemp(reportTemplate);
    if (fd < 0) return {Alone::kFailed, "no file for the report"};
    ::close(fd);
    std::string self = "/proc/self/exe";
    char* argv[] = {self.data(), filter.data(), nullptr};
    posix_spawn_file_actions_t toReport;
    posix_spawn_file_actions_init(&toReport);
    posix_spawn_file_actions_addopen(&toReport, 1, reportTemplate, O_WRONLY | O_TRUNC, 0);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, "/proc/self/exe", &toReport, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&toReport);
    int status = 0;
    const bool ended = spawned == 0 && ::waitpid(pid, &status, 0) == pid;
    Alone alone;
    std::ifstream in(reportTemplate);
    alone.output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    ::unlink(reportTemplate);
    if (!ended || !WIFEXITED(status) || WEXITSTATUS(status) != 0) alone.outcome = Alone::kFailed;
    else if (alone.output.find("[  SKIPPED ] 1 test") != std::string::npos) alone.outcome = Alone::kSkipped;
    else if (alone.output.find("[  PASSED  ] 1 test") != std::string::npos) alone.outcome = Alone::kPassed;
    return alone;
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

TEST(HeapTuning, LargeBlocksGoBackWhenFreedWhateverWasFreedBefore) {
#if !defined(__GLIBC__) || !defined(__linux__)
    GTEST_SKIP() << "only the GNU C library's heap moves its threshold";
#endif
    if (!kOwnHeap) GTEST_SKIP() << "a sanitizer's allocator replaces the C library's heap";
    if (std::getenv("MALLOC_MMAP_THRESHOLD_")) GTEST_SKIP() << "the user's own threshold is kept";
    // The chunks the tests before it freed would serve its blocks, whatever
    // the threshold: it runs as the first thing a process does.
    if (const Alone alone = RunInAProcessOfItsOwn(); alone.outcome == Alone::kSkipped) {
        GTEST_SKIP() << alone.output;
    } else if (alone.outcome != Alone::kHere) {
        EXPECT_EQ(alone.outcome, Alone::kPassed) << alone.output;
        return;
    }
    qv::KeepLargeAllocationsMapped();
    // Sizes a load frees in turn: a large list let go, then blocks of a few
    // megabytes each filled and freed, with small keepers between them. Left
    // to the library, the first would have raised the threshold past the
    // others, and their pages would have stayed with the heap.
    struct Case {
        size_t first, block;
    };
    const Case cases[] = {{size_t(8) << 20, size_t(2) << 20}, {size_t(24) << 20, size_t(4) << 20}};
    for (const Case& c : cases) {
        void* big = std::malloc(c.first);
        ASSERT_NE(big, nullptr);
        std::memset(big, 1, c.first);
        // Seen as used: the compiler may not drop a block nothing reads.
        asm volatile("" : : "r"(big) : "memory");
        std::free(big);
        const size_t before = ResidentBytes();
        std::vector<void*> blocks, keepers;
        constexpr size_t kTotal = size_t(16) << 20;
        for (size_t made = 0; made < kTotal; made += c.block) {
            void* b = std::malloc(c.block);
            ASSERT_NE(b, nullptr);
            std::memset(b, 1, c.block);
            blocks.push_back(b);
            keepers.push_back(std::malloc(64));
        }
        for (void* b : blocks) std::free(b);
        const size_t after = ResidentBytes();
        EXPECT_LT(after, before + kTotal / 4) << "block " << c.block << " before " << before << " after " << after;
        for (void* k : keepers) std::free(k);
    }
}

// A load waits for the hand-backs it asked for before it goes on: waiting
// when none was ever asked for (no thread to hand back has started), when one
// was, and again with none asked since, each returns; one that did not would
// be a load that never ends.
TEST(HeapTuning, WaitingWithNothingAskedReturns) {
    if (const Alone alone = RunInAProcessOfItsOwn(); alone.outcome != Alone::kHere) {
        EXPECT_EQ(alone.outcome, Alone::kPassed) << alone.output;
        return;
    }
    // Waited for on a thread of its own, so that a wait that never returns
    // fails here, with a reason, instead of stopping the test run.
    auto waited = std::make_shared<std::promise<void>>();
    std::future<void> done = waited->get_future();
    std::thread([waited] {
        qv::WaitForHeapPagesReturned();
        qv::ReturnFreedHeapPages();
        qv::WaitForHeapPagesReturned();
        qv::WaitForHeapPagesReturned();
        waited->set_value();
    }).detach();
    EXPECT_EQ(done.wait_for(std::chrono::minutes(1)), std::future_status::ready) << "a wait never returned";
}

// ---- the restart and the environment it leaves ----------------------------------

namespace {

constexpr const char* kReportVariable = "QV_HEAP_TEST_REPORT";
constexpr const char* kHelperFilter = "--gtest_filter=HeapTuning.RestartHelper";

std::string Variable(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string("=") + v : std::string(" unset");
}

}  // namespace

// Not a test of its own: the test below starts this test binary with only
// this test selected. It then restarts the way the application does, and in
// the restarted program it does what main does first and writes down the
// environment that child processes would inherit.
TEST(HeapTuning, RestartHelper) {
    const char* report = std::getenv(kReportVariable);
    if (!report) GTEST_SKIP() << "only run by RestartLeavesTheUsersEnvironmentToChildren";
    std::ofstream out(report, std::ios::app);
    out << "started GLIBC_TUNABLES" << Variable("GLIBC_TUNABLES") << "\n";
    out.flush();
    std::string self = "/proc/self/exe", filter = kHelperFilter;
    char* argv[] = {self.data(), filter.data(), nullptr};
    qv::PreferLargePageHeap(argv);  // the first run goes on only when it could not restart
    out << "then GLIBC_TUNABLES" << Variable("GLIBC_TUNABLES") << "\n";
    out << "then QV_HEAP_TUNED" << Variable("QV_HEAP_TUNED") << "\n";
    out << "then QV_HEAP_USER_TUNABLES" << Variable("QV_HEAP_USER_TUNABLES") << "\n";
}

TEST(HeapTuning, RestartLeavesTheUsersEnvironmentToChildren) {
#if !defined(__GLIBC__) || !defined(__linux__)
    GTEST_SKIP() << "the restart is made for the GNU C library only";
#endif
    const std::string tuned = "glibc.malloc.hugetlb=1:glibc.malloc.top_pad=67108864";
    struct Case {
        const char* user;  // GLIBC_TUNABLES before the start; null: unset
        std::string after;
        bool asked = true;  // QV_HEAP_TUNING=on; without it no restart
    };
    const Case cases[] = {
        {nullptr, " unset"},
        {"glibc.malloc.arena_max=2", "=glibc.malloc.arena_max=2"},
        {"", "="},
        {nullptr, " unset", false},
        {"glibc.malloc.arena_max=2", "=glibc.malloc.arena_max=2", false},
    };
    char dirTemplate[] = "/tmp/qv-heap-XXXXXX";
    ASSERT_NE(::mkdtemp(dirTemplate), nullptr);
    const std::string dir = dirTemplate;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.user ? c.user : "(unset)") + (c.asked ? ", asked" : ", not asked"));
        const std::string report = dir + "/report.txt";
        ::unlink(report.c_str());
        // The environment of a user's start: no variable of ours.
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string_view v(*e);
            if (v.starts_with("GLIBC_TUNABLES=") || v.starts_with("QV_HEAP_")) continue;
            env.emplace_back(v);
        }
        env.push_back(std::string(kReportVariable) + "=" + report);
        if (c.user) env.push_back(std::string("GLIBC_TUNABLES=") + c.user);
        if (c.asked) env.push_back("QV_HEAP_TUNING=on");
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string self = "/proc/self/exe", filter = kHelperFilter;
        char* argv[] = {self.data(), filter.data(), nullptr};
        posix_spawn_file_actions_t quiet;  // the helper's own test report is not wanted here
        posix_spawn_file_actions_init(&quiet);
        posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
        pid_t pid = -1;
        const int spawned = ::posix_spawn(&pid, "/proc/self/exe", &quiet, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&quiet);
        ASSERT_EQ(spawned, 0);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

        std::ifstream in(report);
        std::vector<std::string> lines;
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        const std::string user = c.user ? std::string(c.user) : std::string();
        const std::string restartedWith = user.empty() ? tuned : user + ":" + tuned;
        std::vector<std::string> want = {"started GLIBC_TUNABLES" + (c.user ? "=" + user : std::string(" unset"))};
        if (c.asked) want.push_back("started GLIBC_TUNABLES=" + restartedWith);  // the restarted program got them
        want.insert(want.end(), {
                                    "then GLIBC_TUNABLES" + c.after,  // and its children get the user's
                                    "then QV_HEAP_TUNED unset",
                                    "then QV_HEAP_USER_TUNABLES unset",
                                });
        EXPECT_EQ(lines, want);
    }
    ::unlink((dir + "/report.txt").c_str());
    ::rmdir(dir.c_str());
}

}  // namespace heap_tuning_test
}  // namespace
