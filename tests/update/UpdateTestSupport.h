// A checker wired to recording stand-ins: a headless user interface, a name
// resolver that answers as told, the offers it would show, a private folder
// for its values and its log, and a transfer driver of its own.
#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/UiHost.h"
#include "net/Transfer.h"
#include "update/UpdaterEngine.h"
#include "../support/FileText.h"

namespace updatetest {

class StubResolver : public qv::update::HostResolver {
public:
    void Lookup(const std::string& host, std::function<void(bool)> done) override {
        hosts.push_back(host);
        done(resolves);
    }
    bool resolves = true;
    std::vector<std::string> hosts;
};

class TempDir {
public:
    TempDir() {
        std::string t = (std::filesystem::temp_directory_path() / "qv-update-XXXXXX").string();
        if (!::mkdtemp(t.data())) throw std::runtime_error("mkdtemp");
        path_ = t;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

struct Harness {
    Harness() {
        qv::update::UpdaterServices s;
        s.debugRow = [ui = ui](const std::string& row) { ui->AddDebugRow(row); };
        s.showMessage = [ui = ui](const std::string& text) { ui->ShowMessage(text); };
        s.resolver = resolver;
        s.showUpdateWindow = [this](const qv::update::UpdateOffer& o) { offers.push_back(o); };
        s.folder = dir.path() / "config";
        s.executable = "/opt/Quorvane.app/Contents/MacOS/Quorvane";
        s.shortVersion = "15.0.3";
        s.driver = &driver;
        engine = std::make_unique<qv::update::UpdaterEngine>(s);
        engine->appname = "Quorvane";
    }
    // Ticks the driver until `done` holds or the time runs out.
    bool RunUntil(const std::function<bool()>& done, int ms = 20000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            driver.Tick();
            driver.Wait(10);
        }
        return true;
    }
    std::filesystem::path Log() const { return dir.path() / "config" / "Updater.log"; }

    TempDir dir;
    std::shared_ptr<qv::app::HeadlessUi> ui = std::make_shared<qv::app::HeadlessUi>();
    std::shared_ptr<StubResolver> resolver = std::make_shared<StubResolver>();
    qv::net::TransferDriver driver;
    std::vector<qv::update::UpdateOffer> offers;
    std::unique_ptr<qv::update::UpdaterEngine> engine;
};

// One feed item: the enclosure's attributes and the notes links.
inline std::string Item(const std::string& version, const std::string& url = "https://example.invalid/i.exe",
                        const std::string& length = "10", const std::string& md5 = "",
                        const std::string& extraChildren = "") {
    return "<item><title>x</title>" + extraChildren + "<enclosure sparkle:shortVersionString=\"" + version +
           "\" urlWin64=\"" + url + "\" lengthWin64=\"" + length + "\" MD5Win64=\"" + md5 + "\"/></item>";
}

inline std::string Feed(const std::string& items) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<rss version=\"2.0\" xmlns:sparkle=\"urn:example:feed\">"
           "<channel><title>Quorvane</title>" +
           items + "</channel></rss>";
}

}  // namespace updatetest
