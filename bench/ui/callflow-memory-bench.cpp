// What a call-flow diagram holds, offscreen: a trace is loaded into the main
// window, "Generate Diagram" draws it and a row's details are shown; then the
// call-flow window is closed, the diagram drawn again and another trace
// opened over the first (a clear-first load), and the window closed once
// more. After each step it prints the process's resident memory (VmRSS) and
// the message blocks and per-call text tables alive, once the releasing
// thread has freed what the step let go and the heap has handed back its
// free pages.
//
//   callflow-memory-bench FILE OTHER_FILE
//
// Prints key=value lines: <step>_rss_mb, <step>_heap_used_mb (what the C
// library's heap has handed out and not had back), <step>_blocks,
// <step>_tables, and the diagram's rows and columns.
#include <QApplication>
#include <malloc.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "HeadlessWindows.h"
#include "app/App.h"
#include "base/BrokenPipe.h"
#include "base/HeapTuning.h"
#include "base/LoadText.h"
#include "callflow/Chart.h"
#include "model/MessageBlocks.h"
#include "ui/call_flow/CallFlowWindow.h"
#include "ui/main_window/LumetraWindow.h"

using qv::app::App;
using qv::FileRef;

namespace {

double RssMb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

// Lets the deferred deletes and the releasing thread run, then hands the
// heap's free pages back, so that RSS shows what is still held.
void Settle(App& app) {
    for (int i = 0; i < 3; ++i) {
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
        app.Releaser().Drain();
    }
    qv::ReturnFreedHeapPagesNow();
}

void Report(const char* step, App& app) {
    Settle(app);
    const struct mallinfo2 heap = mallinfo2();
    std::printf("%s_rss_mb=%.1f\n%s_heap_used_mb=%.1f\n%s_blocks=%zu\n%s_tables=%zu\n", step, RssMb(), step,
                double(heap.uordblks + heap.hblkhd) / 1048576.0, step, qv::LiveMessageBlocks(), step,
                qv::LoadTexts::LiveTables());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    qv::IgnoreBrokenPipes();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qtApp(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: callflow-memory-bench FILE OTHER_FILE\n");
        return 2;
    }
    qv::bench::HeadlessWindows start;
    App& app = start.app;
    qv::ui::WindowRegistry& windows = start.windows;
    windows.Main();
    Report("start", app);

    app.ParseFiles({FileRef(argv[1])}, true);
    Report("loaded", app);

    auto draw = [&] {
        windows.GenerateDiagram();
        qv::ui::CallFlowWindow* w = windows.CallFlowIfOpen();
        if (!w || !w->msc) return int64_t(0);
        // One row's details, as a press shows them.
        w->Canvas1_MouseDown(300, int(w->msc->RowY(0) + 12));
        return w->msc->RowCount();
    };
    auto close = [&] {
        if (qv::ui::CallFlowWindow* w = windows.CallFlowIfOpen()) w->close();
    };
    std::printf("rows=%lld\n", static_cast<long long>(draw()));
    if (qv::ui::CallFlowWindow* w = windows.CallFlowIfOpen())
        std::printf("columns=%zu\n", w->msc->devices.size());
    Report("diagram", app);
    close();
    Report("closed", app);

    draw();
    Report("diagram_again", app);
    app.ParseFiles({FileRef(argv[2])}, true);
    Report("other_opened", app);
    close();
    Report("closed_after_open", app);
    return 0;
}
