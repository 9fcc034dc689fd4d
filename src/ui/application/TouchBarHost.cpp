#include "ui/application/TouchBarHost.h"

#include <QCheckBox>

#include "filtering/ActiveFilterList.h"

#include "ui/main_window/LumetraWindow.h"

namespace qv::ui {

qv::menus::TouchBarActions MainWindowTouchBarActions() {
    qv::menus::TouchBarActions a;
    a.filtersEnabled = [] { return LumetraWindow::Instance().FiltersEnabledCheckbox()->isChecked(); };
    a.setFiltersEnabled = [](bool on) { LumetraWindow::Instance().FiltersEnabledCheckbox()->setChecked(on); };
    a.showCallList = [] {
        if (const auto& f = LumetraWindow::Hooks().showCallList) f();
    };
    a.newFilter = [] {
        if (const auto& f = LumetraWindow::Hooks().newFilter) f();
    };
    a.showFilterEditor = [] {
        if (const auto& f = LumetraWindow::Hooks().showFilterEditor) f();
    };
    a.clearFilters = [] {
        LumetraWindow& w = LumetraWindow::Instance();
        if (w.activeFilters) w.activeFilters->Clear();
        w.FilterList();
    };
    return a;
}

qv::menus::AppTouchBar& AppTouchBarHolder() {
    static qv::menus::AppTouchBar bar(std::make_shared<qv::menus::NoTouchBarPlatform>(), MainWindowTouchBarActions());
    return bar;
}

}  // namespace qv::ui
