// The application's open event, apart from the rest of App: it starts the
// update checker. A program that only loads traces (the bench, the
// command-line tools) never calls it, so it links none of that (the build
// links libraries only as needed); the network library itself is opened only
// when a check or a download first runs.
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "app/App.h"
#include "app/FacdecBridge.h"
#include "app/Preferences.h"
#include "app/UiHost.h"
#include "update/UpdaterEngine.h"

namespace qv::app {

void App::Event_Open(const std::vector<std::string>& args) {
    // Each step stands alone: a failing one is logged and the rest still run,
    // so an unreadable preferences file cannot keep facdec or the files named
    // on the command line from opening.
    try {
        PreferencesModule::Initialize("Quorvane");
        if (!PreferencesModule::Preferences->Load()) LogDebug("Preferences not loaded; using the defaults");
    } catch (const std::exception& e) {
        LogDebug(std::string("Preferences could not be loaded: ") + e.what());
    }
    try {
        if (!PreferencesModule::Preferences) PreferencesModule::Initialize("Quorvane");
        PreferencesModule::EnsureDefaults(*PreferencesModule::Preferences);
    } catch (const std::exception& e) {
        LogDebug(std::string("Preference defaults could not be set: ") + e.what());
    }
    try {
        // The update checker: its values live beside the preferences; the
        // window layer has already given it name resolution and its window.
        qv::update::UpdaterEngine& updater = qv::update::Updater();
        qv::update::UpdaterServices& s = updater.Services();
        s.debugRow = [ui = services_.UserInterfaceHandle()](const std::string& row) { ui->AddDebugRow(row); };
        s.showMessage = [ui = services_.UserInterfaceHandle()](const std::string& text) { ui->ShowMessage(text); };
        if (std::string base = PreferencesModule::ApplicationDataFolder(); !base.empty()) {
            s.folder = std::filesystem::path(base) / "Quorvane";
        }
        if (s.executable.empty() && !args.empty()) s.executable = args.front();
        s.shortVersion = ShortVersion();
        updater.Init(qv::update::FeedAddress(), "Quorvane");
    } catch (const std::exception& e) {
        LogDebug(std::string("The update checker could not start: ") + e.what());
    }
    try {
        StartFacdec(FacdecBridge::DefaultPath());
    } catch (const std::exception& e) {
        facdecAvailable = false;
        LogDebug(std::string("facdec could not be started: ") + e.what());
    }
    cliArgs = args;
}

}  // namespace qv::app
