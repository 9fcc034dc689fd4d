// The update checker: its state for the run, its stored values, the own
// feed check (transfer and reading) and the release notes.
//
// There is no update framework on this platform: the framework path writes
// its rows and finds nothing, so the own feed is the only way, at start-up
// from the second run on and on Check for Updates. The checker talks to the
// user only through the callbacks it is given (debug rows, message boxes, the
// update window); host names are looked up through HostResolver, which never
// blocks.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <pugixml.hpp>

#include "net/Transfer.h"
#include "update/UpdateSupport.h"
#include "update/UpdateTexts.h"

namespace qv::update {

// The feed address of this build (a build setting), unless a test hook replaced it.
std::string FeedAddress();
// Test hook: the feed address for the rest of the process (nullopt: the build's).
void SetFeedAddressForTesting(std::optional<std::string> url);

// The largest feed and release-notes page accepted.
inline constexpr int64_t kMaxFeedBytes = 1 << 20;

// Name resolution without blocking the caller.
class HostResolver {
public:
    virtual ~HostResolver() = default;
    // Calls `done(true)` once `host` resolved to an address, `done(false)` when
    // it did not; may call it before returning.
    virtual void Lookup(const std::string& host, std::function<void(bool)> done) = 0;
};

// One release a feed offers, as the update window receives it.
struct UpdateOffer {
    std::string version;
    std::string notesUrl;
    std::string installerUrl;
    int64_t length = 0;
    std::string md5;
    std::string appName;
};

// What the checker needs of its surroundings.
struct UpdaterServices {
    // Rows of the debug log and message boxes (either may be unset: then nothing is said).
    std::function<void(const std::string&)> debugRow;
    std::function<void(const std::string&)> showMessage;
    std::shared_ptr<HostResolver> resolver;     // none: no host ever resolves
    std::function<void(const UpdateOffer&)> showUpdateWindow;
    std::filesystem::path folder;               // per-user: stored values and "Updater.log"
    std::filesystem::path executable;           // the running program
    std::string shortVersion;                   // e.g. "15.0.3"
    qv::net::TransferDriver* driver = nullptr;  // none: the driver of the run
};

// The per-user store of the checker's values: one JSON object of texts in
// its own file, read on every access and written through, whole or not at all.
class UpdaterStore {
public:
    explicit UpdaterStore(std::filesystem::path file) : file_(std::move(file)) {}
    // The text under `key`; empty when missing, not a text, or unreadable.
    std::string LoadPrefValue(const std::string& key) const;
    // False when the file could not be written (the old one then stays).
    bool SavePrefValue(const std::string& key, const std::string& value);
    const std::filesystem::path& File() const { return file_; }

private:
    std::filesystem::path file_;
};

class UpdaterEngine {
public:
    // The framework's test switch: on in this build, so Check for Updates runs
    // the own feed check after "updater is Nil".
    static constexpr bool TestWindowsOnMac = true;
    // File name of the stored values, in the services' folder.
    static constexpr const char* kStoreFileName = "UpdaterValues.json";

    explicit UpdaterEngine(UpdaterServices services = {});
    ~UpdaterEngine();
    UpdaterEngine(const UpdaterEngine&) = delete;
    UpdaterEngine& operator=(const UpdaterEngine&) = delete;

    UpdaterServices& Services() { return services_; }

    // ---- checker ----
    void Init(const std::string& url, const std::string& name);
    void CheckForUpdates();
    void CheckUpdateMac();
    void SearchUpdate(bool manually);
    // Answers through `done` whether the feed's host resolves (never blocks);
    // true without a look-up when the feed is fetched through a proxy (one of
    // the system settings, or https_proxy or all_proxy not overruled by no_proxy).
    void HasInternetConnection(std::function<void(bool)> done);
    static std::string FindDomainName(std::string_view url) { return qv::update::FindDomainName(url); }

    // ---- feed transfer ----
    void CURLSearchUpdate();
    void CURLConfigure(qv::net::Transfer& transfer);
    void CURLRun(const std::shared_ptr<qv::net::Transfer>& transfer);
    void CURLSearchUpdateFinished(qv::net::Transfer& transfer, int64_t result);
    // Proxy of the system settings: none is read on this platform, so the
    // fields stay empty and libcurl applies https_proxy, all_proxy and no_proxy.
    void SetSocketProxy(ProxySocket& socket);
    // Replaces "Updater.log" with the trace; failures are ignored.
    void WriteTransferLog(std::string_view trace);

    // ---- feed reading ----
    void GotXML(std::string_view text);
    bool WalkXML(const pugi::xml_node& document);
    bool WalkRSS(const pugi::xml_node& rss);
    bool WalkChannel(const pugi::xml_node& channel);
    bool walkItem(const pugi::xml_node& item);
    static pugi::xml_node FindChild(const pugi::xml_node& node, std::string_view name);
    static std::string GetTextChild(const pugi::xml_node& node);
    static std::string FindDescriptionURL(const pugi::xml_node& item);
    static bool VersionIsNewer(std::string_view current, std::string_view candidate);

    // ---- release notes ----
    // Fetches the notes page; `done(true, html)` on a 200 answer. Null (and a
    // debug row for an address that is not https) when nothing was started.
    std::shared_ptr<qv::net::Transfer> FetchReleaseNotes(const std::string& url,
                                                        std::function<void(bool, const std::string&)> done);

    // ---- stored values ----
    bool SecondLaunchFlag() const;
    void SetSecondLaunchFlag(bool value);
    std::string LastUpdateVersion() const;
    void SetLastUpdateVersion(const std::string& value);
    bool automaticallyCheckForUpdates() const;
    std::string LoadPrefValue(const std::string& key) const;
    void SavePrefValue(const std::string& key, const std::string& value);

    // ---- user ----
    void LogDebug(const std::string& row);
    void ShowMessage(const std::string& text);
    qv::net::TransferDriver& Driver();

    // ---- state ----
    std::string URL;
    std::string domainName;
    std::string appname;
    bool updaterRef = false;  // the framework's updater; never present here
    bool Manually = false;
    bool FoundCurrentVersion = false;
    bool FoundNewerVersion = false;
    bool FoundOlderVersion = false;
    std::shared_ptr<qv::net::Transfer> CURLForSearchUpdate;

private:
    UpdaterServices services_;
    // Callbacks that may arrive after this engine is gone check this token.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

// The checker of the run.
UpdaterEngine& Updater();
// Tests: replaces the checker of the run with a fresh one.
UpdaterEngine& ResetUpdaterForTesting(UpdaterServices services = {});

}  // namespace qv::update
