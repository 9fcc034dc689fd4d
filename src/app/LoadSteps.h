// Small pieces the load's steps share.
#pragma once

#include <exception>
#include <string>
#include <utility>

#include "app/App.h"
#include "base/Clock.h"

namespace qv::app {

// Runs one step of a load; a failure costs a debug row, never the load.
namespace detail {
template <typename F>
bool RunStep(App& app, const char* step, F&& f) {
    try {
        f();
        return true;
    } catch (const std::exception& e) {
        // The row itself may fail (out of memory): then it is not written,
        // and the load still goes on.
        try {
            app.LogDebug(qv::DateTimeText() + " " + step + " failed: " + e.what());
        } catch (...) {
        }
    } catch (...) {
        try {
            app.LogDebug(qv::DateTimeText() + " " + step + " failed");
        } catch (...) {
        }
    }
    return false;
}
}  // namespace detail

// Runs one step of a load; a failure costs a debug row, never the load, and
// is named in the end-of-load message (the lists may lack what it made).
template <typename F>
void Guard(App& app, const char* step, F&& f) {
    if (!detail::RunStep(app, step, std::forward<F>(f))) app.NoteFailedLoadStep(step);
}

// The same for a step that only talks to the user (progress, labels): its
// failure takes nothing from the lists, and costs only the debug row.
template <typename F>
void GuardUi(App& app, const char* step, F&& f) {
    detail::RunStep(app, step, std::forward<F>(f));
}

}  // namespace qv::app
