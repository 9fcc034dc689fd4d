#include "ui/application/WindowRegistry.h"

#include <QCoreApplication>

#include "app/App.h"
#include "app/LoadSink.h"
#include "ui/application/QtUiHost.h"
#include "ui/auxiliary/AboutWindow.h"
#include "ui/auxiliary/DeviceAliasWindow.h"
#include "ui/auxiliary/PreferencesWindow.h"
#include "ui/call_flow/CallFlowWindow.h"
#include "ui/call_list/CallListWindow.h"
#include "ui/common/WindowAccessible.h"
#include "ui/common/WindowHelpers.h"
#include "ui/connect/ConnectToServerWindow.h"
#include "ui/diagnostics/DebugLog.h"
#include "ui/diagnostics/DebugWindow.h"
#include "ui/filter_editor/FilterDataViewWindow.h"
#include "ui/main_window/LumetraWindow.h"
#include "ui/trace_viewer/MyTraceWindow.h"
#include "ui/update/UpdateWindow.h"
#include "update/UpdaterEngine.h"

using qv::filtering::FilterData;
using qv::app::App;
using qv::app::LoadSink;
using qv::cdr::CallList;

namespace qv::ui {

WindowRegistry::WindowRegistry(App& app, std::shared_ptr<QtUiHost> host)
    : app_(app),
      host_(host ? std::move(host) : std::make_shared<QtUiHost>()),
      self_(std::make_shared<WindowRegistry*>(this)) {
    // Before any window is made: Qt keeps its first answer to what a widget is.
    InstallWindowAccessibility();
}

WindowRegistry::~WindowRegistry() {
    self_.reset();
    // Once Qt has gone (the end of the process) its widgets go with the process.
    if (!QCoreApplication::instance()) return;
    // The windows made with the main window go before it.
    for (QPointer<MyTraceWindow>& viewer : traceViewers_) delete viewer.data();
    delete connect_.data();
    delete about_.data();
    delete update_.data();
    delete deviceAliases_.data();
    delete preferences_.data();
    delete callFlow_.data();
    delete filterDataDebug_;
    delete filterEditor_;
    delete callList_;
    if (main_) {
        main_->hide();
        delete main_;
    }
}

std::shared_ptr<LoadSink> WindowRegistry::MakeLoadSink() {
    std::weak_ptr<WindowRegistry*> registry = self_;
    return LumetraWindow::MakeLoadSink([registry]() -> LumetraWindow* {
        const std::shared_ptr<WindowRegistry*> alive = registry.lock();
        return alive ? &(*alive)->Main() : nullptr;
    });
}

// ---------------------------------------------------------------- the windows of the run

LumetraWindow& WindowRegistry::Main() {
    if (!main_) {
        main_ = new LumetraWindow(Context());
        host_->SetMainWindow(main_);
    }
    return *main_;
}

CallListWindow& WindowRegistry::Calls() {
    if (!callList_) callList_ = new CallListWindow(Context(), Main());
    return *callList_;
}

FilterDataViewWindow& WindowRegistry::FilterEditor() {
    if (!filterEditor_) filterEditor_ = new FilterDataViewWindow(app_, Main());
    return *filterEditor_;
}

DebugWindow& WindowRegistry::FilterDataDebug() {
    if (!filterDataDebug_) {
        // The main window keeps its search filter for its whole life; without
        // a main window there is no criterion to show.
        filterDataDebug_ = new DebugWindow([this]() -> std::shared_ptr<const FilterData> {
            return main_ ? main_->GetFilterData() : nullptr;
        });
    }
    return *filterDataDebug_;
}

DebugLog& WindowRegistry::Log() { return host_->Log(); }

// ---------------------------------------------------------------- the windows that end when they close

CallFlowWindow* WindowRegistry::CallFlowIfOpen() const { return callFlow_.data(); }

UpdateWindow* WindowRegistry::UpdateIfOpen() const { return update_.data(); }

AboutWindow* WindowRegistry::AboutIfOpen() const { return about_.data(); }

ConnectToServerWindow* WindowRegistry::ConnectToServerIfOpen() const { return connect_.data(); }

CallFlowWindow& WindowRegistry::CallFlow() {
    if (!callFlow_) {
        callFlow_ = new CallFlowWindow(Context(), Main());
        callFlow_->show();
    }
    return *callFlow_;
}

PreferencesWindow* WindowRegistry::PreferencesIfOpen() const {
    return preferences_ && !preferences_->Closed() ? preferences_.data() : nullptr;
}

PreferencesWindow& WindowRegistry::Preferences() {
    if (!PreferencesIfOpen()) preferences_ = new PreferencesWindow(app_);
    return *preferences_;
}

DeviceAliasWindow* WindowRegistry::DeviceAliasesIfOpen() const {
    return deviceAliases_ && !deviceAliases_->Closed() ? deviceAliases_.data() : nullptr;
}

DeviceAliasWindow& WindowRegistry::DeviceAliases() {
    if (!DeviceAliasesIfOpen()) deviceAliases_ = new DeviceAliasWindow(app_);
    return *deviceAliases_;
}

UpdateWindow& WindowRegistry::Update() {
    if (!update_) update_ = new UpdateWindow(app_);
    return *update_;
}

AboutWindow& WindowRegistry::About() {
    if (!about_) about_ = new AboutWindow(app_);
    return *about_;
}

// ---------------------------------------------------------------- commands

void WindowRegistry::ShowPreferences() { BringToFront(&Preferences()); }

void WindowRegistry::ShowAbout() { About().ShowModal(); }

void WindowRegistry::ShowConnectToServer() {
    if (!connect_) connect_ = new ConnectToServerWindow(app_);
    QPointer<ConnectToServerWindow> box = connect_;
    box->exec();
    // Closed: the next command builds a fresh window with an empty field.
    delete box.data();
}

void WindowRegistry::ShowUpdateOffer(const qv::update::UpdateOffer& o) {
    Update().Init(o.version, o.notesUrl, o.installerUrl, o.length, o.md5, o.appName);
}

// ---------------------------------------------------------------- WindowPeers

void WindowRegistry::ShowCallList() { BringToFront(&Calls()); }

void WindowRegistry::ShowFilterEditor() { BringToFront(&FilterEditor()); }

void WindowRegistry::ShowDeviceAliases() {
    DeviceAliasWindow& d = DeviceAliases();
    d.AddIpAddresses(Main().Result().values.Get().deviceIp);
    d.PopulateAddressList();
    BringToFront(&d);
}

void WindowRegistry::ShowDebugLog() { Log().ShowIfHidden(); }

void WindowRegistry::ToggleFilterDataDebug() { FilterDataDebug().ToggleShown(); }

void WindowRegistry::GenerateDiagram() {
    GenerateGraphButton_Action(app_, Main(), [this]() -> CallFlowWindow& { return CallFlow(); });
}

bool WindowRegistry::OpenTraceAtLine(const std::string& path, int64_t line, std::optional<std::string> title) {
    const qv::app::LoadResult& shown = main_ ? main_->Result() : *app_.Shown();
    if (MyTraceWindow* viewer = MyTraceWindow::OpenTraceAtLine(Context(), shown, path, line, std::move(title))) {
        std::erase_if(traceViewers_, [](const QPointer<MyTraceWindow>& v) { return v.isNull(); });
        traceViewers_.emplace_back(viewer);
    }
    return true;
}

void WindowRegistry::CallListChanged(std::shared_ptr<const CallList> calls) { Calls().SetNewCallList(std::move(calls)); }

void WindowRegistry::FilterValueListsChanged(const qv::app::FilterValues& values) {
    // The pick lists are built when the editor is shown, not at every
    // hand-over: a big trace's lists hold a value per call, and sorting them
    // into the combo boxes is work nobody needs until the editor is open.
    // The lists themselves are made after the hand-over, off this thread;
    // the editor shown at once waits for them.
    FilterDataViewWindow::PendingValueLists() = values;
    if (filterEditor_ && filterEditor_->isVisible()) filterEditor_->ApplyPendingValueLists();
}

void WindowRegistry::DeviceAliasesChanged() {
    if (callFlow_) callFlow_->HeaderCanvas()->update();
}

void WindowRegistry::FilterSetChanged(int64_t selectRow) {
    FilterDataViewWindow& editor = FilterEditor();
    editor.UpdateActiveFilterList();
    if (selectRow >= 0) editor.SelectRow(selectRow);
}

std::optional<int64_t> WindowRegistry::FilterEditorSelection() const {
    return filterEditor_ ? filterEditor_->activeFilterIndex : int64_t(-1);
}

}  // namespace qv::ui
