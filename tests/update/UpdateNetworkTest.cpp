// The feed check and the installer download against a local HTTPS server
// started by the test (loopback only, a certificate made for the run).
#include <gtest/gtest.h>

#include "../support/LocalHttpsServer.h"
#include "UpdateTestSupport.h"
#include "text/Text.h"
#include "update/InstallerDownload.h"

using namespace qv::update;
using testsupport::LocalHttpsServer;
using updatetest::Feed;
using updatetest::Harness;
using updatetest::Item;

namespace fs = std::filesystem;

namespace {

const std::string kFailedToFind = "An error occurred in retrieving update information. Please try again later.";
const std::string kCurrent = "You have the current version of Quorvane.";

class UpdateNetworkTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server = new LocalHttpsServer(); }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    void SetUp() override { Trust(server->CaFile()); }
    void TearDown() override {
        qv::net::SetSettingsForTesting(std::nullopt);
        SetFeedAddressForTesting(std::nullopt);
    }
    static void Trust(const std::string& caFile, long stallSeconds = 30) {
        qv::net::TransferSettings s;
        s.caFile = caFile;
        s.stallSeconds = stallSeconds;
        qv::net::SetSettingsForTesting(s);
    }
    static LocalHttpsServer* server;
};
LocalHttpsServer* UpdateNetworkTest::server = nullptr;

struct Recorder : InstallerDownloadListener {
    void DownloadProgress(double percent) override { progress.push_back(percent); }
    void InstallerReady(const fs::path& file) override { ready.push_back(file); }
    std::vector<double> progress;
    std::vector<fs::path> ready;
};

}  // namespace

TEST_F(UpdateNetworkTest, FeedCheckOutcomes) {
    server->WriteFile("newer.xml", Feed(Item("15.0.1") + Item("15.1.0", "https://h/i.exe", "5000", "abc")));
    server->WriteFile("older.xml", Feed(Item("14.9")));
    server->WriteFile("equal.xml", Feed(Item("15.0.3")));
    server->WriteFile("malformed.xml", "<rss><channel><item><enclosure sparkle:version=\"16\"></channel>");
    server->WriteFile("huge.xml", Feed(std::string(kMaxFeedBytes, ' ') + Item("16")));
    struct Case {
        const char* name;
        std::string url;
        bool manual;
        std::string offered;
        std::string message;
        bool log;  // "Updater.log" written
    };
    const std::string closed = "https://127.0.0.1:" + std::to_string(LocalHttpsServer::ClosedPort()) + "/feed";
    const Case cases[] = {
        {"newer", server->Url("/files/newer.xml"), false, "15.1.0", "", false},
        {"older, manual", server->Url("/files/older.xml"), true, "", kCurrent, false},
        {"older, automatic", server->Url("/files/older.xml"), false, "", "", false},
        {"equal, manual", server->Url("/files/equal.xml"), true, "", kCurrent, false},
        {"malformed rss, automatic", server->Url("/files/malformed.xml"), false, "", kFailedToFind, false},
        {"404, manual", server->Url("/status/404"), true, "", kFailedToFind, true},
        {"404, automatic", server->Url("/status/404"), false, "", "", true},
        {"500, manual", server->Url("/status/500"), true, "", kFailedToFind, true},
        {"3 redirects", server->Url("/r/3/files/newer.xml"), false, "15.1.0", "", false},
        {"4 redirects", server->Url("/r/4/files/newer.xml"), true, "", kFailedToFind, true},
        {"redirect to http", server->Url("/to-http/files/newer.xml"), true, "", kFailedToFind, true},
        {"feed over 1 MiB", server->Url("/files/huge.xml"), true, "", kFailedToFind, true},
        {"closed port", closed, true, "", kFailedToFind, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.engine->Init(c.url, "Quorvane");
        h.engine->SearchUpdate(c.manual);
        EXPECT_EQ(h.resolver->hosts, std::vector<std::string>{"127.0.0.1"});
        ASSERT_TRUE(h.RunUntil([&] { return !h.engine->CURLForSearchUpdate; }));
        ASSERT_EQ(h.offers.size(), c.offered.empty() ? 0u : 1u);
        if (!c.offered.empty()) {
            EXPECT_EQ(h.offers[0].version, c.offered);
            EXPECT_EQ(h.offers[0].length, 5000);
            EXPECT_EQ(h.offers[0].md5, "abc");
        }
        EXPECT_EQ(h.ui->messages, c.message.empty() ? std::vector<std::string>{}
                                                    : std::vector<std::string>{c.message});
        EXPECT_EQ(fs::exists(h.Log()), c.log);
        if (c.log) {
            const std::string log = updatetest::ReadFile(h.Log());
            EXPECT_NE(log.find("* "), std::string::npos);
            EXPECT_EQ(log.find('\r'), std::string::npos);
            EXPECT_EQ(log.find("servers-secret"), std::string::npos);  // cookies are blanked
        }
    }
}

TEST_F(UpdateNetworkTest, UntrustedCertificateAndNoNetwork) {
    server->WriteFile("newer.xml", Feed(Item("16")));
    {
        Trust(server->OtherCaFile());
        Harness h;
        h.engine->Init(server->Url("/files/newer.xml"), "Quorvane");
        h.engine->SearchUpdate(true);
        ASSERT_TRUE(h.RunUntil([&] { return !h.engine->CURLForSearchUpdate; }));
        EXPECT_TRUE(h.offers.empty());
        EXPECT_EQ(h.ui->messages, std::vector<std::string>{kFailedToFind});
        EXPECT_NE(updatetest::ReadFile(h.Log()).find("certificate"), std::string::npos);
    }
    {
        // No network: the host does not resolve; nothing is started.
        Trust(server->CaFile());
        server->ClearLog();
        Harness h;
        h.resolver->resolves = false;
        h.engine->Init(server->Url("/files/newer.xml"), "Quorvane");
        h.engine->SearchUpdate(true);
        EXPECT_FALSE(h.engine->CURLForSearchUpdate);
        EXPECT_EQ(h.ui->messages, std::vector<std::string>{"No Internet connection available."});
        EXPECT_TRUE(server->Log().empty());
    }
}

TEST_F(UpdateNetworkTest, InstallerDownloadOutcomes) {
    const std::string bytes = LocalHttpsServer::Pattern(5000);
    const std::string md5 = Md5Hex(bytes);
    const std::string closed = "https://127.0.0.1:" + std::to_string(LocalHttpsServer::ClosedPort()) + "/i.exe";
    const std::string networkError = "Download failed with a network error.\n\nResult: ";
    struct Case {
        const char* name;
        std::string url;
        int64_t length;
        std::string md5;
        std::string message;  // empty: verified and written
        bool connects;        // a connection reached the server
        bool log;
        long stall = 30;
    };
    const Case cases[] = {
        {"verified", server->Url("/bytes/5000"), 5000, md5, "", true, false},
        {"upper-case digest", server->Url("/bytes/5000"), 5000, qv::text::ToUpper(md5), "", true, false},
        {"3 redirects", server->Url("/r/3/bytes/5000"), 5000, md5, "", true, false},
        {"shorter than announced", server->Url("/bytes/5000"), 5001, md5,
         "Failed to download file. We got less bytes than we should.", true, false},
        {"longer than announced", server->Url("/bytes/5000"), 4000, md5,
         "Failed to download file. We got less bytes than we should.", true, true},
        {"wrong digest", server->Url("/bytes/5000"), 5000, Md5Hex("other"),
         "Failed to download file. The file does not match the checksum.", true, false},
        {"no digest", server->Url("/bytes/5000"), 5000, "",
         "Failed to download file. The file does not match the checksum.", false, false},
        {"no length", server->Url("/bytes/5000"), 0, md5,
         "Failed to download file. We got less bytes than we should.", false, false},
        {"http address", "http://127.0.0.1:" + std::to_string(server->Port()) + "/bytes/5000", 5000, md5,
         "Download refused: the address is not an https address.", false, false},
        {"redirect to http", server->Url("/to-http/bytes/5000"), 5000, md5,
         networkError + "1 Response: 302\nRedirected to an address that is not https.", true, true},
        {"4 redirects", server->Url("/r/4/bytes/5000"), 5000, md5, networkError + "47 Response: 302\n", true, true},
        {"404", server->Url("/status/404"), 5000, md5, networkError + "0 Response: 404\nFile not found on server.",
         true, true},
        {"500", server->Url("/status/500"), 5000, md5, networkError + "0 Response: 500\nInternal Server Error.",
         true, true},
        {"closed port", closed, 5000, md5, networkError + "7 Response: 0\nFailed to connect to server.", false,
         true},
        {"stalled server", server->Url("/stall/0"), 1000, md5, networkError + "28 Response: 200\n", true, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Trust(server->CaFile(), c.stall);
        server->ClearLog();
        Harness h;
        h.engine->SetLastUpdateVersion("15.1.0");
        Recorder window;
        const fs::path folder = h.dir.path() / "updates";
        auto download = std::make_shared<InstallerDownload>(*h.engine, c.url, c.length, c.md5, folder);
        download->SetListener(&window);
        download->Start(ProxySocket{});
        ASSERT_TRUE(h.RunUntil([&] { return download->Finished(); }));
        if (c.message.empty()) {
            EXPECT_TRUE(h.ui->messages.empty());
            ASSERT_EQ(window.ready.size(), 1u);
            EXPECT_EQ(window.ready[0], folder / "install.exe");
            EXPECT_EQ(updatetest::ReadFile(window.ready[0]), bytes);
            EXPECT_FALSE(window.progress.empty());
        } else {
            EXPECT_EQ(h.ui->messages, std::vector<std::string>{c.message});
            EXPECT_TRUE(window.ready.empty());
            EXPECT_FALSE(fs::exists(folder / "install.exe"));
        }
        EXPECT_EQ(!server->Log().empty(), c.connects);
        EXPECT_EQ(fs::exists(h.Log()), c.log);
        // A network failure forgets the offered version; a refused or bad file keeps it.
        const bool network = c.message.rfind("Download failed", 0) == 0 || c.message.rfind("Download refused", 0) == 0;
        EXPECT_EQ(h.engine->LastUpdateVersion(), network ? "" : "15.1.0");
    }
}

TEST_F(UpdateNetworkTest, UntrustedInstallerServer) {
    Trust(server->OtherCaFile());
    Harness h;
    Recorder window;
    auto download = std::make_shared<InstallerDownload>(*h.engine, server->Url("/bytes/10"), 10,
                                                        Md5Hex(LocalHttpsServer::Pattern(10)), h.dir.path() / "u");
    download->SetListener(&window);
    download->Start(ProxySocket{});
    ASSERT_TRUE(h.RunUntil([&] { return download->Finished(); }));
    EXPECT_EQ(download->Result(), qv::net::kResultPeerFailedVerification);
    ASSERT_EQ(h.ui->messages.size(), 1u);
    EXPECT_EQ(h.ui->messages[0], "Download failed with a network error.\n\nResult: 60 Response: 0\n");
    EXPECT_TRUE(window.ready.empty());
}

TEST_F(UpdateNetworkTest, ClosingTheWindowCancelsTheDownload) {
    // About two seconds of installer; the window closes once bytes arrive.
    const int64_t total = 400000;
    Harness h;
    Recorder window;
    const fs::path folder = h.dir.path() / "updates";
    auto download = std::make_shared<InstallerDownload>(*h.engine, server->Url("/slow/400000/4000/20"), total,
                                                        Md5Hex(LocalHttpsServer::Pattern(total)), folder);
    download->SetListener(&window);
    download->Start(ProxySocket{});
    ASSERT_TRUE(h.RunUntil([&] { return !window.progress.empty() && window.progress.back() > 0; }));
    const auto closedAt = std::chrono::steady_clock::now();
    download->Cancel();
    download->Detach();
    std::weak_ptr<InstallerDownload> weak = download;
    download.reset();  // the window held it; the transfer keeps it until it ends
    ASSERT_FALSE(weak.expired());
    ASSERT_TRUE(h.RunUntil([&] { return weak.expired() || weak.lock()->Finished(); }, 5000));
    EXPECT_LT(std::chrono::steady_clock::now() - closedAt, std::chrono::seconds(2));
    EXPECT_EQ(h.driver.RunningCount(), 0u);
    if (auto d = weak.lock()) {
        EXPECT_EQ(d->Result(), qv::net::kResultAbortedByCallback);
    }
    EXPECT_TRUE(h.ui->messages.empty());
    EXPECT_TRUE(window.ready.empty());
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_TRUE(fs::exists(h.Log()));
}

TEST_F(UpdateNetworkTest, DetachedListenerAbortsAtTheNextProgress) {
    // A detached listener (closed window) makes the next progress report abort.
    Harness h;
    const int64_t total = 400000;
    auto download = std::make_shared<InstallerDownload>(*h.engine, server->Url("/slow/400000/4000/20"), total,
                                                        Md5Hex(LocalHttpsServer::Pattern(total)), h.dir.path() / "u");
    Recorder window;
    download->SetListener(&window);
    download->Start(ProxySocket{});
    ASSERT_TRUE(h.RunUntil([&] { return !window.progress.empty(); }));
    download->Detach();
    ASSERT_TRUE(h.RunUntil([&] { return download->Finished(); }, 5000));
    EXPECT_EQ(download->Result(), qv::net::kResultAbortedByCallback);
    EXPECT_TRUE(h.ui->messages.empty());
}

TEST_F(UpdateNetworkTest, InstallerThatCannotBeWrittenLeavesNothing) {
    Harness h;
    h.engine->SetLastUpdateVersion("15.1.0");
    std::ofstream(h.dir.path() / "plain") << "a file where the folder should be";
    Recorder window;
    auto download = std::make_shared<InstallerDownload>(*h.engine, server->Url("/bytes/100"), 100,
                                                        Md5Hex(LocalHttpsServer::Pattern(100)),
                                                        h.dir.path() / "plain" / "updates");
    download->SetListener(&window);
    download->Start(ProxySocket{});
    ASSERT_TRUE(h.RunUntil([&] { return download->Finished(); }));
    EXPECT_EQ(h.ui->messages,
              std::vector<std::string>{"Failed to write the updater to disc. No update was installed. "});
    EXPECT_EQ(h.engine->LastUpdateVersion(), "");
    EXPECT_TRUE(window.ready.empty());
    EXPECT_EQ(updatetest::ReadFile(h.dir.path() / "plain"), "a file where the folder should be");
}
