#include "update/UpdaterEngine.h"

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "base/AtomicFile.h"
#include "text/JsonRead.h"
#include "net/ProxyEnvironment.h"
#include "text/Text.h"

#ifndef QV_UPDATE_FEED_URL
#define QV_UPDATE_FEED_URL "https://www.quorvane.com/updates/appcast.xml"
#endif

namespace qv::update {

namespace fs = std::filesystem;

namespace {

std::optional<std::string>& FeedOverride() {
    static std::optional<std::string> url;
    return url;
}

std::string_view LocalName(const char* name) {
    std::string_view n(name ? name : "");
    const size_t colon = n.rfind(':');
    return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

std::unique_ptr<UpdaterEngine>& TheEngine() {
    static std::unique_ptr<UpdaterEngine> engine;
    return engine;
}

// A version text as its runs of digits, each without leading zeros, so that
// runs of any length compare by value: first by length, then digit by digit.
std::vector<std::string> VersionRuns(std::string_view text) {
    std::vector<std::string> runs;
    std::string run;
    bool open = false;
    auto close = [&] {
        if (open) runs.push_back(run);
        run.clear();
        open = false;
    };
    for (char c : text) {
        if (qv::text::IsDigit(c)) {
            open = true;
            if (!(run.empty() && c == '0')) run += c;
        } else {
            close();
        }
    }
    close();
    return runs;
}

int CompareRuns(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    const int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace

std::string FeedAddress() { return FeedOverride() ? *FeedOverride() : std::string(QV_UPDATE_FEED_URL); }

void SetFeedAddressForTesting(std::optional<std::string> url) { FeedOverride() = std::move(url); }

// ---- UpdaterStore -------------------------------------------------------------

namespace {

// The store's object as the file holds it; empty when the file is missing,
// unreadable, not JSON (nested deeper than the limit counts as not JSON) or
// not an object.
nlohmann::json ReadStore(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return nlohmann::json::object();
    std::ostringstream ss;
    ss << in.rdbuf();
    std::optional<nlohmann::json> doc = qv::text::ParseJson(ss.str());
    if (!doc || !doc->is_object()) return nlohmann::json::object();
    return std::move(*doc);
}

}  // namespace

std::string UpdaterStore::LoadPrefValue(const std::string& key) const {
    if (file_.empty()) return {};
    const nlohmann::json doc = ReadStore(file_);
    auto it = doc.find(key);
    return (it != doc.end() && it->is_string()) ? it->get<std::string>() : std::string();
}

bool UpdaterStore::SavePrefValue(const std::string& key, const std::string& value) {
    if (file_.empty()) return false;
    // Only the texts are kept: the store writes nothing else and reads
    // nothing else back. Any other value came from outside, and written
    // again with indentation a nested one grew the file at each start (each
    // level adds four blanks to each of its lines).
    nlohmann::json old = ReadStore(file_);
    nlohmann::json doc = nlohmann::json::object();
    for (auto& [k, v] : old.items())
        if (v.is_string()) doc[k] = std::move(v);
    doc[key] = value;
    std::error_code ec;
    fs::create_directories(file_.parent_path(), ec);
    // A value from the feed may hold bytes that are not UTF-8; replacing
    // them keeps the writer from failing.
    const std::string text = doc.dump(4, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    return qv::WriteFileWholeOrNothing(file_, text, qv::FileAccess::OwnerOnly);
}

// ---- UpdaterEngine: services ------------------------------------------------------

UpdaterEngine::UpdaterEngine(UpdaterServices services) : services_(std::move(services)) {}

UpdaterEngine::~UpdaterEngine() = default;

void UpdaterEngine::LogDebug(const std::string& row) {
    if (!services_.debugRow) return;
    try {
        services_.debugRow(row);
    } catch (...) {
        // The debug log never fails its caller.
    }
}

void UpdaterEngine::ShowMessage(const std::string& text) {
    if (services_.showMessage) services_.showMessage(text);
}

qv::net::TransferDriver& UpdaterEngine::Driver() {
    return services_.driver ? *services_.driver : qv::net::TheTransferDriver();
}

// ---- stored values ------------------------------------------------------------------

std::string UpdaterEngine::LoadPrefValue(const std::string& key) const {
    if (services_.folder.empty()) return {};
    return UpdaterStore(services_.folder / kStoreFileName).LoadPrefValue(key);
}

void UpdaterEngine::SavePrefValue(const std::string& key, const std::string& value) {
    if (services_.folder.empty()) return;
    UpdaterStore store(services_.folder / kStoreFileName);
    if (!store.SavePrefValue(key, value)) {
        LogDebug("Updater: could not store " + key + " in " +
                                                   store.File().string());
    }
}

bool UpdaterEngine::SecondLaunchFlag() const { return LoadPrefValue("SecondLaunchFlag") == "true"; }
void UpdaterEngine::SetSecondLaunchFlag(bool value) { SavePrefValue("SecondLaunchFlag", value ? "true" : "false"); }
std::string UpdaterEngine::LastUpdateVersion() const { return LoadPrefValue("LastUpdateVersion"); }
void UpdaterEngine::SetLastUpdateVersion(const std::string& value) { SavePrefValue("LastUpdateVersion", value); }

bool UpdaterEngine::automaticallyCheckForUpdates() const {
    // With no framework updater the stored key decides; only "false" turns it off.
    return LoadPrefValue("automaticallyChecksForUpdates") != "false";
}

// ---- checker ----------------------------------------------------------------------

void UpdaterEngine::Init(const std::string& url, const std::string& name) {
    URL = url;
    domainName = FindDomainName(url);
    appname = name;
    if (name.empty()) {
        std::string exe = services_.executable.filename().string();
        for (std::string_view mark : {".exe", ".app", ".debug"}) {
            if (size_t at = exe.find(mark); at != std::string::npos) exe.erase(at, mark.size());
        }
        appname = exe;
    }
    CheckUpdateMac();
    if (SecondLaunchFlag() && !updaterRef) {
        if (automaticallyCheckForUpdates()) SearchUpdate(false);
    }
    SetSecondLaunchFlag(true);
}

void UpdaterEngine::CheckUpdateMac() {
    // The rows name where a macOS bundle would keep the update framework.
    // No such framework exists for this platform: nothing is loaded and the
    // own feed stays the only way.
    const fs::path& exe = services_.executable;
    if (exe.empty()) return;
    const fs::path macosFolder = exe.parent_path();
    const fs::path contentsFolder = macosFolder.parent_path();
    const fs::path frameworks = contentsFolder / "Frameworks";
    const fs::path sparkle = frameworks / "Sparkle.framework";
    LogDebug("ExecutableFile: " + exe.filename().string());
    LogDebug("MacOSFolder: " + macosFolder.filename().string());
    LogDebug("ContentsFolder: " + contentsFolder.filename().string());
    LogDebug("FrameworksFolder: " + frameworks.filename().string());
    LogDebug("SparkleFramework: " + sparkle.filename().string());
}

void UpdaterEngine::CheckForUpdates() {
    if (updaterRef) return;  // never present on this platform
    LogDebug("updater is Nil");
    if (TestWindowsOnMac) SearchUpdate(true);
}

void UpdaterEngine::SearchUpdate(bool manually) {
    Manually = manually;
    if (manually) SetLastUpdateVersion("");
    std::weak_ptr<int> alive = alive_;
    HasInternetConnection([this, alive, manually](bool connected) {
        if (alive.expired()) return;
        if (connected) CURLSearchUpdate();
        else if (manually) ShowMessage(Localized(kNoInternetConnection));
    });
}

void UpdaterEngine::HasInternetConnection(std::function<void(bool)> done) {
    // Behind a proxy the feed's host need not resolve here (the proxy looks it
    // up): the transfer finds out whether the server can be reached.
    ProxySocket socket;
    SetSocketProxy(socket);
    if (!ProxyOption(socket).empty() || qv::net::EnvironmentProxyFor(URL)) {
        LogDebug("Update check: a proxy is set; the host of the feed is not looked up here");
        done(true);
        return;
    }
    // The host alone: a port or user part in the address is no part of the name.
    const std::string host = HostOnly(domainName);
    if (host.empty() || !services_.resolver) {
        done(false);
        return;
    }
    services_.resolver->Lookup(host, std::move(done));
}

// ---- feed transfer ------------------------------------------------------------------

void UpdaterEngine::SetSocketProxy(ProxySocket&) {}

void UpdaterEngine::CURLConfigure(qv::net::Transfer& transfer) {
    // Redirects, fresh connections, the connect time-out, https only,
    // certificate checks and the stall limit are every transfer's own
    // (net/Transfer); the feed adds its size limit.
    transfer.SetMaxBody(kMaxFeedBytes);
}

void UpdaterEngine::CURLRun(const std::shared_ptr<qv::net::Transfer>& transfer) { Driver().Run(transfer); }

void UpdaterEngine::CURLSearchUpdate() {
    if (!qv::net::IsHttpsAddress(URL)) {
        LogDebug("Update feed not fetched: the address is not an https address: " + RedactUrl(URL));
        if (Manually) ShowMessage(Localized(kFailedToFindUpdate));
        return;
    }
    auto transfer = std::make_shared<qv::net::Transfer>(URL);
    std::weak_ptr<int> alive = alive_;
    transfer->OnFinished([this, alive](qv::net::Transfer& t, int64_t result) {
        if (!alive.expired()) CURLSearchUpdateFinished(t, result);
    });
    ProxySocket socket;
    SetSocketProxy(socket);
    if (std::string proxy = ProxyOption(socket); !proxy.empty()) transfer->SetProxy(proxy);
    CURLConfigure(*transfer);
    CURLRun(transfer);
    CURLForSearchUpdate = transfer;
}

void UpdaterEngine::CURLSearchUpdateFinished(qv::net::Transfer& transfer, int64_t result) {
    CURLForSearchUpdate.reset();
    const long status = transfer.ResponseCode();
    if (result == qv::net::kResultOk && status == 200) {
        GotXML(transfer.Body());
        return;
    }
    WriteTransferLog(transfer.Trace());
    // Trying again later cannot help while the network library is missing or
    // broken: the user is told what the loader said, as the debug log is.
    const std::string& library = transfer.LibraryError();
    if (!library.empty()) LogDebug("Update check: " + library);
    // A check the user asked for always gets an answer.
    if (Manually)
        ShowMessage(Localized(kFailedToFindUpdate) + (library.empty() ? "" : "\n\nThe reason: " + library + "."));
}

void UpdaterEngine::WriteTransferLog(std::string_view trace) { qv::update::WriteTransferLog(services_.folder, trace); }

// ---- feed reading ------------------------------------------------------------------

void UpdaterEngine::GotXML(std::string_view text) {
    FoundCurrentVersion = FoundNewerVersion = FoundOlderVersion = false;
    pugi::xml_document doc;
    if (!doc.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_auto)) {
        ShowMessage(Localized(kFailedToFindUpdate));
        return;
    }
    bool offered = false;
    try {
        offered = WalkXML(doc);
    } catch (const std::exception& e) {
        LogDebug(std::string("Update feed: ") + e.what());
    }
    if (offered || !Manually || FoundNewerVersion) return;
    if (FoundCurrentVersion || FoundOlderVersion) {
        ShowMessage(ReplaceFirst(Localized(kYouhavethecurrentversion), "%", appname));
    } else {
        ShowMessage(Localized(kFailedToFindUpdate));
    }
}

bool UpdaterEngine::WalkXML(const pugi::xml_node& document) {
    for (pugi::xml_node child : document.children()) {
        if (LocalName(child.name()) == "rss" && WalkRSS(child)) return true;
    }
    return false;
}

bool UpdaterEngine::WalkRSS(const pugi::xml_node& rss) {
    for (pugi::xml_node child : rss.children()) {
        if (LocalName(child.name()) == "channel" && WalkChannel(child)) return true;
    }
    return false;
}

bool UpdaterEngine::WalkChannel(const pugi::xml_node& channel) {
    for (pugi::xml_node child : channel.children()) {
        if (LocalName(child.name()) == "item" && walkItem(child)) return true;
    }
    return false;
}

bool UpdaterEngine::walkItem(const pugi::xml_node& item) {
    pugi::xml_node enclosure = FindChild(item, "enclosure");
    const std::string notes = FindDescriptionURL(item);
    if (!enclosure) return false;
    UpdateOffer offer;
    offer.installerUrl = enclosure.attribute("urlWin64").value();
    offer.version = enclosure.attribute("sparkle:shortVersionString").value();
    if (offer.version.empty()) offer.version = enclosure.attribute("sparkle:version").value();
    offer.length = ParseLength(enclosure.attribute("lengthWin64").value());
    offer.md5 = enclosure.attribute("MD5Win64").value();
    offer.notesUrl = notes;
    offer.appName = appname;

    if (services_.shortVersion == offer.version) {
        FoundCurrentVersion = true;
        return false;
    }
    if (!VersionIsNewer(services_.shortVersion, offer.version)) {
        FoundOlderVersion = true;
        return false;
    }
    FoundNewerVersion = true;
    SetLastUpdateVersion(offer.version);
    try {
        if (services_.showUpdateWindow) services_.showUpdateWindow(offer);
    } catch (const std::exception& e) {
        LogDebug(std::string("Update window: ") + e.what());
        return false;
    }
    return true;
}

pugi::xml_node UpdaterEngine::FindChild(const pugi::xml_node& node, std::string_view name) {
    for (pugi::xml_node child : node.children()) {
        if (child.type() == pugi::node_element && LocalName(child.name()) == name) return child;
    }
    return {};
}

std::string UpdaterEngine::GetTextChild(const pugi::xml_node& node) {
    for (pugi::xml_node child : node.children()) {
        if (child.type() == pugi::node_pcdata) return child.value();
    }
    return {};
}

std::string UpdaterEngine::FindDescriptionURL(const pugi::xml_node& item) {
    const std::string language = Localized(kLanguage);
    std::string fallback;
    for (pugi::xml_node child : item.children()) {
        if (child.type() != pugi::node_element || LocalName(child.name()) != "releaseNotesLink") continue;
        const std::string lang = child.attribute("xml:lang").value();
        if (lang.empty() || lang == language) return GetTextChild(child);
        if (fallback.empty()) fallback = GetTextChild(child);
    }
    return fallback;
}

bool UpdaterEngine::VersionIsNewer(std::string_view current, std::string_view candidate) {
    const std::vector<std::string> a = VersionRuns(current);
    const std::vector<std::string> b = VersionRuns(candidate);
    const size_t n = std::max(a.size(), b.size());
    static const std::string zero;
    for (size_t i = 0; i < n; ++i) {
        const int c = CompareRuns(i < a.size() ? a[i] : zero, i < b.size() ? b[i] : zero);
        if (c < 0) return true;
        if (c > 0) return false;
    }
    return a.size() < b.size();
}

// ---- release notes ----------------------------------------------------------------

std::shared_ptr<qv::net::Transfer> UpdaterEngine::FetchReleaseNotes(
    const std::string& url, std::function<void(bool, const std::string&)> done) {
    if (url.empty()) return nullptr;
    if (!qv::net::IsHttpsAddress(url)) {
        LogDebug("Release notes not fetched: the address is not an https address: " + RedactUrl(url));
        return nullptr;
    }
    auto transfer = std::make_shared<qv::net::Transfer>(url);
    transfer->SetMaxBody(kMaxFeedBytes);
    transfer->OnFinished([done = std::move(done)](qv::net::Transfer& t, int64_t result) {
        const bool ok = result == qv::net::kResultOk && t.ResponseCode() == 200;
        if (done) done(ok, ok ? t.Body() : std::string());
    });
    ProxySocket socket;
    SetSocketProxy(socket);
    if (std::string proxy = ProxyOption(socket); !proxy.empty()) transfer->SetProxy(proxy);
    Driver().Run(transfer);
    return transfer;
}

// ---- the checker of the run -------------------------------------------------------------

UpdaterEngine& Updater() {
    auto& e = TheEngine();
    if (!e) e = std::make_unique<UpdaterEngine>();
    return *e;
}

UpdaterEngine& ResetUpdaterForTesting(UpdaterServices services) {
    auto& e = TheEngine();
    e = std::make_unique<UpdaterEngine>(std::move(services));
    return *e;
}

// ---- texts ----------------------------------------------------------------------------

std::string Localized(const LocalText& text, std::string_view) {
    // No localisation is shipped: every key falls back to its English text.
    return std::string(text.english);
}

std::string ReplaceFirst(std::string text, std::string_view placeholder, std::string_view value) {
    if (size_t at = text.find(placeholder); at != std::string::npos) text.replace(at, placeholder.size(), value);
    return text;
}

}  // namespace qv::update
