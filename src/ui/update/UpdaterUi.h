// The update checker and the transfer layer on Qt: name resolution that
// never blocks, the 20 ms timer that drives every transfer, and the way the
// checker shows an offer.
#pragma once

#include <QString>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "update/UpdaterEngine.h"


namespace qv::ui {

// Looks host names up on a thread of its own that nothing waits for; the
// answer arrives through the event loop. (Qt's own lookup threads are waited
// for when the application ends: the start-up update check's lookup held
// quitting up for as long as the name server took to answer.)
class QtHostResolver : public qv::update::HostResolver {
public:
    // True when the host resolves; runs on the lookup thread.
    using Resolve = std::function<bool(const std::string& host)>;
    // An empty `resolve` asks the system's resolver.
    explicit QtHostResolver(Resolve resolve = {});
    void Lookup(const std::string& host, std::function<void(bool)> done) override;

private:
    Resolve resolve_;
};

// Installs the above into the checker of the run; an offer the checker finds
// goes to `showUpdateWindow`. Called once at start-up, before the open event.
void InstallUpdaterUi(std::function<void(const qv::update::UpdateOffer&)> showUpdateWindow);

// The private folder downloaded installers are kept in.
std::filesystem::path InstallerFolder();
void SetInstallerFolderForTesting(std::optional<std::filesystem::path> folder);

// Opens a folder in the desktop's file manager; false when nothing opened it.
bool OpenFolder(const std::filesystem::path& folder);

}  // namespace qv::ui
