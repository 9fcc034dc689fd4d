// The one place that makes the application's windows. It keeps one window of
// each kind that has one (the main window, the call list, the filter editor,
// the call-flow window, the preferences, the device aliases, the filter-data
// debug window, the update window, and the about and connect boxes while they
// are open), gives each window what it needs when it makes it (the
// application object, the main window, itself as the window's peers), and
// answers what the windows ask of one another. The debug log and the progress
// box are the UI host's: they serve the core before any window exists.
//
// Windows that live for the run are made on first use and deleted with the
// registry; the ones that end when they close are kept only while open.
#pragma once

#include <QPointer>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/common/WindowPeers.h"

namespace qv::app {
class App;
class LoadSink;
}  // namespace qv::app

namespace qv::update {
struct UpdateOffer;
}

namespace qv::ui {

class AboutWindow;
class CallFlowWindow;
class CallListWindow;
class ConnectToServerWindow;
class DebugLog;
class DebugWindow;
class DeviceAliasWindow;
class FilterDataViewWindow;
class LumetraWindow;
class MyTraceWindow;
class PreferencesWindow;
class QtUiHost;
class UpdateWindow;

class WindowRegistry : public WindowPeers {
public:
    // `host` is the UI host `app` reports through (its debug log window); a
    // registry over another host (a benchmark's headless one) is given none
    // and keeps a debug log of its own.
    WindowRegistry(app::App& app, std::shared_ptr<QtUiHost> host);
    ~WindowRegistry() override;
    WindowRegistry(const WindowRegistry&) = delete;
    WindowRegistry& operator=(const WindowRegistry&) = delete;

    app::App& Application() const { return app_; }
    // The parse driver's hand-off into the main window (made on first use);
    // nothing once the registry is gone.
    std::shared_ptr<app::LoadSink> MakeLoadSink();

    // ---- the windows of the run, made hidden on first use ----
    LumetraWindow& Main();
    LumetraWindow* MainIfMade() const { return main_; }
    CallListWindow& Calls();
    CallListWindow* CallsIfMade() const { return callList_; }
    FilterDataViewWindow& FilterEditor();
    FilterDataViewWindow* FilterEditorIfMade() const { return filterEditor_; }
    DebugWindow& FilterDataDebug();
    DebugWindow* FilterDataDebugIfMade() const { return filterDataDebug_; }
    DebugLog& Log();

    // ---- the windows that end when they close: the open one, or a new one ----
    // The call-flow window is shown when it is made.
    CallFlowWindow& CallFlow();
    CallFlowWindow* CallFlowIfOpen() const;
    // Loaded from the preference store when made.
    PreferencesWindow& Preferences();
    PreferencesWindow* PreferencesIfOpen() const;
    DeviceAliasWindow& DeviceAliases();
    DeviceAliasWindow* DeviceAliasesIfOpen() const;
    UpdateWindow& Update();
    UpdateWindow* UpdateIfOpen() const;
    // The about box, with its label filled (not shown).
    AboutWindow& About();
    AboutWindow* AboutIfOpen() const;
    ConnectToServerWindow* ConnectToServerIfOpen() const;

    // ---- the application's commands that show a window ----
    void ShowPreferences();
    // Both modal: they return once the box has closed (and is gone).
    void ShowAbout();
    void ShowConnectToServer();
    // The update checker's offer, in the update window.
    void ShowUpdateOffer(const qv::update::UpdateOffer& offer);

    // ---- WindowPeers ----
    void ShowCallList() override;
    void ShowFilterEditor() override;
    void ShowDeviceAliases() override;
    void ShowDebugLog() override;
    void ToggleFilterDataDebug() override;
    void GenerateDiagram() override;
    bool OpenTraceAtLine(const std::string& path, int64_t line, std::optional<std::string> title) override;
    void CallListChanged(std::shared_ptr<const cdr::CallList> calls) override;
    void FilterValueListsChanged(const qv::app::FilterValues& values) override;
    void DeviceAliasesChanged() override;
    void FilterSetChanged(int64_t selectRow) override;
    std::optional<int64_t> FilterEditorSelection() const override;

private:
    WindowContext Context() { return WindowContext{.app = app_, .peers = *this}; }

    app::App& app_;
    std::shared_ptr<QtUiHost> host_;
    // Cleared when the registry goes: a load sink that outlives it hands nothing over.
    std::shared_ptr<WindowRegistry*> self_;
    LumetraWindow* main_ = nullptr;
    CallListWindow* callList_ = nullptr;
    FilterDataViewWindow* filterEditor_ = nullptr;
    DebugWindow* filterDataDebug_ = nullptr;
    QPointer<CallFlowWindow> callFlow_;
    QPointer<PreferencesWindow> preferences_;
    QPointer<DeviceAliasWindow> deviceAliases_;
    QPointer<UpdateWindow> update_;
    QPointer<AboutWindow> about_;
    QPointer<ConnectToServerWindow> connect_;
    std::vector<QPointer<MyTraceWindow>> traceViewers_;
};

}  // namespace qv::ui
