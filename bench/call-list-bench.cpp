// The call list's figures on many generated calls: importing a CDR file,
// sorting by origination time, the window's hand-over (copy and filter) and
// one keystroke of the number search. Prints one key=value line per figure.
//
//   call-list-bench [--calls N] [--keep FILE]
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "BenchArgs.h"
#include "app/App.h"
#include "base/AtomicFile.h"
#include "base/BrokenPipe.h"
#include "cdr/CallList.h"
#include "cdr/CallListFilter.h"
#include "cdr/CdrImport.h"

using qv::app::App;
using qv::app::TheApp;
using qv::cdr::CallFilterData;
using qv::cdr::CallList;
using qv::cdr::CdrDataPtr;
using qv::cdr::CdrDataStruct;

namespace {

double PeakRssMb() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return double(ru.ru_maxrss) / 1024.0;
}

double MsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The text of a CDR file of `calls` records, handed to `out` a line at a time.
void CdrText(int64_t calls, const qv::TextSink& out) {
    std::mt19937_64 rng(7);
    CdrDataStruct probe;
    std::string header;
    for (int64_t c = 0; c < CdrDataStruct::kColumnCount; ++c) header += (c ? ",\"col" : "\"col") + std::to_string(c) + "\"";
    out(header + "\r\n" + header + "\r\n");
    auto pos = [&](const char* name) { return probe.GetCdrField(std::string("kCdr_") + name); };
    const int64_t pOrig = pos("dateTimeOrigination"), pConn = pos("dateTimeConnect"), pDisc = pos("dateTimeDisconnect");
    const int64_t pCalling = pos("callingPartyNumber"), pCalled = pos("finalCalledPartyNumber");
    const int64_t pOrigCause = pos("origCause_value"), pDestCause = pos("destCause_value");
    const int64_t pId = pos("globalCallID_callId"), pComment = pos("comment"), pRef = pos("IncomingProtocolCallRef");
    std::vector<std::string> f(size_t(CdrDataStruct::kColumnCount));
    const int causes[] = {0, 16, 16, 16, 17, 1, 47, 31};
    for (int64_t i = 0; i < calls; ++i) {
        f.assign(f.size(), "0");
        const int64_t t = 1615386600 + int64_t(rng() % 86400);
        f[0] = "1";
        f[size_t(pId)] = std::to_string(100000 + i);
        f[size_t(pOrig)] = std::to_string(t);
        f[size_t(pConn)] = (i % 5) ? std::to_string(t + 3) : "0";
        f[size_t(pDisc)] = std::to_string(t + 30);
        f[size_t(pCalling)] = "\"972555" + std::to_string(1000 + rng() % 9000) + "\"";
        f[size_t(pCalled)] = "\"" + std::to_string(2000 + rng() % 8000) + "\"";
        f[size_t(pOrigCause)] = std::to_string(causes[rng() % 8]);
        f[size_t(pDestCause)] = std::to_string(causes[rng() % 8]);
        f[size_t(pRef)] = "\"0001-0A2B-01\"";
        f[size_t(pComment)] = (i % 10 == 0) ? "\"note, with a comma\"" : "\"\"";
        std::string line;
        for (size_t c = 0; c < f.size(); ++c) {
            if (c) line += ',';
            line += f[c];
        }
        line += "\r\n";
        out(line);
    }
}

// A CDR file of `calls` type-"1" records in shuffled time order, with the two
// header lines a call manager writes. False, with the reason on stderr, when
// it could not be written.
bool WriteCdrFile(const std::filesystem::path& path, int64_t calls) {
    const bool written = qv::WriteFileWholeOrNothing(path, [&](const qv::TextSink& out) { CdrText(calls, out); });
    return written || qvbench::CouldNotWrite(path.string(), errno);
}

}  // namespace

int main(int argc, char** argv) {
    qv::IgnoreBrokenPipes();
    int64_t calls = 100000;
    std::string keep;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        std::optional<long long> count;
        if (a == "--calls" && i + 1 < argc && (count = qvbench::WholeNumber("call-list-bench", a, argv[++i], 1)))
            calls = *count;
        else if (a == "--keep" && i + 1 < argc) keep = argv[++i];
        else {
            std::cerr << "usage: call-list-bench [--calls N] [--keep FILE]\n";
            return 2;
        }
    }
    const auto file = keep.empty() ? std::filesystem::temp_directory_path() / "qv-call-list-bench.csv"
                                   : std::filesystem::path(keep);
    if (!WriteCdrFile(file, calls)) return 1;
    // What was written, counted as the import reads it (a device kept in has no size).
    std::error_code sizeError;
    const auto size = std::filesystem::file_size(file, sizeError);
    const uint64_t bytes = sizeError ? 0 : size;

    App& app = TheApp();
    auto list = std::make_shared<CallList>();
    qv::cdr::CdrImportEnv env;
    auto t = std::chrono::steady_clock::now();
    const qv::cdr::CdrImportResult r = qv::cdr::ImportCdrFiles({file}, *list, env);
    const double importMs = MsSince(t);
    std::printf("calls=%lld\nfile_mb=%.1f\nimport_ms=%.1f\nimport_records_per_s=%.0f\nimport_mb_per_s=%.1f\n",
                (long long)r.recordsAdded, double(bytes) / 1e6, importMs, double(r.recordsAdded) / (importMs / 1000),
                double(bytes) / 1e6 / (importMs / 1000));

    // Each figure below is the best and the median of several runs: the
    // machines these run on are shared, and one run alone says little.
    constexpr int kRuns = 7;
    auto report = [](const char* name, std::vector<double> ms) {
        std::sort(ms.begin(), ms.end());
        std::printf("%s_best_ms=%.1f\n%s_median_ms=%.1f\n", name, ms.front(), name, ms[ms.size() / 2]);
    };

    // Sorting a list that is out of order (the import sorted it; shuffle it back each time).
    std::vector<CdrDataPtr> records;
    for (int64_t n = 1; n <= list->GetNumCalls(); ++n) records.push_back(list->GetCallN(n));
    std::vector<double> sorts, sortedSorts;
    for (int run = 0; run < kRuns; ++run) {
        std::shuffle(records.begin(), records.end(), std::mt19937_64(11 + run));
        list->ClearList();
        for (auto& c : records) list->AddCall(c);
        t = std::chrono::steady_clock::now();
        list->SortByTimestamp();
        sorts.push_back(MsSince(t));
        t = std::chrono::steady_clock::now();
        list->SortByTimestamp();
        sortedSorts.push_back(MsSince(t));
    }
    report("sort", sorts);
    report("sort_sorted", sortedSorts);

    // The window's hand-over: its own copy, then one filter run with the settings in force.
    app.Working().parseCallList = list;
    std::vector<double> handovers, keystrokes, causes;
    int64_t searchRows = 0, causeRows = 0;
    for (int run = 0; run < kRuns; ++run) {
        CallFilterData settings;
        std::shared_ptr<const CallList> window, filtered;
        t = std::chrono::steady_clock::now();
        auto copy = std::make_shared<CallList>();
        copy->CopyFromCallList(*app.Working().parseCallList);
        window = copy;
        qv::cdr::FilterCallList(copy, settings, "All Calls", -1, window, filtered);
        handovers.push_back(MsSince(t));

        // One keystroke of the calling-number search, then the cause pop-up.
        settings.FilterByCallingNumber = true;
        settings.CallingNumber = run % 2 ? "5551" : "5552";
        t = std::chrono::steady_clock::now();
        auto out = qv::cdr::FilterCallList(copy, settings, "All Calls", 0, window, filtered);
        keystrokes.push_back(MsSince(t));
        searchRows = window->GetNumCalls();
        t = std::chrono::steady_clock::now();
        qv::cdr::FilterCallList(copy, CallFilterData(), "Abnormal Call Clearing", out.selectRow, window, filtered);
        causes.push_back(MsSince(t));
        causeRows = window->GetNumCalls();
    }
    report("handover_copy_filter", handovers);
    report("search_keystroke", keystrokes);
    report("cause_filter", causes);
    std::printf("search_rows=%lld\ncause_rows=%lld\n", (long long)searchRows, (long long)causeRows);
    std::printf("peak_rss_mb=%.0f\n", PeakRssMb());
    if (keep.empty()) std::filesystem::remove(file);
    return 0;
}
