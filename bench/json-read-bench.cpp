// Times the program's JSON reader on calling-environment files: one object
// of N keys with short text values, the form a soft client's environment
// file has, plus a few keys given twice (the last value counts). Prints one
// key=value line per size; the time is the best of --repeat reads, on the
// wall clock and in the thread's processor time.
//
//   json-read-bench [--keys N]... [--repeat R] [--write DIR] [--collide]
//
// Default sizes: 100,000 and 1,000,000 keys. --write DIR also writes each
// document as DIR/cenv-<N>.dat, a name the loader takes for a
// calling-environment file, to time the whole program on it
// (quorvane-bench DIR/cenv-<N>.dat). --collide makes the keys of 16 bytes
// that all share one value of the standard library's string hash, as a
// file made to slow the reader down would (working them out, before the
// timing, takes about a minute a million keys).
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "../tests/support/StdHashCollisions.h"
#include "BenchArgs.h"
#include "base/AtomicFile.h"
#include "base/BrokenPipe.h"
#include "base/HeapTuning.h"
#include "text/JsonRead.h"

namespace {

using Clock = std::chrono::steady_clock;

double ThreadCpuSeconds() {
    rusage ru{};
    getrusage(RUSAGE_THREAD, &ru);
    return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

double PeakMb() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return double(ru.ru_maxrss) / 1024.0;
}

// {"CENV_00000000":"value-0", ...} (or the keys `names` gives), every
// 1,000th key given again at the end: about 27 bytes a key.
std::string Document(size_t keys, const std::vector<std::string>& names) {
    std::string text = "{\n";
    char name[32];
    auto key = [&](size_t i) -> std::string_view {
        if (!names.empty()) return names[i];
        std::snprintf(name, sizeof name, "CENV_%08zu", i);
        return name;
    };
    for (size_t i = 0; i < keys; ++i)
        text.append("\"").append(key(i)).append("\":\"value-").append(std::to_string(i)).append("\",\n");
    for (size_t i = 0; i < keys; i += 1000) text.append("\"").append(key(i)).append("\":\"given again\",\n");
    text.append("\"last\":\"\"\n}\n");
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    qv::IgnoreBrokenPipes();  // a reader that leaves fails a write, not the program
    qv::PreferLargePageHeap(argv);
    std::vector<size_t> sizes;
    int repeat = 3;
    std::string writeDir;
    bool collide = false;
    constexpr const char* kMe = "json-read-bench";
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        std::optional<long long> count;
        if (a == "--keys" && i + 1 < argc && (count = qvbench::WholeNumber(kMe, a, argv[++i], 1)))
            sizes.push_back(size_t(*count));
        else if (a == "--repeat" && i + 1 < argc && (count = qvbench::WholeNumber(kMe, a, argv[++i], 1, 1000000)))
            repeat = int(*count);
        else if (a == "--write" && i + 1 < argc) writeDir = argv[++i];
        else if (a == "--collide") collide = true;
        else {
            std::fprintf(stderr, "usage: json-read-bench [--keys N]... [--repeat R] [--write DIR] [--collide]\n");
            return 2;
        }
    }
    if (sizes.empty()) sizes = {100'000, 1'000'000};
    for (size_t keys : sizes) {
        const std::vector<std::string> names = collide ? qvtest::Colliding(keys) : std::vector<std::string>();
        if (collide && names.size() != keys) {
            std::fprintf(stderr, "json-read-bench: --collide knows only the GNU library's string hash\n");
            return 2;
        }
        const std::string text = Document(keys, names);
        if (!writeDir.empty()) {
            const std::string path = (std::filesystem::path(writeDir) / ("cenv-" + std::to_string(keys) + ".dat")).string();
            if (!qv::WriteFileWholeOrNothing(path, text)) {
                qvbench::CouldNotWrite(path, errno);
                return 1;
            }
        }
        double best = 1e300, bestCpu = 1e300;
        size_t read = 0;
        for (int r = 0; r < repeat; ++r) {
            const Clock::time_point start = Clock::now();
            const double cpu0 = ThreadCpuSeconds();
            const auto doc = qv::text::ParseOrderedJson(text);
            bestCpu = std::min(bestCpu, ThreadCpuSeconds() - cpu0);
            best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
            read = doc ? doc->size() : 0;
        }
        std::printf("keys=%zu colliding=%d bytes=%zu members_read=%zu seconds=%.3f cpu_seconds=%.3f us_per_key=%.3f peak_mb=%.1f\n",
                    keys, collide ? 1 : 0, text.size(), read, best, bestCpu, best * 1e6 / double(keys), PeakMb());
        std::fflush(stdout);
    }
    return 0;
}
