#include "ui/common/Guard.h"

#include <QMessageBox>
#include <exception>

#include "app/App.h"
#include "app/UiHost.h"

using qv::app::App;
using qv::app::TheApp;

namespace qv::ui {

bool Guarded(const char* where, const std::function<void()>& work, bool userAction) {
    std::string failure;
    try {
        work();
        return true;
    } catch (const std::exception& e) {
        failure = std::string(where) + ": " + e.what();
    } catch (...) {
        failure = std::string(where) + ": unknown error";
    }
    try {
        // The edge of every handler, also of those that no window owns (the
        // application's menu commands, timers, lookups): the failure goes to
        // the application object installed when it happened.
        App& app = TheApp();
        app.LogDebug(failure);
        if (userAction) app.Ui().ShowMessage(kActionFailedText);
    } catch (...) {
        // Reporting must not fail the handler either.
    }
    return false;
}

}  // namespace qv::ui
