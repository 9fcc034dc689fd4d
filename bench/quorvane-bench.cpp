// Runs the parse driver headless over the given files and folders and prints
// one key=value line per figure: what was read, what was found, how fast and
// with how much memory. Optionally writes the main window's two exports of
// every parsed message, unfiltered, in list order.
//
//   quorvane-bench [--repeat N] [--workers N] [--summary FILE] [--detail FILE] PATH...
//
// --workers sets the threads that read the files (default: one per core);
// --range-mb sets the size of the ranges a big file is cut into (0: none).
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "app/App.h"
#include "app/FileKinds.h"
#include "base/CompactString.h"
#include "base/LoadText.h"
#include "base/TextSlice.h"
#include "base/HeapTuning.h"
#include "app/LoadSink.h"
#include "app/MessageExport.h"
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
                 "[--stream-from-mb MIB] [--block-bytes N] [--summary FILE] [--detail FILE] PATH...\n";
    return 2;
}

double PeakRssMb() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return double(ru.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

void CountTypes(const MessageList* list, std::map<int64_t, int64_t>& counts, size_t& textBytes) {
    if (!list) return;
    list->ForEachMessage([&](const qv::MessagePtr& m) {
        ++counts[m->getMsgType()];
        textBytes += m->msgText.size();
    });
}

}  // namespace

int main(int argc, char** argv) {
    // The same heap as the application.
    qv::PreferLargePageHeap(argv);
    int repeat = 1;
    int workers = 0;
    std::string summaryPath, detailPath;
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
        if (a == "--repeat") {
            repeat = std::atoi(value().c_str());
            if (repeat < 1) return Usage();
        } else if (a == "--workers") {
            workers = std::atoi(value().c_str());
            if (workers < 1) return Usage();
        } else if (a == "--summary") {
            summaryPath = value();
            if (summaryPath.empty()) return Usage();
        } else if (a == "--detail") {
            detailPath = value();
            if (detailPath.empty()) return Usage();
        } else if (a == "--range-mb") {
            auto sizes = qv::app::Streaming();
            sizes.rangeBytes = uint64_t(std::atof(value().c_str()) * 1024 * 1024);
            qv::app::SetStreaming(sizes);
        } else if (a == "--stream-from-mb") {
            auto sizes = qv::app::Streaming();
            sizes.fromBytes = uint64_t(std::atof(value().c_str()) * 1024 * 1024);
            qv::app::SetStreaming(sizes);
        } else if (a == "--block-bytes") {
            auto sizes = qv::app::Streaming();
            sizes.blockBytes = size_t(std::atoll(value().c_str()));
            qv::app::SetStreaming(sizes);
        } else if (a == "--read-whole") {
            // Every file into memory whole, as before forward reading existed.
            qv::app::SetStreaming({UINT64_MAX, qv::app::Streaming().blockBytes});
        } else if (a == "--help" || a == "-h") {
            return Usage();
        } else {
            paths.push_back(a);
        }
    }
    if (paths.empty()) return Usage();

    App& app = TheApp();
    auto ui = std::make_shared<HeadlessUi>();
    auto sink = std::make_shared<RecordingLoadSink>();
    app.SetUi(ui);
    app.SetLoadSink(sink);
    app.SetLoadWorkers(workers);
    // The defaults of the preferences, without touching the user's file.
    qv::app::PreferencesModule::Initialize("Quorvane");
    qv::app::PreferencesModule::EnsureDefaults(*qv::app::PreferencesModule::Preferences);

    // Folders are expanded as on the command line: every file below them.
    std::vector<FileRef> files = app.ExpandToFiles(std::vector<FileRef>(paths.begin(), paths.end()));
    int64_t bytes = 0;
    for (const auto& f : files) {
        std::error_code ec;
        auto s = std::filesystem::file_size(f, ec);
        if (!ec) bytes += int64_t(s);
    }

    double seconds = 0;
    double valueSetSeconds = 0;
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
        auto t0 = std::chrono::steady_clock::now();
        app.ParseFiles(files, true);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        // The filter's value sets take the load after its hand-off, on a
        // thread of their own, as in the window: waited for here, they count
        // in the peak, a sanitizer run goes through them, and the next repeat
        // does not share its time with them.
        auto v0 = std::chrono::steady_clock::now();
        app.CompleteValueSets();
        valueSetSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - v0).count();
    }
    seconds /= repeat;
    valueSetSeconds /= repeat;
    for (const auto& m : ui->messages) std::cerr << "message: " << m << "\n";

    std::map<int64_t, int64_t> counts;
    size_t textBytes = 0;
    CountTypes(app.msgList.get(), counts, textBytes);
    std::map<int64_t, int64_t> dumps;
    CountTypes(app.h225msgList.get(), dumps, textBytes);
    const int64_t messages = app.msgList ? app.msgList->GetNumMessages() : 0;
    const double mb = double(bytes) / (1024.0 * 1024.0);

    std::printf("files=%zu\n", files.size());
    // Workers that read at once: one a file, or all of them on a file read in ranges.
    const bool rangesRead = qv::app::RangeCountsSoFar().read > 0;
    const int fileWorkers = std::min<int>(app.LoadWorkers(), int(std::max<size_t>(files.size(), 1)));
    std::printf("workers=%d\n", rangesRead ? app.LoadWorkers() : fileWorkers);
    std::printf("bytes=%lld\n", (long long)bytes);
    std::printf("lines=%lld\n", (long long)app.linesProcessed);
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
    std::printf("calls=%lld\n", (long long)(app.parseCallList ? app.parseCallList->GetNumCalls() : 0));
    std::printf("seconds=%.3f\n", seconds);
    std::printf("mb_per_s=%.1f\n", seconds > 0 ? mb / seconds : 0.0);
    std::printf("messages_per_s=%.0f\n", seconds > 0 ? double(messages) / seconds : 0.0);
    // The value sets' wait after the load, and the texts they hold.
    std::printf("value_sets_seconds=%.3f\n", valueSetSeconds);
    size_t valueTexts = 0;
    for (const auto* set : {&app.msgDeviceIpList, &app.msgCallRefList, &app.msgFromTagList, &app.msgTcpHandleList,
                            &app.msgMessageNameList, &app.msgNodeIdList, &app.msgCallIdList, &app.msgSessionIdList})
        if (*set) valueTexts += (*set)->Size();
    std::printf("value_set_texts=%zu\n", valueTexts);
    std::printf("peak_rss_mb=%.1f\n", PeakRssMb());
    // Per message, as the dense and the filler-heavy traces are compared:
    // the time of the load and the peak memory of the whole run.
    std::printf("us_per_message=%.3f\n", messages > 0 ? seconds * 1e6 / double(messages) : 0.0);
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
    const double readerSeconds = double(times.readerNanos) / 1e9 / repeat;
    const double buildSeconds = double(times.buildNanos) / 1e9 / repeat;
    const double passSeconds = readerSeconds - buildSeconds;
    std::printf("reader_seconds=%.3f\n", readerSeconds);
    std::printf("reader_build_seconds=%.3f\n", buildSeconds);
    std::printf("reader_pass_seconds=%.3f\n", passSeconds);
    std::printf("reader_pass_mb_per_s=%.1f\n", passSeconds > 0 ? mb / passSeconds : 0.0);
    // Ranges of big files read by the workers, and those read again at the
    // merge because what came before them changed what they read.
    const qv::app::RangeCounts ranges = qv::app::RangeCountsSoFar();
    std::printf("ranges_read=%llu\nranges_read_again=%llu\n", (unsigned long long)(ranges.read / uint64_t(repeat)),
                (unsigned long long)(ranges.readAgain / uint64_t(repeat)));

    int rc = 0;
    if ((!summaryPath.empty() || !detailPath.empty()) && app.msgList) {
        // Each export timed on its own: the texts are read back through the
        // accessors, so a change to how they are kept shows here.
        auto timed = [](const char* key, auto&& write) {
            const auto start = std::chrono::steady_clock::now();
            const bool ok = write();
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            std::printf("%s=%.3f\n", key, took.count());
            return ok;
        };
        if (!summaryPath.empty() && !timed("export_summary_seconds", [&] {
                return qv::app::WriteSummaryExportFile(summaryPath, *app.msgList);
            })) {
            std::cerr << "could not write " << summaryPath << "\n";
            rc = 1;
        }
        if (!detailPath.empty() && !timed("export_detail_seconds", [&] {
                return qv::app::WriteDetailExportFile(detailPath, *app.msgList);
            })) {
            std::cerr << "could not write " << detailPath << "\n";
            rc = 1;
        }
    }
    return rc;
}
