#include "base/HeapTuning.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string_view>

namespace qv {
namespace {

// Large pages where the kernel offers them, and a 64 MB growth step.
constexpr std::string_view kSettings[] = {"glibc.malloc.hugetlb=1", "glibc.malloc.top_pad=67108864"};
// Set in the restarted program, so it never restarts again.
constexpr const char* kMarker = "QV_HEAP_TUNED";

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

}  // namespace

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

void PreferLargePageHeap(char** argv) {
#if defined(__GLIBC__) && defined(__linux__)
    if (!argv || !argv[0]) return;
    if (std::getenv(kMarker)) return;
    if (const char* choice = std::getenv("QV_HEAP_TUNING"); choice && std::strcmp(choice, "off") == 0) return;
    const char* given = std::getenv("GLIBC_TUNABLES");
    const std::optional<std::string> before = given ? std::optional<std::string>(given) : std::nullopt;
    const auto settings = TunedHeapSettings(given);
    if (!settings) return;
    if (setenv("GLIBC_TUNABLES", settings->c_str(), 1) == 0 && setenv(kMarker, "1", 1) == 0)
        execv("/proc/self/exe", argv);
    // Only a failed restart gets here: go on as started, with the environment
    // as it was, so that child processes see no trace of the attempt.
    unsetenv(kMarker);
    if (before)
        setenv("GLIBC_TUNABLES", before->c_str(), 1);
    else
        unsetenv("GLIBC_TUNABLES");
#else
    (void)argv;
#endif
}

}  // namespace qv
