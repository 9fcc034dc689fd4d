// How long the window's thread is held when a clear-first load replaces a
// shown trace, offscreen: the files are loaded into the main window and the
// call list window, then a clear-first load of no files runs the whole
// replacement (the application's reset, the empty list handed to both
// windows, the refilter at the load's end) on this thread. The time the
// releaser then takes to free the old trace is what this thread no longer
// pays. Prints key=value lines (milliseconds, best of --repeat).
//
//   window-replace-bench [--repeat N] FILE...
#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "../BenchArgs.h"
#include "HeadlessWindows.h"
#include "app/App.h"
#include "base/BrokenPipe.h"
#include "base/HeapTuning.h"
#include "cdr/CallList.h"
#include "ui/main_window/LumetraWindow.h"
#include "ui/main_window/MessageTableModel.h"

using qv::app::App;
using qv::FileRef;

namespace {

double MsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    qv::IgnoreBrokenPipes();
    qv::PreferLargePageHeap(argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qtApp(argc, argv);
    int repeat = 1;
    std::vector<FileRef> files;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--repeat") {
            const auto v = qvbench::WholeNumber("window-replace-bench", a, i + 1 < argc ? argv[++i] : "", 1, 1000000);
            if (!v) return 2;
            repeat = int(*v);
        } else {
            files.emplace_back(a);
        }
    }
    if (files.empty()) {
        std::fprintf(stderr, "usage: window-replace-bench [--repeat N] FILE...\n");
        return 2;
    }

    qv::bench::HeadlessWindows start;
    App& app = start.app;
    qv::ui::WindowRegistry& windows = start.windows;
    qv::ui::LumetraWindow& window = windows.Main();

    double ui = 1e300, background = 1e300;
    int rows = 0, calls = 0;
    for (int r = 0; r < repeat; ++r) {
        app.ParseFiles(files, true);
        app.Releaser().Drain();
        rows = window.ListModel()->rowCount();
        calls = int(window.Result().calls->GetNumCalls());
        const auto t0 = std::chrono::steady_clock::now();
        app.ParseFiles({}, true);
        ui = std::min(ui, MsSince(t0));
        const auto t1 = std::chrono::steady_clock::now();
        app.Releaser().Drain();
        background = std::min(background, MsSince(t1));
        if (window.ListModel()->rowCount() != 0) std::fprintf(stderr, "the window still shows rows\n");
    }
    std::printf("rows_shown=%d\n", rows);
    std::printf("calls_shown=%d\n", calls);
    std::printf("ui_thread_ms=%.1f\n", ui);
    std::printf("background_free_ms=%.1f\n", background);
    return 0;
}
