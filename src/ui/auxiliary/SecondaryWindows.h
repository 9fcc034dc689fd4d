// Connects the filter editor, the trace viewer, the preferences window and
// the device alias window to the hooks through which the main window, the
// call-flow window and the application's commands reach them.
#pragma once

namespace qv::ui {

void InstallSecondaryWindowHooks();

}  // namespace qv::ui
