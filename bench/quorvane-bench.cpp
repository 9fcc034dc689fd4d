// Runs the parse driver headless over the given files and folders and prints
// one key=value line per figure: what was read, what was found, how fast and
// with how much memory. Optionally writes the main window's two exports of
// every parsed message, unfiltered, in list order.
//
//   quorvane-bench [--repeat N] [--workers N] [--summary FILE] [--detail FILE]
//                  [--progress-log FILE] [--open-folder] PATH...
//
// --workers sets the threads that read the files (default: one per core);
// --range-mb sets the size of the ranges a big file is cut into (0: none).
// --progress-log writes each state the progress box was given during the
// first load, with the seconds since that load began, and the load's own
// seconds at the end. --open-folder reads the one PATH as File > Open
// Folder does with its default options, instead of as the command line.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "BenchArgs.h"
#include "app/App.h"
#include "app/LoadInput.h"
#include "app/FileKinds.h"
#include "base/AtomicFile.h"
#include "base/BrokenPipe.h"
#include "base/CompactString.h"
#include "base/LoadText.h"
#include "base/TextSlice.h"
#include "base/HeapTuning.h"
#include "app/LoadSink.h"
#include "app/MessageExport.h"
#include "base/WorkerPool.h"
#include "app/Preferences.h"
#include "app/RangeReads.h"
#include "app/UiHost.h"
#include "cdr/CallList.h"
#include "model/MessageList.h"
#include "parsers/gateway/ReaderSupport.h"

using qv::app::App;
using qv::app::HeadlessUi;
using qv::app::RecordingLoadSink;
using qv::app::TheApp;
using qv::FileRef;
using qv::MessageList;
using qv::kMsgTypeH225;
using qv::kMsgTypeH225Asn;
using qv::kMsgTypeH245;
using qv::kMsgTypeMgcp;
using qv::kMsgTypeMgcpBackhaul;
using qv::kMsgTypeQ931;
using qv::kMsgTypeSccp;
using qv::kMsgTypeSip;

namespace {

int Usage() {
    std::cerr << "usage: quorvane-bench [--repeat N] [--workers N] [--read-whole] [--range-mb MIB] "
                 "[--stream-from-mb MIB] [--block-bytes N] [--summary FILE] [--detail FILE] "
                 "[--progress-log FILE] [--open-folder] PATH...\n";
    return 2;
}

double PeakRssMb() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return double(ru.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

// The processor seconds this thread has used so far.
double ThreadCpuSeconds() {
    timespec t{};
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t) != 0) return 0;
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The threads of the process now, and the CPU time each has used so far
// (ticks, by thread id).
std::map<std::string, long long> ThreadTimes() {
    std::map<std::string, long long> times;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        std::ifstream stat(e.path() / "stat");
        std::string line;
        std::getline(stat, line);
        // After the name's closing parenthesis: state, then fields 4..; utime and stime are 14 and 15.
        const size_t close = line.rfind(')');
        long long ticks = 0;
        if (close != std::string::npos) {
            std::istringstream rest(line.substr(close + 2));
            std::string field;
            for (int k = 3; k <= 15 && rest >> field; ++k)
                if (k >= 14) ticks += std::atoll(field.c_str());
        }
        times[e.path().filename().string()] = ticks;
    }
    return times;
}

// The headless host, counting the process's threads each time the load's
// caller pumps its events (every few tens of milliseconds of a load), and
// noting when each state of the progress box came.
class CountingUi : public HeadlessUi {
public:
    void ProcessEvents() override { Sample(); }
    void ProgressShow(const qv::app::ProgressInfo& info) override {
        HeadlessUi::ProgressShow(info);
        progressAt.push_back(std::chrono::steady_clock::now());
    }
    void ProgressUpdate(const qv::app::ProgressInfo& info) override {
        HeadlessUi::ProgressUpdate(info);
        progressAt.push_back(std::chrono::steady_clock::now());
    }
    void Sample() {
        size_t n = 0;
        std::error_code ec;
        for (std::filesystem::directory_iterator it("/proc/self/task", ec), end; !ec && it != end; it.increment(ec))
            ++n;
        peakThreads = std::max(peakThreads, n);
    }
    size_t peakThreads = 0;
    std::vector<std::chrono::steady_clock::time_point> progressAt;  // one per state of `progress`
};

// One line per state the box was given: seconds since the load began, the
// bar in per cent, the two lines and the time text; then the load's seconds.
// Written whole or not at all; false (with the reason on stderr) when it
// could not be.
bool WriteProgressLog(const std::string& path, const CountingUi& ui, std::chrono::steady_clock::time_point start,
                      double seconds) {
    std::string text;
    for (size_t i = 0; i < ui.progress.size() && i < ui.progressAt.size(); ++i) {
        const qv::app::ProgressInfo& p = ui.progress[i];
        char head[64];
        std::snprintf(head, sizeof head, "%8.3f %5.1f%% | ",
                      std::chrono::duration<double>(ui.progressAt[i] - start).count(),
                      p.maximum > 0 ? 100.0 * double(p.value) / double(p.maximum) : 0.0);
        text += head + p.textLine1 + " | " + p.textLine2 + " | " + p.timeRemaining + "\n";
    }
    char end[64];
    std::snprintf(end, sizeof end, "%8.3f load ends\n", seconds);
    text += end;
    if (qv::WriteFileWholeOrNothing(path, text)) return true;
    return qvbench::CouldNotWrite(path, errno);
}

void CountTypes(const MessageList* list, std::map<int64_t, int64_t>& counts, size_t& textBytes) {
    if (!list) return;
    list->ForEachMessage([&](const qv::MessagePtr& m) {
        ++counts[m->getMsgType()];
        textBytes += m->msgText.size();
    });
}

// Seconds since the process started (its start time from /proc, in clock
// ticks); negative where that cannot be read.
double SecondsSinceProcessStart() {
    std::ifstream stat("/proc/self/stat");
    std::string line;
    std::getline(stat, line);
    const size_t close = line.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream rest(line.substr(close + 2));
    std::string field;
    for (int k = 3; k <= 22 && rest >> field; ++k)
        if (k == 22) {
            timespec up{};
            clock_gettime(CLOCK_BOOTTIME, &up);
            return double(up.tv_sec) + double(up.tv_nsec) / 1e9 - std::atof(field.c_str()) / double(sysconf(_SC_CLK_TCK));
        }
    return -1;
}

// What the command line asks for; nullopt where it makes no sense.
struct Options {
    int repeat = 1;
    int workers = 0;
    std::string summaryPath, detailPath, progressLogPath;
    bool openFolder = false;
    std::vector<std::string> paths;
};

std::optional<Options> ParseOptions(int argc, char** argv) {
    Options o;
    constexpr const char* kMe = "quorvane-bench";
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
        // A size in MiB, as bytes; nullopt when it is no size.
        auto mib = [&]() -> std::optional<uint64_t> {
            const auto v = qvbench::Number(kMe, a, value(), 0);
            if (!v) return std::nullopt;
            return uint64_t(*v * 1024 * 1024);
        };
        if (a == "--repeat") {
            const auto v = qvbench::WholeNumber(kMe, a, value(), 1, 1000000);
            if (!v) return std::nullopt;
            o.repeat = int(*v);
        } else if (a == "--workers") {
            const auto v = qvbench::WholeNumber(kMe, a, value(), 1, 4096);
            if (!v) return std::nullopt;
            o.workers = int(*v);
        } else if (a == "--summary") {
            o.summaryPath = value();
            if (o.summaryPath.empty()) return std::nullopt;
        } else if (a == "--detail") {
            o.detailPath = value();
            if (o.detailPath.empty()) return std::nullopt;
        } else if (a == "--range-mb") {
            const auto bytes = mib();
            if (!bytes) return std::nullopt;
            auto sizes = qv::app::Streaming();
            sizes.rangeBytes = *bytes;
            qv::app::SetStreaming(sizes);
        } else if (a == "--stream-from-mb") {
            const auto bytes = mib();
            if (!bytes) return std::nullopt;
            auto sizes = qv::app::Streaming();
            sizes.fromBytes = *bytes;
            qv::app::SetStreaming(sizes);
        } else if (a == "--block-bytes") {
            const auto v = qvbench::WholeNumber(kMe, a, value(), 1);
            if (!v) return std::nullopt;
            auto sizes = qv::app::Streaming();
            sizes.blockBytes = size_t(*v);
            qv::app::SetStreaming(sizes);
        } else if (a == "--progress-log") {
            o.progressLogPath = value();
            if (o.progressLogPath.empty()) return std::nullopt;
        } else if (a == "--open-folder") {
            o.openFolder = true;
        } else if (a == "--read-whole") {
            // Every file into memory whole, as before forward reading existed.
            qv::app::SetStreaming({UINT64_MAX, qv::app::Streaming().blockBytes});
        } else if (a == "--help" || a == "-h") {
            return std::nullopt;
        } else {
            o.paths.push_back(a);
        }
    }
    if (o.paths.empty() || (o.openFolder && o.paths.size() != 1)) return std::nullopt;
    return o;
}

// What the loads were and took, as measured around them.
struct RunFigures {
    size_t files = 0;
    int64_t bytes = 0;
    int repeat = 1;
    double seconds = 0;          // a load's, on average
    double valueSetSeconds = 0;  // the value sets' wait after it, on average
    double loadPeakMb = 0;
    size_t workingThreads = 0;
    size_t peakThreads = 0;
    double callerCpuSeconds = 0;  // the waiting thread's, a load's on average
};

// Prints what was read, what was found, how fast and with how much memory.
void PrintFigures(App& app, const RunFigures& run) {
    std::map<int64_t, int64_t> counts;
    size_t textBytes = 0;
    CountTypes(app.Working().msgList.get(), counts, textBytes);
    std::map<int64_t, int64_t> dumps;
    CountTypes(app.Working().h225msgList.get(), dumps, textBytes);
    const int64_t messages = app.Working().msgList ? app.Working().msgList->GetNumMessages() : 0;
    const double mb = double(run.bytes) / (1024.0 * 1024.0);

    std::printf("files=%zu\n", run.files);
    // The threads of the load's pool, those it started, the threads that
    // worked (CPU time of the pool's threads, the loader's and the caller's
    // while the loads ran) and the most the process had at once, sampled
    // through the loads.
    std::printf("workers=%u\n", app.LoadPool().Workers());
    std::printf("pool_threads_started=%zu\n", app.LoadPool().StartedThreads());
    std::printf("threads_working=%zu\n", run.workingThreads);
    std::printf("threads_peak=%zu\n", run.peakThreads);
    // What the thread that started the load spent meanwhile (in the window,
    // the window's own thread): the turns of its wait, the progress polls and
    // what the load left for it to show.
    std::printf("caller_cpu_seconds=%.3f\n", run.callerCpuSeconds);
    std::printf("bytes=%lld\n", (long long)run.bytes);
    std::printf("lines=%lld\n", (long long)app.Working().linesProcessed);
    std::printf("messages=%lld\n", (long long)messages);
    std::printf("sip=%lld\n", (long long)counts[kMsgTypeSip]);
    std::printf("q931=%lld\n", (long long)counts[kMsgTypeQ931]);
    std::printf("sccp=%lld\n", (long long)counts[kMsgTypeSccp]);
    std::printf("mgcp=%lld\n", (long long)counts[kMsgTypeMgcp]);
    std::printf("mgcp_backhaul=%lld\n", (long long)counts[kMsgTypeMgcpBackhaul]);
    std::printf("h245=%lld\n", (long long)counts[kMsgTypeH245]);
    // Unpaired ASN.1 dumps stay in their own list; paired ones live on in their message.
    std::printf("h225_asn=%lld\n", (long long)(counts[kMsgTypeH225Asn] + dumps[kMsgTypeH225Asn]));
    std::printf("h225=%lld\n", (long long)counts[kMsgTypeH225]);
    std::printf("calls=%lld\n", (long long)(app.Working().parseCallList ? app.Working().parseCallList->GetNumCalls() : 0));
    std::printf("seconds=%.3f\n", run.seconds);
    std::printf("mb_per_s=%.1f\n", run.seconds > 0 ? mb / run.seconds : 0.0);
    std::printf("messages_per_s=%.0f\n", run.seconds > 0 ? double(messages) / run.seconds : 0.0);
    // The value sets' wait after the load, and the texts they hold.
    std::printf("value_sets_seconds=%.3f\n", run.valueSetSeconds);
    size_t valueTexts = 0;
    for (const auto* set : {&app.Working().msgDeviceIpList, &app.Working().msgCallRefList, &app.Working().msgFromTagList, &app.Working().msgTcpHandleList,
                            &app.Working().msgMessageNameList, &app.Working().msgNodeIdList, &app.Working().msgCallIdList, &app.Working().msgSessionIdList})
        if (*set) valueTexts += (*set)->Size();
    std::printf("value_set_texts=%zu\n", valueTexts);
    std::printf("peak_rss_mb=%.1f\n", PeakRssMb());
    std::printf("peak_rss_load_mb=%.1f\n", run.loadPeakMb);
    // Per message, as the dense and the filler-heavy traces are compared:
    // the time of the load and the peak memory of the whole run.
    std::printf("us_per_message=%.3f\n", messages > 0 ? run.seconds * 1e6 / double(messages) : 0.0);
    std::printf("bytes_per_message=%.0f\n", messages > 0 ? PeakRssMb() * 1024.0 * 1024.0 / double(messages) : 0.0);
#if defined(__GLIBC__)
    {
        // What the heap holds for the trace and what it keeps aside (free
        // chunks, growth pad): the gap between the two and the peak is where
        // the allocator, not the data, spends memory.
        const struct mallinfo2 mi = mallinfo2();
        std::printf("heap_used_mb=%.1f\nheap_free_mb=%.1f\nheap_mapped_mb=%.1f\n", double(mi.uordblks) / (1 << 20),
                    double(mi.fordblks) / (1 << 20), double(mi.hblkhd) / (1 << 20));
    }
#endif
    // Texts shared by messages: a count growing with the messages means a
    // field that differs per message is interned.
    std::printf("interned_texts=%zu\n", qv::InternedString::StoreSize());
    // Boxed identifiers alive: with a call's messages sharing theirs, about
    // the distinct identifiers of the calls, not one set per message.
    std::printf("boxed_texts=%zu\n", qv::BoxedString::LiveBoxes());
    // Per-call texts in the loads' own tables, freed with their results.
    std::printf("load_texts=%zu\n", qv::LoadTexts::LiveTexts());
    // Message texts: the blocks holding them, and the texts themselves (the
    // difference is what the blocks leave unfilled).
    std::printf("text_block_mb=%.1f\n", double(qv::TextSlice::LiveBlockBytes()) / (1 << 20));
    std::printf("text_mb=%.1f\n", double(textBytes) / (1 << 20));
    // The readers' whole time, the part spent building and registering
    // messages (where a reader says so), and what is left, their own pass
    // over the lines.
    const qv::gateway::ReaderTimes times = qv::gateway::TotalReaderTimes();
    const double readerSeconds = double(times.readerNanos) / 1e9 / run.repeat;
    const double buildSeconds = double(times.buildNanos) / 1e9 / run.repeat;
    const double passSeconds = readerSeconds - buildSeconds;
    std::printf("reader_seconds=%.3f\n", readerSeconds);
    std::printf("reader_build_seconds=%.3f\n", buildSeconds);
    std::printf("reader_pass_seconds=%.3f\n", passSeconds);
    std::printf("reader_pass_mb_per_s=%.1f\n", passSeconds > 0 ? mb / passSeconds : 0.0);
    // Ranges of big files read by the workers, and those read again at the
    // merge because what came before them changed what they read.
    const qv::app::RangeCounts ranges = qv::app::RangeCountsSoFar();
    std::printf("ranges_read=%llu\nranges_read_again=%llu\n", (unsigned long long)(ranges.read / uint64_t(run.repeat)),
                (unsigned long long)(ranges.readAgain / uint64_t(run.repeat)));
}

}  // namespace

int main(int argc, char** argv) {
    qv::IgnoreBrokenPipes();  // a reader that leaves fails a write, not the program
    const auto mainStart = std::chrono::steady_clock::now();
    const double beforeMain = SecondsSinceProcessStart();
    // The same heap as the application.
    qv::PreferLargePageHeap(argv);
    const std::optional<Options> options = ParseOptions(argc, argv);
    if (!options) return Usage();
    const int repeat = options->repeat;
    const int workers = options->workers;
    const std::string& summaryPath = options->summaryPath;
    const std::string& detailPath = options->detailPath;
    const std::vector<std::string>& paths = options->paths;

    App& app = TheApp();
    auto ui = std::make_shared<CountingUi>();
    auto sink = std::make_shared<RecordingLoadSink>();
    app.SetUi(ui);
    app.SetLoadSink(sink);
    app.SetLoadWorkers(workers);
    // The defaults of the preferences, without touching the user's file.
    qv::app::PreferencesModule::Initialize("Quorvane");
    qv::app::PreferencesModule::EnsureDefaults(*qv::app::PreferencesModule::Preferences);

    const std::vector<FileRef> given(paths.begin(), paths.end());
    // The files and bytes read: folders give every file below them, as on
    // the command line, and a file given twice is read once. The list is
    // let go of before the loads, whose peak it would otherwise share.
    size_t fileCount = 0;
    int64_t bytes = 0;
    {
        qv::app::LoadInput distinct = app.ExpandToFiles(given);
        qv::app::KeepEachFileOnce(distinct);
        fileCount = distinct.files.size();
        for (const auto& f : distinct.files) {
            std::error_code ec;
            auto s = std::filesystem::file_size(f, ec);
            if (!ec) bytes += int64_t(s);
        }
    }

    int rc = 0;  // 1 once a file asked for could not be written
    double seconds = 0;
    double valueSetSeconds = 0;
    double callerCpuSeconds = 0;
    double loadPeakMb = 0;  // the peak at the end of the loads, before the value sets
    ui->Sample();
    const auto timesBefore = ThreadTimes();
    qv::gateway::ResetReaderTimes();
    for (int r = 0; r < repeat; ++r) {
        if (r > 0) {
            // A new load frees the previous trace in the background: gone
            // first, it shares neither this repeat's time nor its peak memory.
            app.ParseFiles({}, true);
            app.Releaser().Drain();
        }
        ui->debugRows.clear();
        ui->messages.clear();
        ui->progress.clear();
        ui->progressAt.clear();
        auto t0 = std::chrono::steady_clock::now();
        const double cpu0 = ThreadCpuSeconds();
        // The window's road: the paths as given, folders walked within the
        // load (its time counts, as the user waits for it there too).
        if (options->openFolder) app.OpenFolder(qv::app::FolderReadOptions{}, paths.front());
        else app.ParseGiven(given, true);
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        callerCpuSeconds += ThreadCpuSeconds() - cpu0;
        seconds += took;
        if (r == 0 && !options->progressLogPath.empty() &&
            !WriteProgressLog(options->progressLogPath, *ui, t0, took))
            rc = 1;
        loadPeakMb = std::max(loadPeakMb, PeakRssMb());
        // The filter's value sets take the load after its hand-off, on a
        // thread of their own, as in the window: waited for here, they count
        // in the peak, a sanitizer run goes through them, and the next repeat
        // does not share its time with them.
        auto v0 = std::chrono::steady_clock::now();
        app.CompleteValueSets();
        valueSetSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - v0).count();
        ui->Sample();
    }
    // Threads that worked for the loads: those whose CPU time grew by a
    // tick or more (the waiting caller's pumping costs it none to speak of).
    size_t workingThreads = 0;
    for (const auto& [tid, ticks] : ThreadTimes()) {
        auto before = timesBefore.find(tid);
        if (ticks - (before == timesBefore.end() ? 0 : before->second) >= 2) ++workingThreads;
    }
    seconds /= repeat;
    valueSetSeconds /= repeat;
    for (const auto& m : ui->messages) std::cerr << "message: " << m << "\n";

    PrintFigures(app, RunFigures{.files = fileCount,
                                 .bytes = bytes,
                                 .repeat = repeat,
                                 .seconds = seconds,
                                 .valueSetSeconds = valueSetSeconds,
                                 .loadPeakMb = loadPeakMb,
                                 .workingThreads = workingThreads,
                                 .peakThreads = ui->peakThreads,
                                 .callerCpuSeconds = callerCpuSeconds / repeat});

    if ((!summaryPath.empty() || !detailPath.empty()) && app.Working().msgList) {
        // Each export timed on its own: the texts are read back through the
        // accessors, so a change to how they are kept shows here.
        auto timed = [](const char* key, auto&& write) {
            const auto start = std::chrono::steady_clock::now();
            const bool ok = write();
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            std::printf("%s=%.3f\n", key, took.count());
            return ok;
        };
        // errno is taken at once: the timing line printed after the write may change it.
        int why = 0;
        if (!summaryPath.empty() && !timed("export_summary_seconds", [&] {
                const bool ok = qv::app::WriteSummaryExportFile(summaryPath, *app.Working().msgList);
                why = errno;
                return ok;
            })) {
            qvbench::CouldNotWrite(summaryPath, why);
            rc = 1;
        }
        if (!detailPath.empty() && !timed("export_detail_seconds", [&] {
                const bool ok = qv::app::WriteDetailExportFile(detailPath, *app.Working().msgList);
                why = errno;
                return ok;
            })) {
            qvbench::CouldNotWrite(detailPath, why);
            rc = 1;
        }
    }
    // The process's time outside the loads: its start before main (loading
    // the libraries, ten-millisecond ticks), then main's own setup, the
    // counting and printing after the loads, and the exports.
    const double mainSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - mainStart).count();
    std::printf("before_main_seconds=%.2f\n", beforeMain);
    std::printf("main_seconds=%.3f\n", mainSeconds);
    std::printf("outside_loads_seconds=%.3f\n", mainSeconds - (seconds + valueSetSeconds) * repeat);
    // Everything is written: the trace's millions of objects, the pool's
    // threads and the heaps go with the process at once, not freed one by
    // one (a fifth of a second on a 500 MB trace) for nobody to use.
    // QV_BENCH_FULL_EXIT=1 takes the whole way out, for the sanitizers and
    // leak checkers, which look at what is left when the program ends.
    if (const char* full = std::getenv("QV_BENCH_FULL_EXIT"); !full || std::string_view(full) != "1") {
        std::fflush(nullptr);
        std::_Exit(rc);
    }
    return rc;
}
