// Pictures of the filter editor, the trace viewer and the preferences window
// for the documentation (scripts/screenshot.sh --window NAME).
#pragma once

#include <QString>

namespace qv::ui {

// Shows the window named "filters", "trace" or "preferences" over what is
// loaded and saves a picture of it; false for another name or a failure.
bool SaveWindowPicture(const QString& which, const QString& pngPath);

}  // namespace qv::ui
