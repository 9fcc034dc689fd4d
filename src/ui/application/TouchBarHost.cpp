#include "ui/application/TouchBarHost.h"

#include <QCheckBox>

#include "ui/main_window/LumetraWindow.h"

namespace qv::ui {

qv::menus::TouchBarActions MainWindowTouchBarActions() {
    qv::menus::TouchBarActions a;
    a.filtersEnabled = [] { return LumetraWindow::Instance().FiltersEnabledCheckbox()->isChecked(); };
    a.setFiltersEnabled = [](bool on) { LumetraWindow::Instance().FiltersEnabledCheckbox()->setChecked(on); };
    a.showCallList = [] {
        if (const auto& f = LumetraWindow::Hooks().showCallList) f();
    };
    // The buttons do what the window's own buttons do, so the counter and
    // the editor's selection stay in step.
    a.newFilter = [] { LumetraWindow::Instance().NewFilterButton_Action(); };
    a.showFilterEditor = [] {
        if (const auto& f = LumetraWindow::Hooks().showFilterEditor) f();
    };
    a.clearFilters = [] { LumetraWindow::Instance().ClearFiltersButton_Action(); };
    return a;
}

qv::menus::AppTouchBar& AppTouchBarHolder() {
    static qv::menus::AppTouchBar bar(std::make_shared<qv::menus::NoTouchBarPlatform>(), MainWindowTouchBarActions());
    return bar;
}

}  // namespace qv::ui
