// Pictures of the diagnostics windows for the documentation (scripts/screenshot.sh).
#pragma once

#include <QImage>
#include <QString>

namespace qv::ui {

// "memory": the Memory Debugger with one report; "about": the about box.
// Builds and shows the window, takes its picture and closes it again. A null
// image for any other name.
QImage DiagnosticsScreenshot(const QString& which);

}  // namespace qv::ui
