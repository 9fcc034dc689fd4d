// Times what reads the messages' texts back after a load: the detail pane
// (one message's Decode(true), the first time and again), the search box over
// every message, both exports, and the call flow of one call (its Call-ID
// filter, the chart, and every row's decoded text as the chart's pop-ups show
// it). Prints one key=value line per figure; times are the best of --repeat
// runs, except the pane's first reads, which are the mean over --pane
// messages spread over the list.
//
//   text-read-bench [--workers N] [--pane N] [--repeat R] [--out DIR] PATH...
//
// The exports go to DIR (default: the system's temporary folder) and are
// removed afterwards.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "BenchArgs.h"
#include "app/App.h"
#include "app/LoadSink.h"
#include "app/MessageExport.h"
#include "app/Preferences.h"
#include "app/UiHost.h"
#include "base/BrokenPipe.h"
#include "base/HeapTuning.h"
#include "callflow/Chart.h"
#include "callflow/ChartBuilder.h"
#include "decoders/sip/SIPMessage.h"
#include "filtering/FilterEngine.h"
#include "model/MessageList.h"

using qv::filtering::FilterControls;
using qv::filtering::FilterData;
using qv::filtering::FilterEngine;
using qv::filtering::FilterInputs;
using qv::filtering::activeFilterList;
using qv::app::App;
using qv::app::HeadlessUi;
using qv::app::RecordingLoadSink;
using qv::app::TheApp;
using qv::callflow::mscDraw;
using qv::FileRef;
using qv::sip::SIPMessage;
using qv::MessageList;
using qv::MessagePtr;

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Processor time of the calling thread (user and system), in milliseconds:
// steadier than wall time on a machine others share.
double ThreadCpuMs() {
    rusage ru{};
    getrusage(RUSAGE_THREAD, &ru);
    auto ms = [](const timeval& t) { return double(t.tv_sec) * 1000.0 + double(t.tv_usec) / 1000.0; };
    return ms(ru.ru_utime) + ms(ru.ru_stime);
}

// The best wall time of `repeat` runs; the best processor time into `cpuMs`.
double Best(int repeat, const std::function<void()>& f, double* cpuMs = nullptr) {
    double best = 1e300, bestCpu = 1e300;
    for (int i = 0; i < repeat; ++i) {
        const auto t0 = Clock::now();
        const double c0 = ThreadCpuMs();
        f();
        best = std::min(best, Ms(Clock::now() - t0));
        bestCpu = std::min(bestCpu, ThreadCpuMs() - c0);
    }
    if (cpuMs) *cpuMs = bestCpu;
    return best;
}

double PeakRssMb() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return double(ru.ru_maxrss) / 1024.0;
}

int Usage() {
    std::cerr << "usage: text-read-bench [--workers N] [--pane N] [--repeat R] [--out DIR] PATH...\n";
    return 2;
}

FilterControls AllShown() {
    return FilterControls{.q931 = true, .sccp = true, .mgcpBackhaul = true, .mgcp = true, .sip = true, .h245 = true};
}

// The first SIP message at or after the list's middle (else the first one):
// its call's flow is drawn.
qv::MessageRef<SIPMessage> MiddleSip(MessageList& list) {
    const int64_t n = list.GetNumMessages();
    for (int64_t k = 0; k < n; ++k)
        if (auto s = qv::dynamic_pointer_cast<SIPMessage>(list.GetMessageN(1 + (n / 2 + k) % n))) return s;
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    qv::IgnoreBrokenPipes();
    qv::PreferLargePageHeap(argv);
    int workers = 0, pane = 200, repeat = 3;
    std::filesystem::path outDir = std::filesystem::temp_directory_path();
    std::vector<FileRef> files;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
        // The option's count, from `least`; false once it is no such count.
        auto count = [&](int& into, long long least) {
            const auto v = qvbench::WholeNumber("text-read-bench", a, value(), least, 1000000);
            if (v) into = int(*v);
            return v.has_value();
        };
        if (a == "--workers") {
            if (!count(workers, 0)) return Usage();
        } else if (a == "--pane") {
            if (!count(pane, 1)) return Usage();
        } else if (a == "--repeat") {
            if (!count(repeat, 1)) return Usage();
        } else if (a == "--out") {
            outDir = value();
        } else if (a == "--help" || a == "-h") {
            return Usage();
        } else {
            files.emplace_back(a);
        }
    }
    if (files.empty()) return Usage();

    App& app = TheApp();
    app.SetUi(std::make_shared<HeadlessUi>());
    app.SetLoadSink(std::make_shared<RecordingLoadSink>());
    app.SetLoadWorkers(workers);
    qv::app::PreferencesModule::Initialize("Quorvane");
    qv::app::PreferencesModule::EnsureDefaults(*qv::app::PreferencesModule::Preferences);

    const auto loadStart = Clock::now();
    app.ParseFiles(files, true);
    std::printf("load_ms=%.0f\n", Ms(Clock::now() - loadStart));
    std::printf("load_peak_rss_mb=%.1f\n", PeakRssMb());
    if (!app.Working().msgList || app.Working().msgList->GetNumMessages() == 0) {
        std::cerr << "no messages\n";
        return 1;
    }
    MessageList& list = *app.Working().msgList;
    const int64_t n = list.GetNumMessages();
    std::printf("messages=%lld\n", (long long)n);

    // The pane: messages spread over the list, each read for the first time,
    // then the same ones again.
    {
        std::vector<MessagePtr> picked;
        for (int k = 0; k < pane; ++k) picked.push_back(list.GetMessageN(1 + (int64_t(k) * 7919 % pane) * n / pane));
        size_t bytes = 0;
        double worst = 0;
        const auto t0 = Clock::now();
        const double c0 = ThreadCpuMs();
        for (const auto& m : picked) {
            const auto s = Clock::now();
            bytes += m->Decode(true).size();
            worst = std::max(worst, Ms(Clock::now() - s));
        }
        const double first = Ms(Clock::now() - t0) * 1000.0 / pane;
        const double firstCpu = (ThreadCpuMs() - c0) * 1000.0 / pane;
        double againCpu = 0;
        const double again = Best(repeat, [&] {
                                 for (const auto& m : picked) bytes += m->Decode(true).size();
                             }, &againCpu) * 1000.0 / pane;
        std::printf("pane_first_us=%.1f\npane_first_cpu_us=%.1f\npane_first_worst_us=%.1f\npane_again_us=%.1f\n"
                    "pane_again_cpu_us=%.1f\n",
                    first, firstCpu, worst * 1000.0, again, againCpu * 1000.0 / pane);
    }

    // The search box over every message: a text no message holds, so each one is decoded and searched.
    {
        FilterData search;
        search.UseFilterText = true;
        search.FilterText = "no message holds this text";
        FilterInputs in{.controls = AllShown(), .filters = nullptr, .search = &search, .sessionLinks = nullptr};
        int64_t found = 0;
        double cpu = 0;
        const double ms = Best(repeat, [&] { found = FilterEngine(in).Run(list)->GetNumMessages(); }, &cpu);
        std::printf("search_ms=%.0f\nsearch_cpu_ms=%.0f\nsearch_found=%lld\nsearch_us_per_message=%.2f\n", ms, cpu,
                    (long long)found, ms * 1000.0 / double(n));
    }

    // Both exports, written to files as the window writes them.
    {
        const auto summary = outDir / "text-read-bench-summary.txt";
        const auto detail = outDir / "text-read-bench-detail.txt";
        double sCpu = 0, dCpu = 0;
        // A failed export measured nothing: the run stops at the first, saying why.
        int why = 0;
        std::string failed;
        auto note = [&](bool written, const std::filesystem::path& path) {
            if (written || !failed.empty()) return;
            why = errno;
            failed = path.string();
        };
        const double s = Best(repeat, [&] { note(qv::app::WriteSummaryExportFile(summary, list), summary); }, &sCpu);
        const double d = Best(repeat, [&] { note(qv::app::WriteDetailExportFile(detail, list), detail); }, &dCpu);
        if (!failed.empty()) {
            qvbench::CouldNotWrite(failed, why);
            return 1;
        }
        std::error_code ec;
        std::printf("export_summary_ms=%.0f\nexport_summary_cpu_ms=%.0f\nexport_detail_ms=%.0f\nexport_detail_cpu_ms=%.0f\n"
                    "export_detail_mb=%.1f\n",
                    s, sCpu, d, dCpu, double(std::filesystem::file_size(detail, ec)) / (1 << 20));
        std::filesystem::remove(summary, ec);
        std::filesystem::remove(detail, ec);
    }

    // The call flow of one call: its Call-ID filter over the whole list, the
    // chart (duplicates removed by digest), and each row's decoded text.
    if (auto sip = MiddleSip(list)) {
        auto filter = std::make_shared<FilterData>();
        filter->FilterBySipCallId = true;
        filter->SipCallId = sip->GetCallId();
        activeFilterList filters;
        filters.Add(filter);
        FilterInputs in{.controls = AllShown(),
                        .filters = &filters,
                        .search = nullptr,
                        .sessionLinks = app.Working().sipSessionData.get()};
        std::shared_ptr<MessageList> call;
        double filterCpu = 0;
        const double filterMs = Best(repeat, [&] { call = FilterEngine(in).Run(list); }, &filterCpu);
        std::shared_ptr<mscDraw> chart;
        const double chartMs = Best(repeat, [&] { chart = qv::callflow::BuildChart(*call, true); });
        size_t bytes = 0;
        const double rowsMs = Best(repeat, [&] {
            for (int64_t r = 0; r < chart->RowCount(); ++r) bytes += chart->GetRowDecode(r).size();
        });
        std::printf("callflow_messages=%lld\ncallflow_filter_ms=%.1f\ncallflow_filter_cpu_ms=%.1f\ncallflow_chart_ms=%.2f\n"
                    "callflow_rows_ms=%.2f\n",
                    (long long)call->GetNumMessages(), filterMs, filterCpu, chartMs, rowsMs);
    } else {
        std::printf("callflow_messages=0\n");
    }
    std::printf("peak_rss_mb=%.1f\n", PeakRssMb());
    return 0;
}
