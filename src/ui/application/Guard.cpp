/*
 * Runs a handler's work and turns any exception into a false result and a debug log line that
 * starts with the handler's name.
 */
#include "ui/application/Guard.h"

#include <QMessageBox>
#include <exception>

#include "app/App.h"
#include "app/UiHost.h"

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
        // Logged first, so the detail is kept even if showing the fixed message throws.
        TheApp().LogDebug(failure);
        if (userAction) TheApp().Ui().ShowMessage(kActionFailedText);
    } catch (...) {
        // Reporting must not fail the handler either.
    }
    return false;
}

}  // namespace qv::ui
