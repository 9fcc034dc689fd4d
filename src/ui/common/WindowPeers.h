// What a window asks of the other windows, and what the main window tells
// them after a hand-over or a change of the filter set. A window is given its
// peers when it is made; it never looks another window up. The window
// registry (ui/application) answers for the application; every call does
// nothing by default, so that a test can give a window peers of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/LoadResult.h"

namespace qv::app {
class App;
}  // namespace qv::app

namespace qv::cdr {
class CallList;
}  // namespace qv::cdr

namespace qv::ui {

class WindowPeers {
public:
    virtual ~WindowPeers() = default;

    // ---- other windows, brought to the front (made first when needed) ----
    virtual void ShowCallList() {}
    virtual void ShowFilterEditor() {}
    // The device alias window (the call-flow window's hidden "Aliases" button).
    virtual void ShowDeviceAliases() {}
    virtual void ShowDebugLog() {}
    // The filter-data debug window: hidden when it is in view, shown otherwise.
    virtual void ToggleFilterDataDebug() {}
    // The main window's "Generate Diagram": the chart of its displayed list.
    virtual void GenerateDiagram() {}
    // Opens a raw trace viewer on `path` at 1-based `line`, titled `title`
    // when one is given (the one open-at-line operation: the main window's
    // double-click and the call-flow window's Show in Trace). False when no
    // viewer serves here.
    virtual bool OpenTraceAtLine(const std::string& /*path*/, int64_t /*line*/, std::optional<std::string> /*title*/) {
        return false;
    }

    // ---- what the main window tells the others ----
    // A hand-over's new call list.
    virtual void CallListChanged(std::shared_ptr<const cdr::CallList> /*calls*/) {}
    // A hand-over's new value lists (the filter editor's pick lists).
    virtual void FilterValueListsChanged(const qv::app::FilterValues& /*values*/) {}
    // The user edited a device alias: open charts redraw their headers.
    virtual void DeviceAliasesChanged() {}
    // The filter set changed: the filter editor rebuilds its list and
    // selects `selectRow` (-1: none).
    virtual void FilterSetChanged(int64_t /*selectRow*/) {}
    // The filter editor's selected filter (-1: none); nullopt while no editor
    // keeps the selection (the main window keeps it itself then).
    virtual std::optional<int64_t> FilterEditorSelection() const { return std::nullopt; }
};

// What the one place that makes a window gives it: the application object
// (the core's commands, the shown result, the debug log and the user-facing
// services) and the way to the other windows.
struct WindowContext {
    app::App& app;
    WindowPeers& peers;
};

}  // namespace qv::ui
