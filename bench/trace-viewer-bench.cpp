// The raw trace viewer's core on a generated trace, plain and gzip: building
// the line index (MB/s, peak memory, bytes a line), the rows of one screen at
// line 5,000,000 of a built index, one filter pass; and the preferences'
// re-timing and re-sorting of 1,000,000 messages. One key=value line per figure.
//
//   trace-viewer-bench [--size-mb N] [--dir DIR] [--keep]
//
// Each measurement runs in a child process of its own, so that its peak
// memory is its own. The generated files are removed unless --keep is given.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "BenchArgs.h"
#include "app/App.h"
#include "app/PreferenceChoices.h"
#include "app/Preferences.h"
#include "app/TraceLineIndex.h"
#include "app/TraceView.h"
#include "base/BrokenPipe.h"
#include "model/MessageList.h"
#include "model/MessageBlocks.h"

using qv::app::App;
using qv::Message;
using qv::MessageList;

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// Call-manager-like lines of 60 to 200 bytes, CR LF ends, now and then an
// error or keepalive line and a token. False, with the reason on stderr,
// when either file could not be written whole: measured, it would tell of
// a trace that is not there.
bool Generate(const fs::path& plain, const fs::path& gz, uint64_t bytes) {
    std::FILE* out = std::fopen(plain.c_str(), "wb");
    if (!out) return qvbench::CouldNotWrite(plain.string(), errno);
    errno = 0;
    gzFile z = gzopen(gz.c_str(), "wb6");
    if (!z) {
        const int err = errno ? errno : ENOMEM;
        std::fclose(out);
        return qvbench::CouldNotWrite(gz.string(), err);
    }
    // The first failure of each file, with its errno.
    int plainError = 0, gzError = 0;
    auto failed = [](int& slot) {
        if (!slot) slot = errno ? errno : EIO;
    };
    std::mt19937_64 rng(42);
    std::string chunk;
    uint64_t written = 0, line = 0;
    static const char* kinds[] = {"SIPTcp - wait_SdlReadRsp: Incoming SIP TCP message from 10.1.1.",
                                  "StationInit: (0000123) KeepAlive.",
                                  "|AppInfo  |SIPStationD(1,100,72,1) - INVITE sip:1000@10.1.1.",
                                  "|AppInfo  |Digit Analysis: star_DaReq: daReq.partitionSearchSpace(",
                                  "|AppInfo  |MGCPHandler received msg from: 10.2.2."};
    while (written < bytes) {
        chunk.clear();
        while (chunk.size() < (4u << 20)) {
            ++line;
            chunk += std::to_string(line);
            chunk += ".001 |12/01/2024 10:11:12.345 |";
            chunk += kinds[rng() % 5];
            chunk += std::to_string(rng() % 250);
            if (line % 997 == 0) chunk += " error: timer expired";
            if (line % 4099 == 0) chunk += " user {!user1!}";
            chunk.append(rng() % 80, 'x');
            chunk += "\r\n";
        }
        errno = 0;
        if (!plainError && std::fwrite(chunk.data(), 1, chunk.size(), out) != chunk.size()) failed(plainError);
        errno = 0;
        if (!gzError && gzwrite(z, chunk.data(), unsigned(chunk.size())) != int(chunk.size())) failed(gzError);
        if (plainError && gzError) break;
        written += chunk.size();
    }
    errno = 0;
    if (std::fclose(out) != 0) failed(plainError);
    errno = 0;
    if (gzclose(z) != Z_OK) failed(gzError);
    if (plainError) return qvbench::CouldNotWrite(plain.string(), plainError);
    if (gzError) return qvbench::CouldNotWrite(gz.string(), gzError);
    return true;
}

// Runs `work` in a child; prints what it prints and its peak memory. False
// when the child failed.
bool InChild(const std::string& name, const std::function<void()>& work) {
    std::cout.flush();
    const pid_t pid = fork();
    if (pid == 0) {
        work();
        std::cout.flush();
        _exit(0);
    }
    int status = 0;
    rusage ru{};
    wait4(pid, &status, 0, &ru);
    std::printf("%s.peak_rss_mb=%.1f\n", name.c_str(), double(ru.ru_maxrss) / 1024.0);
    const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!ok) std::printf("%s.failed=1\n", name.c_str());
    std::fflush(stdout);
    return ok;
}

bool MeasureViewer(const std::string& name, const fs::path& file) {
    return InChild(name, [&] {
        const double fileMb = double(fs::file_size(file)) / 1e6;
        auto t0 = Clock::now();
        auto index = qv::app::TraceLineIndex::Open(file);
        if (!index) _exit(1);
        // Slices as the window runs them.
        while (!index->IndexUntil(Clock::now() + std::chrono::milliseconds(40))) {
        }
        auto t1 = Clock::now();
        const double textMb = double(index->TextBytes()) / 1e6;
        const int64_t lines = index->LineCount();
        std::printf("%s.file_mb=%.1f\n%s.text_mb=%.1f\n%s.lines=%lld\n", name.c_str(), fileMb, name.c_str(), textMb,
                    name.c_str(), (long long)lines);
        std::printf("%s.index_s=%.3f\n%s.index_text_mb_per_s=%.1f\n%s.index_file_mb_per_s=%.1f\n", name.c_str(),
                    Seconds(t0, t1), name.c_str(), textMb / Seconds(t0, t1), name.c_str(), fileMb / Seconds(t0, t1));
        std::printf("%s.index_memory_mb=%.1f\n%s.index_bytes_per_line=%.2f\n", name.c_str(),
                    double(index->MemoryBytes()) / 1e6, name.c_str(), double(index->MemoryBytes()) / double(lines));
        if (!index->Error().empty()) std::printf("%s.error=%s\n", name.c_str(), index->Error().c_str());

        // One screen at line 5,000,000: the model's block of 128 rows, made into cells.
        qv::app::TraceEnvironment env;
        env.Set("user1", "alice");
        const int64_t target = std::min<int64_t>(5'000'000, lines) - 1;
        auto t2 = Clock::now();
        std::vector<std::string> rows;
        index->ReadLinePrefixes(target / 128 * 128, 128, qv::app::kTraceCellReadBytes, rows);
        size_t cells = 0;
        for (const auto& r : rows) cells += qv::app::TraceCellText(r, &env).size();
        auto t3 = Clock::now();
        std::printf("%s.line_5000000_ms=%.2f\n%s.screen_bytes=%zu\n", name.c_str(), Seconds(t2, t3) * 1000,
                    name.c_str(), cells);

        // One filter pass: a text and the keepalive exclusion.
        qv::app::TraceCriteria criteria;
        criteria.useText = true;
        criteria.text = "invite";
        criteria.excludeKeepAlives = true;
        auto shared = std::make_shared<const qv::app::TraceEnvironment>(env);
        qv::app::TraceFilterPass pass(*index, criteria, shared);
        auto t4 = Clock::now();
        while (!pass.Step(Clock::now() + std::chrono::milliseconds(40))) {
        }
        auto t5 = Clock::now();
        const size_t kept = pass.TakeLines().size();
        std::printf("%s.search_s=%.3f\n%s.search_text_mb_per_s=%.1f\n%s.search_kept=%zu\n", name.c_str(),
                    Seconds(t4, t5), name.c_str(), textMb / Seconds(t4, t5), name.c_str(), kept);
    });
}

bool MeasureRetime(int64_t count) {
    return InChild("retime", [&] {
        App::ResetForTesting();
        qv::app::PreferencesModule::Initialize("Quorvane");
        qv::app::PreferencesModule::EnsureDefaults(*qv::app::PreferencesModule::Preferences);
        MessageList list;
        std::mt19937_64 rng(7);
        for (int64_t i = 0; i < count; ++i) {
            auto m = qv::MakeMessage<Message>();
            m->epochMsecTimestamp = 3'700'000'000'000LL + int64_t(rng() % 86'400'000);
            m->SetNewGmtOffset(0);
            m->usingGlobalGmtOffset = (i % 5) != 0;
            list.AddMessageWithIndex(m, i + 1);
        }
        auto t0 = Clock::now();
        const int64_t retimed = qv::app::RetimeAndSort(list, -12600);
        auto t1 = Clock::now();
        // The sort alone (its list is in order now), for where the time goes.
        auto t2 = Clock::now();
        list.SortByTimestamp();
        auto t3 = Clock::now();
        std::printf("retime.messages=%lld\nretime.retimed=%lld\nretime.s=%.3f\nretime.sort_again_s=%.3f\n",
                    (long long)count, (long long)retimed, Seconds(t0, t1), Seconds(t2, t3));
    });
}

}  // namespace

int main(int argc, char** argv) {
    qv::IgnoreBrokenPipes();
    uint64_t sizeMb = 1024;
    fs::path dir = fs::temp_directory_path();
    bool keep = false;
    int64_t messages = 1'000'000;
    constexpr const char* kMe = "trace-viewer-bench";
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        std::optional<long long> count;
        // Up to a terabyte of trace, and as many messages as a list holds.
        if (a == "--size-mb" && i + 1 < argc && (count = qvbench::WholeNumber(kMe, a, argv[++i], 1, 1 << 20)))
            sizeMb = uint64_t(*count);
        else if (a == "--dir" && i + 1 < argc) dir = argv[++i];
        else if (a == "--messages" && i + 1 < argc && (count = qvbench::WholeNumber(kMe, a, argv[++i], 1)))
            messages = *count;
        else if (a == "--keep") keep = true;
        else {
            std::cerr << "usage: trace-viewer-bench [--size-mb N] [--messages N] [--dir DIR] [--keep]\n";
            return 2;
        }
    }
    const fs::path plain = dir / "qv-trace-bench.txt";
    const fs::path gz = dir / "qv-trace-bench.txt.gz";
    auto t0 = Clock::now();
    const bool generated = Generate(plain, gz, sizeMb << 20);
    bool measured = false;
    if (generated) {
        std::printf("generate_s=%.1f\n", Seconds(t0, Clock::now()));
        std::fflush(stdout);
        // Each measured, whatever the others gave.
        measured = MeasureViewer("plain", plain);
        measured = MeasureViewer("gzip", gz) && measured;
        measured = MeasureRetime(messages) && measured;
    }
    if (!keep || !generated) {
        std::error_code ec;
        fs::remove(plain, ec);
        fs::remove(gz, ec);
    }
    return measured ? 0 : 1;
}
