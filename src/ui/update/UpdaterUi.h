// The update checker and the transfer layer on Qt: name resolution that
// never blocks, the 20 ms timer that drives every transfer, the update
// window, and the Check for Updates and Connect to Server commands.
#pragma once

#include <QString>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "update/UpdaterEngine.h"

class QWidget;

namespace qv::ui {

// Looks host names up through QHostInfo; the answer arrives through the event loop.
class QtHostResolver : public qv::update::HostResolver {
public:
    void Lookup(const std::string& host, std::function<void(bool)> done) override;
};

// Installs the above into the checker of the run and binds the two commands.
// Called once at start-up, before the open event.
void InstallUpdaterUi();

// The private folder downloaded installers are kept in.
std::filesystem::path InstallerFolder();
void SetInstallerFolderForTesting(std::optional<std::filesystem::path> folder);

// Opens a folder in the desktop's file manager; false when nothing opened it.
bool OpenFolder(const std::filesystem::path& folder);

// Screenshots: fills the update window from a feed file on disk (and the
// notes from "notes.html" beside it) without any transfer; null on failure.
QWidget* UpdateWindowForScreenshot(const QString& feedFile);

}  // namespace qv::ui
