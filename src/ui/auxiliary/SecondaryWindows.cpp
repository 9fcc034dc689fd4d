/*
 * Runs the hook installers of four window classes one after another, so that a single call
 * connects them all.
 */
#include "ui/auxiliary/SecondaryWindows.h"

#include "ui/auxiliary/DeviceAliasWindow.h"
#include "ui/auxiliary/PreferencesWindow.h"
#include "ui/filter_editor/FilterDataViewWindow.h"
#include "ui/trace_viewer/MyTraceWindow.h"

namespace qv::ui {

void InstallSecondaryWindowHooks() {
    FilterDataViewWindow::InstallHooks();
    MyTraceWindow::InstallHooks();
    PreferencesWindow::InstallHooks();
    DeviceAliasWindow::InstallHooks();
}

}  // namespace qv::ui
