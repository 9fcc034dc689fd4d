// For the window benchmark (bench/measure_window.sh): with QV_REPORT_FIRST_ROWS=1
// the program prints, once, when the main window's message list first paints
// rows,
//   seconds_to_rows=S   (from the start of the process, the heap-tuning
//                        restart included: it keeps the process)
//   rss_mb_at_rows=M    (the process's peak resident memory until then)
//   seconds_load_to_rows=S  (from the start of the command line's load)
// on standard output. With QV_QUIT_AFTER_ROWS=1 it then quits.
#pragma once

#include <functional>

namespace qv::ui {

// Installs the report when QV_REPORT_FIRST_ROWS=1 (does nothing otherwise).
// Call before the main window exists. `quit` ends the run (QV_QUIT_AFTER_ROWS=1).
void InstallFirstRowsReport(std::function<void()> quit);

// The command line's load starts now (the first call counts).
void NoteLoadStart();

// Seconds since this process started; negative when the system does not say.
double SecondsSinceProcessStart();

}  // namespace qv::ui
