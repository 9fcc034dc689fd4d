#include "base/HeapTuning.h"

#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>
#include <thread>

namespace qv {
namespace {

// Large pages where the kernel offers them, and a 64 MB growth step.
constexpr std::string_view kSettings[] = {"glibc.malloc.hugetlb=1", "glibc.malloc.top_pad=67108864"};
// The size from which an allocation is mapped apart (see KeepLargeAllocationsMapped).
constexpr int kMappedFrom = 2 * 1024 * 1024;
// Set in the restarted program, so it never restarts again.
constexpr const char* kMarker = "QV_HEAP_TUNED";
// The user's own GLIBC_TUNABLES, handed to the restarted program when there
// was one, so that it can put it back.
constexpr const char* kUserTunables = "QV_HEAP_USER_TUNABLES";

// The environment as it was before the restart: the C library has read the
// settings by now, and child processes (facdec, the browser, the file
// manager) are to get the user's environment, not ours.
void RestoreUserTunables() {
    if (const char* user = std::getenv(kUserTunables)) {
        setenv("GLIBC_TUNABLES", user, 1);
    } else {
        unsetenv("GLIBC_TUNABLES");
    }
    unsetenv(kUserTunables);
    unsetenv(kMarker);
}

bool Names(std::string_view list, std::string_view setting) {
    const std::string_view name = setting.substr(0, setting.find('='));
    size_t at = 0;
    while (at <= list.size()) {
        size_t end = list.find(':', at);
        if (end == std::string_view::npos) end = list.size();
        const std::string_view item = list.substr(at, end - at);
        if (item.substr(0, item.find('=')) == name) return true;
        at = end + 1;
    }
    return false;
}

// One thread, started at the first request and joined when the program ends,
// that hands freed pages back as often as asked, requests that come while it
// works folded into one more round.
class PageReturner {
public:
    ~PageReturner() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

    void Request() {
        std::lock_guard<std::mutex> lock(mutex_);
        ++asked_;
        if (!thread_.joinable() && !stopping_) {
            try {
                thread_ = std::thread([this] { Run(); });
            } catch (...) {
                // No thread to be had: the pages stay with the heap, as
                // they would without asking.
                done_ = asked_;
                return;
            }
        }
        wake_.notify_all();
    }

    void Wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        const uint64_t until = asked_;
        finished_.wait(lock, [&] { return done_ >= until || !thread_.joinable(); });
    }

private:
    void Run() {
        std::unique_lock<std::mutex> lock(mutex_);
        while (true) {
            wake_.wait(lock, [&] { return stopping_ || done_ < asked_; });
            if (done_ >= asked_) return;  // stopping, nothing left
            const uint64_t round = asked_;
            lock.unlock();
            ReturnFreedHeapPagesNow();
            lock.lock();
            done_ = round;
            finished_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable finished_;
    uint64_t asked_ = 0;
    uint64_t done_ = 0;
    bool stopping_ = false;
    std::thread thread_;
};

// Set in the program restarted with the heap settings.
bool gLargePageHeap = false;

PageReturner& Returner() {
    static PageReturner returner;
    return returner;
}

}  // namespace

bool HeapInLargePages() { return gLargePageHeap; }

void ReturnFreedHeapPages() { Returner().Request(); }

void WaitForHeapPagesReturned() { Returner().Wait(); }

void ReturnFreedHeapPagesNow() {
#if defined(__GLIBC__)
    // One walk at a time: two at once only wait on each other's arena locks,
    // and under a sanitizer, whose own allocator leaves the C library's
    // unstarted, the first walks would start it side by side.
    static std::mutex walking;
    std::lock_guard<std::mutex> lock(walking);
    malloc_trim(0);
#endif
}

std::optional<std::string> TunedHeapSettings(const char* current) {
    const std::string_view given = current ? current : "";
    std::string out(given);
    bool added = false;
    for (std::string_view s : kSettings) {
        if (Names(given, s)) continue;
        if (!out.empty()) out += ':';
        out += s;
        added = true;
    }
    if (!added) return std::nullopt;
    return out;
}

void KeepLargeAllocationsMapped() {
#if defined(__GLIBC__)
    // The user's own threshold, by variable or tunable, wins.
    if (std::getenv("MALLOC_MMAP_THRESHOLD_")) return;
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    if (tunables && Names(tunables, "glibc.malloc.mmap_threshold")) return;
    // Set at all, the threshold stays where it is set.
    mallopt(M_MMAP_THRESHOLD, kMappedFrom);
#endif
}

void PreferLargePageHeap(char** argv) {
    KeepLargeAllocationsMapped();
#if defined(__GLIBC__) && defined(__linux__)
    if (std::getenv(kMarker)) {
        gLargePageHeap = true;
        RestoreUserTunables();  // this is the restarted program
        return;
    }
    if (!argv || !argv[0]) return;
    // Asked for only: where a fresh page is cheap to touch, the large pages
    // buy no time and hold tens of megabytes more (see HeapTuning.h).
    const char* choice = std::getenv("QV_HEAP_TUNING");
    if (!choice || std::strcmp(choice, "on") != 0) return;
    const char* given = std::getenv("GLIBC_TUNABLES");
    const auto settings = TunedHeapSettings(given);
    if (!settings) return;
    bool ready = !given || setenv(kUserTunables, given, 1) == 0;
    ready = ready && setenv("GLIBC_TUNABLES", settings->c_str(), 1) == 0 && setenv(kMarker, "1", 1) == 0;
    if (ready) execv("/proc/self/exe", argv);
    // Only a failed restart gets here: go on as started, with the environment
    // as it was, so that child processes see no trace of the attempt.
    RestoreUserTunables();
#else
    (void)argv;
#endif
}

}  // namespace qv
