#include "ui/application/TouchBarHost.h"

#include <QCheckBox>

#include "ui/application/WindowRegistry.h"
#include "ui/main_window/LumetraWindow.h"

namespace qv::ui {

qv::menus::TouchBarActions MainWindowTouchBarActions(WindowRegistry& windows) {
    qv::menus::TouchBarActions a;
    a.filtersEnabled = [&windows] { return windows.Main().FiltersEnabledCheckbox()->isChecked(); };
    a.setFiltersEnabled = [&windows](bool on) { windows.Main().FiltersEnabledCheckbox()->setChecked(on); };
    a.showCallList = [&windows] { windows.ShowCallList(); };
    // The buttons do what the window's own buttons do, so the counter and
    // the editor's selection stay in step.
    a.newFilter = [&windows] { windows.Main().NewFilterButton_Action(); };
    a.showFilterEditor = [&windows] { windows.ShowFilterEditor(); };
    a.clearFilters = [&windows] { windows.Main().ClearFiltersButton_Action(); };
    return a;
}

}  // namespace qv::ui
