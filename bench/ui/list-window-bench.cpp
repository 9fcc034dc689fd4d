// The main window's message list on a big trace, offscreen, driven through
// the window as a user drives it: a press of the Timestamp heading, a search
// for one call's Call-ID, and Select All + Copy. Prints key=value lines.
//
//   list-window-bench [--repeat N] [--search TEXT] [--show-all] PATH...
//
// A folder gives every file below it, as on the application's command line.
// Files that give no row to drive (no message, or all of them left out by
// the boxes) end the run with a word and exit status 1.
//
// --show-all unchecks the exclusion boxes first, so that every message read
// is a row (the window starts with keepalives, REGISTER and OPTIONS left out).
//
//   messages            rows shown before the search
//   heading_turns_rows  1 when each press turned the rows over
//   heading_held_ms     the window's thread held by one heading press
//   search_held_ms      the longest the thread was held at once while a search ran
//   search_shown_ms     from the search's start until its rows were shown
//   copy_held_ms        Select All, then Copy: the thread held
//   copy_ready_ms       from Select All until the clipboard gave its text once, as another program asks
//   copy_text_mb        the size of that text in UTF-8
//   copy_peak_mb        peak resident memory during the copy and the paste, above what it was before
//   copy_kept_mb        resident memory the clipboard keeps afterwards, above what it was before
//
// Times are the best and the median of --repeat runs (default 5); memory is
// that of the last run. The search text is the Call-ID of the SIP message in
// the middle of the list unless --search gives one.
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QHeaderView>
#include <QLineEdit>
#include <QMimeData>
#include <QSignalBlocker>
#include <QKeyEvent>
#include <QMouseEvent>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "../BenchArgs.h"
#include "HeadlessWindows.h"
#include "app/App.h"
#include "base/BrokenPipe.h"
#include "base/HeapTuning.h"
#include "decoders/sip/SIPMessage.h"
#include "ui/main_window/LumetraWindow.h"
#include "ui/main_window/MessageTableModel.h"

using qv::app::App;
using qv::FileRef;
using Clock = std::chrono::steady_clock;

namespace {

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A field of /proc/self/status in MB ("VmRSS", "VmHWM").
double StatusMb(const std::string& field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(field + ":", 0) == 0) return std::atof(line.c_str() + field.size() + 1) / 1024.0;
    }
    return 0;
}

// The peak the kernel keeps starts again from what is resident now.
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

void Report(const char* name, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    std::printf("%s_best_ms=%.1f\n%s_median_ms=%.1f\n", name, ms.front(), name, ms[ms.size() / 2]);
}

// The Call-ID of the SIP message nearest the middle of the list.
std::string MiddleCallId(const qv::MessageList& list) {
    const int64_t n = list.GetNumMessages();
    for (int64_t d = 0; d < n; ++d) {
        for (int64_t pos : {n / 2 + d, n / 2 - d}) {
            const auto* sip = dynamic_cast<const qv::sip::SIPMessage*>(list.GetMessageN(pos).get());
            if (sip && !sip->GetCallId().empty()) return std::string(sip->GetCallId());
        }
    }
    return "none";
}

// A click of the left button, pressed and released at `at`.
void Click(QWidget* widget, QPoint at) {
    const QPointF local(at), global(widget->mapToGlobal(at));
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

// A key with Ctrl held, pressed and released.
void CtrlKey(QWidget* widget, Qt::Key key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::ControlModifier);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::ControlModifier);
    QApplication::sendEvent(widget, &release);
}

// Turns the event loop until `done`, giving the longest single turn.
template <typename Done>
double TurnUntil(Done&& done) {
    double longest = 0;
    while (!done()) {
        const auto t = Clock::now();
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        longest = std::max(longest, MsSince(t));
    }
    return longest;
}

}  // namespace

int main(int argc, char** argv) {
    qv::IgnoreBrokenPipes();
    qv::PreferLargePageHeap(argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qtApp(argc, argv);
    int repeat = 5;
    std::string search;
    bool showAll = false;
    std::vector<FileRef> files;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--repeat") {
            const auto v = qvbench::WholeNumber("list-window-bench", a, i + 1 < argc ? argv[++i] : "", 1, 1000000);
            if (!v) return 2;
            repeat = int(*v);
        } else if (a == "--search" && i + 1 < argc) {
            search = argv[++i];
        } else if (a == "--show-all") {
            showAll = true;
        } else {
            files.emplace_back(a);
        }
    }
    if (files.empty()) {
        std::fprintf(stderr, "usage: list-window-bench [--repeat N] [--search TEXT] [--show-all] PATH...\n");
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
    if (showAll) {
        for (QCheckBox* box : {w.KeepalivesCheckbox(), w.ExcludeSipRegisterCheckbox(), w.ExcludeSipOptionsCheckbox(),
                               w.ExcludeSipSubNotifyCheckbox()})
            box->setChecked(false);
    }
    QApplication::processEvents();
    qv::ui::MessageTableModel& model = *w.ListModel();
    // Nothing to press, search or copy: the load's own words say why.
    if (model.rowCount() == 0) return qv::bench::NoRowsToDrive(app, "list-window-bench", "drive");
    std::printf("messages=%d\nworkers=%d\n", model.rowCount(), app.LoadWorkers());
    if (search.empty()) search = MiddleCallId(*w.GetUnfilteredMessageList());
    std::printf("search=%s\n", search.c_str());

    QHeaderView* header = w.ListBox1()->horizontalHeader();
    const QPoint heading(header->sectionViewportPosition(0) + header->sectionSize(0) / 2, header->height() / 2);
    std::vector<double> press;
    auto timeOf = [&](int row) { return model.MessageAtRow(row)->GetEpochTimestampGMT(); };
    bool turned = true;
    for (int r = 0; r < 2 * repeat; ++r) {
        const auto t = Clock::now();
        Click(header->viewport(), heading);
        press.push_back(MsSince(t));
        // Odd presses show the latest first, even ones the earliest.
        const bool latestFirst = timeOf(0) > timeOf(model.rowCount() - 1);
        turned = turned && latestFirst == (r % 2 == 0);
        QApplication::processEvents();
    }
    std::printf("heading_turns_rows=%d\n", turned ? 1 : 0);
    Report("heading_held", press);

    std::vector<double> held, shown;
    int found = 0;
    for (int r = 0; r < repeat; ++r) {
        {
            QSignalBlocker block(w.SearchBox());  // the timer is run by hand below
            w.SearchBox()->setText(QString::fromStdString(search));
        }
        const int64_t runs = w.FilterRunCount();
        const auto t = Clock::now();
        w.SearchKeyTimer_Action();
        double longest = MsSince(t);
        longest = std::max(longest, TurnUntil([&] { return w.FilterRunCount() != runs; }));
        shown.push_back(MsSince(t));
        held.push_back(longest);
        found = model.rowCount();
        const int64_t cleared = w.FilterRunCount();
        w.ClearSearch_Action();
        TurnUntil([&] { return w.FilterRunCount() != cleared; });
    }
    std::printf("search_rows=%d\n", found);
    Report("search_held", held);
    Report("search_shown", shown);

    std::vector<double> copyHeld, ready;
    double textMb = 0, peakMb = 0, keptMb = 0;
    w.ListBox1()->setFocus();
    for (int r = 0; r < repeat; ++r) {
        QApplication::clipboard()->clear();
        QApplication::processEvents();
        const double before = StatusMb("VmRSS");
        ResetPeak();
        const auto t = Clock::now();
        CtrlKey(w.ListBox1(), Qt::Key_A);
        CtrlKey(w.ListBox1(), Qt::Key_C);
        copyHeld.push_back(MsSince(t));
        // As another program asks for it: the text's bytes.
        const QMimeData* mime = QApplication::clipboard()->mimeData();
        textMb = mime ? double(mime->data("text/plain").size()) / (1024 * 1024) : 0;
        ready.push_back(MsSince(t));
        QApplication::processEvents();
        peakMb = StatusMb("VmHWM") - before;
        keptMb = StatusMb("VmRSS") - before;
        w.ListBox1()->clearSelection();
    }
    Report("copy_held", copyHeld);
    Report("copy_ready", ready);
    std::printf("copy_text_mb=%.1f\ncopy_peak_mb=%.1f\ncopy_kept_mb=%.1f\n", textMb, peakMb, keptMb);
    return 0;
}
