// Small pieces the load's steps share.
#pragma once

#include <exception>

#include "app/App.h"
#include "base/Clock.h"

namespace qv::app {

// Runs one step of a load; a failure costs a debug row, never the load.
template <typename F>
void Guard(App& app, const char* step, F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        app.LogDebug(qv::DateTimeText() + " " + step + " failed: " + e.what());
    } catch (...) {
        app.LogDebug(qv::DateTimeText() + " " + step + " failed");
    }
}

}  // namespace qv::app
