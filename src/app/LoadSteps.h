// Small pieces the load's steps share.
#pragma once

#include <exception>
#include <string>
#include <utility>

#include "app/LoadServices.h"
#include "base/Clock.h"

namespace qv::app {

// Runs one step of a load; a failure costs a debug row, never the load.
namespace detail {
template <typename F>
bool RunStep(LoadServices& services, const char* step, F&& f) {
    try {
        f();
        return true;
    } catch (const std::exception& e) {
        // The row itself may fail (out of memory): then it is not written,
        // and the load still goes on.
        try {
            services.DebugRow(qv::DateTimeText() + " " + step + " failed: " + e.what());
        } catch (...) {
        }
    } catch (...) {
        try {
            services.DebugRow(qv::DateTimeText() + " " + step + " failed");
        } catch (...) {
        }
    }
    return false;
}
}  // namespace detail

// Runs one step of a load; a failure costs a debug row, never the load, and
// is named in the end-of-load message (the lists may lack what it made).
template <typename F>
void Guard(LoadServices& services, const char* step, F&& f) {
    if (!detail::RunStep(services, step, std::forward<F>(f))) services.NoteFailedStep(step);
}

// The same for a step that only talks to the user (progress, labels): its
// failure takes nothing from the lists, and costs only the debug row.
template <typename F>
void GuardUi(LoadServices& services, const char* step, F&& f) {
    detail::RunStep(services, step, std::forward<F>(f));
}

}  // namespace qv::app
