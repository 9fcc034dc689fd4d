// The application touch bar, wired to the main window. Built only where the
// platform has a touch bar; no platform of this build has one.
#pragma once

#include "app/menus/TouchBar.h"

namespace qv::ui {

class WindowRegistry;

// The actions the bar's buttons run in this application: on the main window
// of `windows` (made on first use) and the windows it opens.
qv::menus::TouchBarActions MainWindowTouchBarActions(WindowRegistry& windows);

}  // namespace qv::ui
