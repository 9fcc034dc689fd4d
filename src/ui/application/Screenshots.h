// Pictures of the windows for the documentation (scripts/screenshot.sh).
#pragma once

#include <QString>

namespace qv::ui {

class WindowRegistry;

// Saves a picture of the named window of `windows` ("" or "main": the main
// window) to `path`, preparing it as the documentation shows it. False for an
// unknown name.
bool SaveWindowScreenshot(WindowRegistry& windows, const QString& window, const QString& path);

}  // namespace qv::ui
