// The application touch bar, wired to the main window. Built only where the
// platform has a touch bar; no platform of this build has one.
#pragma once

#include "app/menus/TouchBar.h"

namespace qv::ui {

qv::menus::AppTouchBar& AppTouchBarHolder();
// The actions the bar's buttons run in this application.
qv::menus::TouchBarActions MainWindowTouchBarActions();

}  // namespace qv::ui
