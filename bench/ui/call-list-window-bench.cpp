// The call list window on many generated calls, offscreen: the hand-over of a
// new call list (copy, filter, model reset and the paint) and one keystroke of
// the calling-number search (filter, reset, paint). Prints key=value lines.
//
//   call-list-window-bench [--calls N]
#include <QApplication>
#include <QLineEdit>
#include <QSignalBlocker>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "../BenchArgs.h"
#include "app/App.h"
#include "base/BrokenPipe.h"
#include "cdr/CallList.h"
#include "cdr/CdrImport.h"
#include "ui/application/WindowRegistry.h"
#include "ui/call_list/CallListWindow.h"

using qv::app::TheApp;
using qv::cdr::CallList;
using qv::cdr::CdrDataStruct;

namespace {

double MsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The calls are written as comma-separated text and read back through AddCdrRecordsFromText, so
// the list holds what an import would give. The fixed seed makes the same calls on each run, which
// keeps figures comparable.
std::shared_ptr<CallList> MakeCalls(int64_t calls) {
    std::mt19937_64 rng(7);
    CdrDataStruct probe;
    // Looks a column up by name, so the row follows the record's own layout. The result indexes f
    // as it is, so the name has to be one the record knows.
    auto pos = [&](const char* name) { return size_t(probe.GetCdrField(std::string("kCdr_") + name)); };
    std::vector<std::string> f(size_t(CdrDataStruct::kColumnCount));
    std::string text;
    for (int64_t i = 0; i < calls; ++i) {
        f.assign(f.size(), "0");
        // callId counts up while the start time jumps about within 86400 seconds, so the rows come
        // out of time order and need the sort at the end.
        const int64_t t = 1615386600 + int64_t(rng() % 86400);
        f[0] = '1';
        f[pos("globalCallID_callId")] = std::to_string(100000 + i);
        f[pos("dateTimeOrigination")] = std::to_string(t);
        f[pos("dateTimeDisconnect")] = std::to_string(t + 30);
        // Four digits from 1000 to 9999 follow the prefix, as in 9725551234. The search texts 5551
        // and 5552 in main rely on this: each occurs in about one number in nine.
        f[pos("callingPartyNumber")] = "972555" + std::to_string(1000 + rng() % 9000);
        f[pos("finalCalledPartyNumber")] = std::to_string(2000 + rng() % 8000);
        f[pos("destCause_value")] = (i % 3) ? "16" : "17";
        for (size_t c = 0; c < f.size(); ++c) {
            if (c) text += ',';
            text += f[c];
        }
        text += '\n';
    }
    auto list = std::make_shared<CallList>();
    qv::cdr::AddCdrRecordsFromText(text, *list);
    list->SortByTimestamp();
    return list;
}

}  // namespace

int main(int argc, char** argv) {
    qv::IgnoreBrokenPipes();
    // Set before QApplication is constructed, as that is when Qt picks its platform plugin. A
    // platform already named in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qtApp(argc, argv);
    int64_t calls = 100000;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        std::optional<long long> count;
        // A value WholeNumber refuses leaves count empty, so the condition fails and the usage
        // branch ends the bench with status 2.
        if (a == "--calls" && i + 1 < argc && (count = qvbench::WholeNumber("call-list-window-bench", a, argv[++i], 1)))
            calls = *count;
        else {
            std::cerr << "usage: call-list-window-bench [--calls N]\n";
            return 2;
        }
    }
    TheApp().Working().parseCallList = MakeCalls(calls);
    qv::ui::WindowRegistry windows(TheApp(), nullptr);
    auto& w = windows.Calls();
    w.show();
    // The first layout and paint happen here, outside the timed runs.
    QApplication::processEvents();

    // Each figure is the best and the median of several runs: the machines
    // these run on are shared, and one run alone says little.
    constexpr int kRuns = 7;
    auto report = [](const char* name, std::vector<double> ms) {
        std::sort(ms.begin(), ms.end());
        // With seven runs the median is ms[3], the fourth smallest. ms must not be empty.
        std::printf("%s_best_ms=%.1f\n%s_median_ms=%.1f\n", name, ms.front(), name, ms[ms.size() / 2]);
    };
    std::vector<double> handover, search;
    for (int run = 0; run < kRuns; ++run) {
        auto t = std::chrono::steady_clock::now();
        w.SetNewCallList(TheApp().Working().parseCallList);
        // Inside the timed span, so that the paint the new list has queued is counted too.
        QApplication::processEvents();
        handover.push_back(MsSince(t));
    }
    std::printf("calls=%d\n", w.ListModel()->rowCount());
    report("handover", handover);

    w.CallListBox()->selectRow(100);
    int rows = 0;
    for (int run = 0; run < kRuns; ++run) {
        {
            QSignalBlocker block(w.CallingNumberSearch());  // the timer is run by hand below
            // The text alternates so that no run repeats the filter before it. Run 6 is the last
            // and uses 5552, so search_rows counts the matches of 5552.
            w.CallingNumberSearch()->setText(run % 2 ? "5551" : "5552");
        }
        auto t = std::chrono::steady_clock::now();
        w.CallingNumberTimer_Action();
        QApplication::processEvents();
        search.push_back(MsSince(t));
        rows = w.ListModel()->rowCount();
    }
    std::printf("search_rows=%d\n", rows);
    report("search_keystroke", search);
    return 0;
}
