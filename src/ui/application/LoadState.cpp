/*
 * Reports whether a load is running, passes changes of that state to listeners, and keeps loads
 * from overlapping. LoadScope holds the application's load lock for its lifetime, while
 * RunExclusiveLoad only tests the lock and does not take it.
 */
#include "ui/application/LoadState.h"
#include "base/Clock.h"

#include "app/App.h"
#include "text/TraceFields.h"
#include "app/menus/MenuModel.h"
#include "ui/application/Guard.h"

namespace qv::ui {

bool LoadState::Busy() { return TheApp().IsLoading(); }

void LoadState::OnLoadEnded(std::function<void()> listener) {
    App::OnLoadingChanged([listener = std::move(listener)](bool loading) {
        // An empty std::function throws when called, so it is skipped.
        if (!loading && listener) listener();
    });
}

void LoadState::OnBusyChanged(std::function<void()> listener) {
    App::OnLoadingChanged([listener = std::move(listener)](bool) {
        if (listener) listener();
    });
}

bool LoadState::IsLoadCommand(std::string_view itemName) {
    static const char* const kNames[] = {"FileOpen", "FileOpenFolder", "FileAppendOpen", "EditPaste2",
                                         "PreferencesMenu"};
    for (const char* n : kNames) {
        if (qv::menus::SameItemName(itemName, n)) return true;
    }
    return false;
}

LoadScope::LoadScope() : app_(&TheApp()) { acquired_ = app_->TryBeginLoad(); }

LoadScope::~LoadScope() {
    // A scope that was refused the lock must not end the load that holds it.
    if (acquired_) app_->EndLoad();
}

bool RunExclusiveLoad(const char* where, const std::function<void()>& load) {
    // False can mean refused here or failed inside Guarded; only the log tells them apart.
    if (TheApp().IsLoading()) {
        TheApp().LogDebug(qv::DateTimeText() + " " + where + " refused: another load is running");
        return false;
    }
    return Guarded(where, load);
}

}  // namespace qv::ui
