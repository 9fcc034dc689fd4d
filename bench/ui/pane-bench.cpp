// The main window's message pane on a message with long lines, offscreen:
// a click on each of the list's first rows, as a user picks a message, timed
// until the window's event loop is free again (the pane shown and painted).
// Prints key=value lines.
//
//   pane-bench [--repeat N] [--rows N] PATH...
//
//   messages          rows shown
//   pane_chars        characters of the longest text the pane showed
//   select_best_ms    the quickest click's hold of the window, best of the runs
//   select_median_ms  the median of the same
//   select_worst_ms   the longest
//
// Each run clicks --rows rows (default 3) one after another; --repeat runs
// (default 3) start from no row selected.
#include <QApplication>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../BenchArgs.h"
#include "HeadlessWindows.h"
#include "app/App.h"
#include "base/BrokenPipe.h"
#include "ui/main_window/LumetraWindow.h"
#include "ui/main_window/MessageTableModel.h"

using qv::FileRef;
using qv::app::App;
using Clock = std::chrono::steady_clock;

namespace {

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void Click(QWidget* widget, QPoint at) {
    const QPointF local(at), global(widget->mapToGlobal(at));
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

// Until the event loop has nothing left to do: the clicks' paints and layouts
// come as posted events after the click itself has returned.
void DrainEvents() {
    for (int i = 0; i < 3; ++i) {
        QApplication::sendPostedEvents();
        QApplication::processEvents(QEventLoop::AllEvents);
    }
}

}  // namespace

int main(int argc, char** argv) {
    qv::IgnoreBrokenPipes();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qtApp(argc, argv);
    int repeat = 3, rows = 3;
    std::vector<FileRef> files;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--repeat" || a == "--rows") {
            const auto v = qvbench::WholeNumber("pane-bench", a, i + 1 < argc ? argv[++i] : "", 1, 1000000);
            if (!v) return 2;
            (a == "--repeat" ? repeat : rows) = int(*v);
        } else {
            files.emplace_back(a);
        }
    }
    if (files.empty()) {
        std::fprintf(stderr, "usage: pane-bench [--repeat N] [--rows N] PATH...\n");
        return 2;
    }

    qv::bench::HeadlessWindows start;
    App& app = start.app;
    qv::ui::WindowRegistry& windows = start.windows;
    qv::ui::LumetraWindow& w = windows.Main();
    w.show();
    // As the application reads its command line: a folder gives every file below it.
    app.ParseInput(app.ExpandToFiles(files), true);
    app.Releaser().Drain();
    DrainEvents();
    qv::ui::MessageTableModel& model = *w.ListModel();
    // Nothing to pick: the load's own words say why.
    if (model.rowCount() == 0) return qv::bench::NoRowsToDrive(app, "pane-bench", "pick");
    std::printf("messages=%d\n", model.rowCount());
    rows = std::min(rows, model.rowCount());

    std::vector<double> held;
    long long chars = 0;
    for (int r = 0; r < repeat; ++r) {
        w.ListBox1()->clearSelection();
        DrainEvents();
        for (int row = 0; row < rows; ++row) {
            const QPoint at = w.ListBox1()->visualRect(model.index(row, 5)).center();
            const auto t = Clock::now();
            Click(w.ListBox1()->viewport(), at);
            DrainEvents();
            held.push_back(MsSince(t));
            chars = std::max<long long>(chars, w.EditField1()->document()->characterCount());
        }
    }
    std::sort(held.begin(), held.end());
    std::printf("pane_chars=%lld\n", chars);
    std::printf("select_best_ms=%.1f\nselect_median_ms=%.1f\nselect_worst_ms=%.1f\n", held.front(),
                held[held.size() / 2], held.back());
    return 0;
}
