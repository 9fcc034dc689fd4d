#include "ui/application/LoadState.h"

#include <vector>

#include "app/App.h"
#include "text/TraceFields.h"
#include "app/menus/MenuModel.h"
#include "ui/application/Guard.h"

namespace qv::ui {
namespace {
bool g_busy = false;
std::vector<std::function<void()>>& EndedListeners() {
    static std::vector<std::function<void()>> v;
    return v;
}
std::vector<std::function<void()>>& BusyListeners() {
    static std::vector<std::function<void()>> v;
    return v;
}
void Notify(const std::vector<std::function<void()>>& listeners) {
    for (const auto& f : listeners) {
        try {
            if (f) f();
        } catch (...) {
            // A listener's failure must not keep the others from running.
        }
    }
}
}  // namespace

bool LoadState::Busy() { return g_busy; }
void LoadState::OnLoadEnded(std::function<void()> listener) { EndedListeners().push_back(std::move(listener)); }
void LoadState::OnBusyChanged(std::function<void()> listener) { BusyListeners().push_back(std::move(listener)); }

bool LoadState::IsLoadCommand(std::string_view itemName) {
    static const char* const kNames[] = {"FileOpen", "FileOpenFolder", "FileAppendOpen", "EditPaste2",
                                         "PreferencesMenu"};
    for (const char* n : kNames) {
        if (qv::menus::SameItemName(itemName, n)) return true;
    }
    return false;
}

LoadScope::LoadScope() {
    if (g_busy) return;
    g_busy = true;
    acquired_ = true;
    Notify(BusyListeners());
}

LoadScope::~LoadScope() {
    if (!acquired_) return;
    g_busy = false;
    Notify(BusyListeners());
    Notify(EndedListeners());
}

bool RunExclusiveLoad(const char* where, const std::function<void()>& load) {
    LoadScope scope;
    if (!scope.Acquired() || TheApp().IsLoading()) {
        TheApp().LogDebug(qv::trace::DateTimeText() + " " + where + " refused: another load is running");
        return false;
    }
    return Guarded(where, load);
}

}  // namespace qv::ui
