// The feed check and the installer download against a local HTTPS server
// started by the test (loopback only, a certificate made for the run).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdlib>
#include <map>

#include "../support/LocalHttpsServer.h"
#include "UpdateTestSupport.h"
#include "text/Text.h"
#include "update/InstallerDownload.h"

namespace {
namespace update_network_test {

using namespace qv::update;
using testsupport::LocalHttpsServer;
using updatetest::Feed;
using updatetest::Harness;
using updatetest::Item;

namespace fs = std::filesystem;

namespace {

// The same words serve a transfer that fails in a manual check and a feed that arrives but cannot
// be parsed, even in an automatic one.
const std::string kFailedToFind = "An error occurred in retrieving update information. Please try again later.";
const std::string kCurrent = "You have the current version of Quorvane.";

// One server runs for the whole suite, while the network settings are set anew for each test.
// Files written to the server and its log outlast a test: newer.xml has different contents in
// different tests, so each writes its own before use, and a test that judges the log clears it
// first.
class UpdateNetworkTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server = new LocalHttpsServer(); }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    void SetUp() override { Trust(server->CaFile()); }
    // Both overrides are set through free functions and would reach into the next test, for
    // example a one-second stall limit or the wrong CA file.
    void TearDown() override {
        qv::net::SetSettingsForTesting(std::nullopt);
        SetFeedAddressForTesting(std::nullopt);
    }
    // Replaces the whole settings object, so a later call drops what SetUp chose, and the fields
    // not named here return to their defaults.
    static void Trust(const std::string& caFile, long stallSeconds = 30) {
        qv::net::TransferSettings s;
        s.caFile = caFile;
        s.stallSeconds = stallSeconds;
        qv::net::SetSettingsForTesting(s);
    }
    static LocalHttpsServer* server;
};
LocalHttpsServer* UpdateNetworkTest::server = nullptr;

// Sets environment variables for one scope and puts every one of `names` back after.
class ScopedEnvironment {
public:
    // All names are saved and unset before any value is set. A proxy variable of the machine
    // therefore cannot join the ones a case asks for. Each key of `values` must also be among
    // `names`, or it would stay set after the scope.
    ScopedEnvironment(std::initializer_list<const char*> names, const std::map<std::string, std::string>& values) {
        for (const char* name : names) {
            const char* v = std::getenv(name);
            // The value is copied into a string before unsetenv, since the pointer from getenv
            // need not stay valid after it.
            saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
            ::unsetenv(name);
        }
        for (const auto& [name, value] : values) ::setenv(name.c_str(), value.c_str(), 1);
    }
    // A variable that was set but empty comes back empty; one that was not set is removed again.
    // The optional keeps the two apart.
    ~ScopedEnvironment() {
        for (const auto& [name, value] : saved_) {
            if (value) ::setenv(name.c_str(), value->c_str(), 1);
            else ::unsetenv(name.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// http_proxy has no bearing on an https address, but a case sets it, so it must be listed here to
// be cleared and restored.
const std::initializer_list<const char*> kProxyVariables = {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                                                             "no_proxy",    "NO_PROXY",    "http_proxy"};

// Counts the entries directly in the folder, subfolders included. The error_code overloads do not
// throw: a folder that is missing or cannot be read gives 0.
size_t FilesIn(const fs::path& folder) {
    std::error_code ec;
    size_t n = 0;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) ++n;
    return n;
}

// Stands in for the download window and keeps each report in order. The download is given its
// address, so a Recorder must live until the download has finished or been detached.
struct Recorder : InstallerDownloadListener {
    void DownloadProgress(double percent) override { progress.push_back(percent); }
    void InstallerReady(const fs::path& file) override { ready.push_back(file); }
    std::vector<double> progress;
    std::vector<fs::path> ready;
};

}  // namespace

TEST_F(UpdateNetworkTest, FeedCheckOutcomes) {
    // 15.0.3 counts as current in this test, so the first item, 15.0.1, is no update. The offer
    // has to come from the second item, with that item's length and digest.
    server->WriteFile("newer.xml", Feed(Item("15.0.1") + Item("15.1.0", "https://h/i.exe", "5000", "abc")));
    server->WriteFile("older.xml", Feed(Item("14.9")));
    server->WriteFile("equal.xml", Feed(Item("15.0.3")));
    // The enclosure is never closed. Its version, 16, would be newer than the current one, so
    // using the damaged feed would show up as an offer.
    server->WriteFile("malformed.xml", "<rss><channel><item><enclosure sparkle:version=\"16\"></channel>");
    // The padding alone fills the permitted size, which puts the item beyond it. If the limit were
    // not kept, version 16 would be offered.
    server->WriteFile("huge.xml", Feed(std::string(kMaxFeedBytes, ' ') + Item("16")));
    // An empty `offered` means no offer and an empty `message` means the user is told nothing.
    struct Case {
        const char* name;
        std::string url;
        bool manual;
        std::string offered;
        std::string message;
        bool log;  // "Updater.log" written
    };
    const std::string closed = "https://127.0.0.1:" + std::to_string(LocalHttpsServer::ClosedPort()) + "/feed";
    // The log follows the transfer, not the message: an automatic 404 is silent yet logged, while
    // a malformed feed is reported without a log because its transfer succeeded. Three redirects
    // are followed and the fourth fails the check. A redirect to http fails at once, though the
    // file behind it is a good feed.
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
        // A new harness for each case, so that the offers, messages and log counted below belong
        // to this case alone.
        Harness h;
        h.engine->Init(c.url, "Quorvane");
        h.engine->SearchUpdate(c.manual);
        // Checked before the loop runs: the lookup is asked for within SearchUpdate, once, with
        // the bare host and neither port nor path.
        EXPECT_EQ(h.resolver->hosts, std::vector<std::string>{"127.0.0.1"});
        // The engine's handle becomes null when the check is over, whatever its outcome, so this
        // wait serves successes and failures alike.
        ASSERT_TRUE(h.RunUntil([&] { return !h.engine->CURLForSearchUpdate; }));
        // An assertion rather than an expectation, because offers[0] is read next.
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
            const std::string log = qvtest::ReadFileText(h.Log());
            // libcurl marks its own notes with "* ", so finding one shows that the log holds the
            // transfer's trace. Header lines arrive ending in CR LF, and the log must keep no CR.
            EXPECT_NE(log.find("* "), std::string::npos);
            EXPECT_EQ(log.find('\r'), std::string::npos);
            EXPECT_EQ(log.find("servers-secret"), std::string::npos);  // cookies are blanked
        }
    }
}

TEST_F(UpdateNetworkTest, UntrustedCertificateAndNoNetwork) {
    server->WriteFile("newer.xml", Feed(Item("16")));
    {
        // Replaces the CA file from SetUp with one that did not sign the server's certificate. The
        // feed itself offers a newer version, so only the failed verification can explain the
        // missing offer.
        Trust(server->OtherCaFile());
        Harness h;
        h.engine->Init(server->Url("/files/newer.xml"), "Quorvane");
        h.engine->SearchUpdate(true);
        ASSERT_TRUE(h.RunUntil([&] { return !h.engine->CURLForSearchUpdate; }));
        EXPECT_TRUE(h.offers.empty());
        EXPECT_EQ(h.ui->messages, std::vector<std::string>{kFailedToFind});
        EXPECT_NE(qvtest::ReadFileText(h.Log()).find("certificate"), std::string::npos);
    }
    {
        // No network: the host does not resolve; nothing is started.
        Trust(server->CaFile());
        // Earlier tests have left requests in the shared log. Without this, an empty log below
        // could not show that no request was made.
        server->ClearLog();
        Harness h;
        h.resolver->resolves = false;
        h.engine->Init(server->Url("/files/newer.xml"), "Quorvane");
        h.engine->SearchUpdate(true);
        // No RunUntil comes first: the check must have ended inside SearchUpdate, before a
        // transfer exists.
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
        // The size announced for the installer. A length of 0 or an empty digest is refused before
        // connecting, with the same message as a mismatch found after the transfer.
        int64_t length;
        std::string md5;
        std::string message;  // empty: verified and written
        bool connects;        // a connection reached the server
        bool log;
        long stall = 30;
    };
    // With 5001 announced, all 5000 bytes arrive and only the final count fails, so there is no
    // log. With 4000 announced, the transfer itself is broken off and logged. The numbers after
    // "Result:" are libcurl's codes: 1 unsupported protocol, 7 no connection, 28 timeout, 47 too
    // many redirects. For 404 and 500 the result is 0, as the transfer worked and only the HTTP
    // status tells of the failure.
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
        // Set for each case, so the one-second stall limit of the last one applies to it alone.
        Trust(server->CaFile(), c.stall);
        server->ClearLog();
        Harness h;
        // Gives the engine a version to lose; the last check of the loop tells whether it was
        // kept.
        h.engine->SetLastUpdateVersion("15.1.0");
        Recorder window;
        const fs::path folder = h.dir.path() / "updates";
        auto download = std::make_shared<InstallerDownload>(*h.engine, c.url, c.length, c.md5, folder);
        download->SetListener(&window);
        download->Start(ProxySocket{});
        // Finished() must also become true for a download refused before any connection, or the
        // refused cases would fail here.
        ASSERT_TRUE(h.RunUntil([&] { return download->Finished(); }));
        if (c.message.empty()) {
            EXPECT_TRUE(h.ui->messages.empty());
            ASSERT_EQ(window.ready.size(), 1u);
            EXPECT_EQ(window.ready[0], folder / "install.exe");
            EXPECT_EQ(qvtest::ReadFileText(window.ready[0]), bytes);
            ASSERT_FALSE(window.progress.empty());
            // The comparison is exact: the last report has to be 100, not a rounded value near it.
            EXPECT_EQ(window.progress.back(), 100.0) << "the bar stops short of the end";
        } else {
            EXPECT_EQ(h.ui->messages, std::vector<std::string>{c.message});
            EXPECT_TRUE(window.ready.empty());
            // Nothing is left: no installer, no temporary, no folder made for them.
            EXPECT_FALSE(fs::exists(folder));
        }
        EXPECT_EQ(!server->Log().empty(), c.connects);
        EXPECT_EQ(fs::exists(h.Log()), c.log);
        // A network failure forgets the offered version; a refused or bad file keeps it.
        const bool network = c.message.rfind("Download failed", 0) == 0 || c.message.rfind("Download refused", 0) == 0;
        // rfind with position 0 is a test for a prefix. "Wrong digest" begins with "Failed to
        // download", so 15.1.0 stays; "404" begins with "Download failed", so the version is
        // emptied. "Longer than announced" keeps it too, although its transfer was broken off.
        EXPECT_EQ(h.engine->LastUpdateVersion(), network ? "" : "15.1.0");
    }
}

TEST_F(UpdateNetworkTest, UntrustedInstallerServer) {
    Trust(server->OtherCaFile());
    Harness h;
    Recorder window;
    // Length and digest both fit the ten bytes served, which leaves the certificate as the only
    // reason to fail.
    auto download = std::make_shared<InstallerDownload>(*h.engine, server->Url("/bytes/10"), 10,
                                                        Md5Hex(LocalHttpsServer::Pattern(10)), h.dir.path() / "u");
    download->SetListener(&window);
    download->Start(ProxySocket{});
    ASSERT_TRUE(h.RunUntil([&] { return download->Finished(); }));
    EXPECT_EQ(download->Result(), qv::net::kResultPeerFailedVerification);
    ASSERT_EQ(h.ui->messages.size(), 1u);
    // 60 is libcurl's code for a peer that fails verification. The response is 0 because the
    // handshake ends before any HTTP reply, and no explaining line follows.
    EXPECT_EQ(h.ui->messages[0], "Download failed with a network error.\n\nResult: 60 Response: 0\n");
    EXPECT_TRUE(window.ready.empty());
}

TEST_F(UpdateNetworkTest, ClosingTheWindowCancelsTheDownload) {
    // About two seconds of installer; the window closes once bytes arrive.
    const int64_t total = 400000;
    Harness h;
    Recorder window;
    const fs::path folder = h.dir.path() / "updates";
    // The address asks for 400000 bytes in pieces of 4000 with 20 ms between them: 100 pieces, or
    // about two seconds.
    auto download = std::make_shared<InstallerDownload>(*h.engine, server->Url("/slow/400000/4000/20"), total,
                                                        Md5Hex(LocalHttpsServer::Pattern(total)), folder);
    download->SetListener(&window);
    download->Start(ProxySocket{});
    // A report of 0 percent may come before any data, so waiting for more than 0 makes sure that
    // bytes have arrived.
    ASSERT_TRUE(h.RunUntil([&] { return !window.progress.empty() && window.progress.back() > 0; }));
    const auto closedAt = std::chrono::steady_clock::now();
    download->Cancel();
    download->Detach();
    std::weak_ptr<InstallerDownload> weak = download;
    download.reset();  // the window held it; the transfer keeps it until it ends
    // The test has given up its own reference, so a live object here proves that the running
    // transfer holds another.
    ASSERT_FALSE(weak.expired());
    // expired() is asked first, so lock() is used only while the object still exists.
    ASSERT_TRUE(h.RunUntil([&] { return weak.expired() || weak.lock()->Finished(); }, 5000));
    EXPECT_LT(std::chrono::steady_clock::now() - closedAt, std::chrono::seconds(2));
    EXPECT_EQ(h.driver.RunningCount(), 0u);
    // The object may already be gone with its transfer; its result can be checked only if it is
    // not.
    if (auto d = weak.lock()) {
        EXPECT_EQ(d->Result(), qv::net::kResultAbortedByCallback);
    }
    EXPECT_TRUE(h.ui->messages.empty());
    EXPECT_TRUE(window.ready.empty());
    EXPECT_FALSE(fs::exists(folder));
    // A cancelled transfer still leaves its log, although the user sees no message.
    EXPECT_TRUE(fs::exists(h.Log()));
}

// Unlike the test before, Cancel is not called: detaching alone has to end the transfer with the
// same result.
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
    // The temporary stream closes at the end of the statement, so the file is on disk before the
    // download tries to make a folder beneath it. A plain file cannot hold one, which makes the
    // write fail.
    std::ofstream(h.dir.path() / "plain") << "a file where the folder should be";
    Recorder window;
    auto download = std::make_shared<InstallerDownload>(*h.engine, server->Url("/bytes/100"), 100,
                                                        Md5Hex(LocalHttpsServer::Pattern(100)),
                                                        h.dir.path() / "plain" / "updates");
    download->SetListener(&window);
    download->Start(ProxySocket{});
    ASSERT_TRUE(h.RunUntil([&] { return download->Finished(); }));
    // The space at the end belongs to the message.
    EXPECT_EQ(h.ui->messages,
              std::vector<std::string>{"Failed to write the updater to disc. No update was installed. "});
    // A failed write forgets the offered version, as a network failure does and a wrong digest
    // does not.
    EXPECT_EQ(h.engine->LastUpdateVersion(), "");
    EXPECT_TRUE(window.ready.empty());
    EXPECT_EQ(qvtest::ReadFileText(h.dir.path() / "plain"), "a file where the folder should be");
}

TEST_F(UpdateNetworkTest, TheLogNamesAddressesWithoutTheirQueries) {
    // Two redirects that keep the query, then a 404: the log holds the
    // request lines, the Location headers and libcurl's redirect notes.
    ScopedEnvironment env(kProxyVariables, {});
    // Made after the proxy variables are cleared, so the requests go straight to the server
    // whatever the machine has set.
    Harness h;
    // The chain is /r/2/status/404, then /r/1/status/404, then /status/404, each with the query,
    // so the secret has three requests in which to reach the log.
    h.engine->Init(server->Url("/r/2/status/404?token=feed-secret"), "Quorvane");
    h.engine->SearchUpdate(true);
    ASSERT_TRUE(h.RunUntil([&] { return !h.engine->CURLForSearchUpdate; }));
    EXPECT_EQ(h.ui->messages, std::vector<std::string>{kFailedToFind});
    const std::string log = qvtest::ReadFileText(h.Log());
    EXPECT_EQ(log.find("feed-secret"), std::string::npos) << log;
    // The lines themselves must be present: a log that lacked them would pass the search for the
    // secret without showing that anything was redacted.
    EXPECT_NE(log.find("> GET /r/2/status/404?[redacted] HTTP/"), std::string::npos) << log;
    EXPECT_NE(log.find("< Location: /r/1/status/404?[redacted]"), std::string::npos) << log;
    EXPECT_NE(log.find("/status/404?[redacted]'"), std::string::npos) << log;  // the redirect note

    // The installer's log alike.
    Recorder window;
    // The digest never gets compared, since the server answers 500, but it must not be empty or
    // the download would be refused before connecting.
    auto download = std::make_shared<InstallerDownload>(*h.engine, server->Url("/r/1/status/500?sig=installer-secret"),
                                                        10, Md5Hex("x"), h.dir.path() / "updates");
    download->SetListener(&window);
    download->Start(ProxySocket{});
    ASSERT_TRUE(h.RunUntil([&] { return download->Finished(); }));
    const std::string installerLog = qvtest::ReadFileText(h.Log());
    EXPECT_EQ(installerLog.find("installer-secret"), std::string::npos) << installerLog;
    // The feed check asked only for /status/404 addresses, so this line can come only from the
    // installer's transfer, after its redirect.
    EXPECT_NE(installerLog.find("> GET /status/500?[redacted] HTTP/"), std::string::npos) << installerLog;
}

TEST_F(UpdateNetworkTest, BehindAProxyTheTransferFindsTheServer) {
    // The feed's host does not resolve here (the stand-in resolver says so);
    // only the proxy reaches the server.
    server->WriteFile("newer.xml", Feed(Item("15.1.0", "https://h/i.exe", "5000", "abc")));
    const std::string proxy = "http://127.0.0.1:" + std::to_string(server->ProxyPort());
    const std::string closedProxy = "http://127.0.0.1:" + std::to_string(LocalHttpsServer::ClosedPort());
    const std::string noNet = "No Internet connection available.";
    struct Case {
        const char* name;
        std::map<std::string, std::string> env;
        std::string offered;  // empty: none
        std::string message;
        bool lookedUp;
    };
    const Case cases[] = {
        {"https_proxy", {{"https_proxy", proxy}}, "15.1.0", "", false},
        {"HTTPS_PROXY", {{"HTTPS_PROXY", proxy}}, "15.1.0", "", false},
        {"all_proxy", {{"all_proxy", proxy}}, "15.1.0", "", false},
        {"ALL_PROXY", {{"ALL_PROXY", proxy}}, "15.1.0", "", false},
        {"a proxy that is not there", {{"https_proxy", closedProxy}}, "", kFailedToFind, false},
        {"no_proxy names the host", {{"https_proxy", proxy}, {"no_proxy", "localhost, 127.0.0.0/8"}}, "", noNet, true},
        {"only http_proxy", {{"http_proxy", proxy}}, "", noNet, true},
        {"no proxy", {}, "", noNet, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the harness, so the variables stay in place until the engine is gone.
        ScopedEnvironment env(kProxyVariables, c.env);
        server->ClearLog();
        Harness h;
        h.resolver->resolves = false;
        h.engine->Init(server->Url("/files/newer.xml"), "Quorvane");
        h.engine->SearchUpdate(true);
        EXPECT_EQ(!h.resolver->hosts.empty(), c.lookedUp);
        // Already true for the cases that stopped at the lookup.
        ASSERT_TRUE(h.RunUntil([&] { return !h.engine->CURLForSearchUpdate; }));
        ASSERT_EQ(h.offers.size(), c.offered.empty() ? 0u : 1u);
        if (!c.offered.empty()) {
            EXPECT_EQ(h.offers[0].version, c.offered);
        }
        EXPECT_EQ(h.ui->messages, c.message.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.message});
        const std::vector<std::string> log = server->Log();
        // An https transfer asks a proxy for a tunnel with CONNECT, so that must be the first
        // thing logged if the proxy was used.
        const bool proxied = !log.empty() && log[0].rfind("PROXY CONNECT ", 0) == 0;
        EXPECT_EQ(proxied, !c.offered.empty());
    }
}

TEST_F(UpdateNetworkTest, TheInstallerIsWrittenToAPrivateFileAsItArrives) {
    const int64_t total = 400000;
    Harness h;
    Recorder window;
    const fs::path folder = h.dir.path() / "updates";
    // Twenty pieces of 20000 bytes, 20 ms apart, leave time to look at the file while it is still
    // growing.
    auto download = std::make_shared<InstallerDownload>(*h.engine, server->Url("/slow/400000/20000/20"), total,
                                                        Md5Hex(LocalHttpsServer::Pattern(total)), folder);
    download->SetListener(&window);
    ASSERT_TRUE(download->Start(ProxySocket{}));
    const fs::path temp = download->File().TemporaryPath();
    ASSERT_FALSE(temp.empty());
    // Finished() is in the condition so that an early failure ends the wait at once and is caught
    // by the next line.
    ASSERT_TRUE(h.RunUntil([&] { return download->Finished() || download->File().Size() > 0; }));
    ASSERT_FALSE(download->Finished());
    // Part-way: the bytes so far are on disk, in a file of this user alone,
    // and the transfer keeps none of them.
    struct stat st {};
    ASSERT_EQ(::stat(temp.c_str(), &st), 0);
    // The mask leaves the permission bits; 0600 lets the owner read and write and gives nothing to
    // group or others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The size on disk equals the download's own count, so no received bytes are waiting in a
    // buffer of the process.
    EXPECT_EQ(int64_t(st.st_size), download->File().Size());
    EXPECT_LT(st.st_size, total);
    ASSERT_NE(download->CURLForDownload(), nullptr);
    EXPECT_TRUE(download->CURLForDownload()->Body().empty());
    EXPECT_FALSE(fs::exists(folder / "install.exe"));
    ASSERT_TRUE(h.RunUntil([&] { return download->Finished(); }));
    ASSERT_EQ(window.ready, std::vector<fs::path>{folder / "install.exe"});
    EXPECT_EQ(qvtest::ReadFileText(folder / "install.exe"), LocalHttpsServer::Pattern(total));
    EXPECT_FALSE(fs::exists(temp));
    // Together with the check above: the installer is the only entry left in the folder.
    EXPECT_EQ(FilesIn(folder), 1u);
}

TEST_F(UpdateNetworkTest, AnInstallerTheDiskCannotHoldLeavesNoFile) {
    // Files of this process may not grow past 100 KB for the test: the
    // installer's writes fail part-way, as on a full disk.
    Harness h;
    h.engine->SetLastUpdateVersion("15.1.0");
    Recorder window;
    const fs::path folder = h.dir.path() / "updates";
    const int64_t total = 400000;
    auto download = std::make_shared<InstallerDownload>(*h.engine, server->Url("/bytes/400000"), total,
                                                        Md5Hex(LocalHttpsServer::Pattern(total)), folder);
    download->SetListener(&window);
    rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // The default action of SIGXFSZ ends the process. With the signal ignored, a write past the
    // limit fails with an error that the download can handle.
    auto* oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
    // again afterwards.
    small.rlim_cur = 100000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    download->Start(ProxySocket{});
    // Kept in a variable rather than asserted here: a failed assertion would leave the test with
    // the limit and the signal handler still changed.
    const bool finished = h.RunUntil([&] { return download->Finished(); });
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, oldHandler);
    ASSERT_TRUE(finished);
    // libcurl reports a write error when the receiver does not take all the bytes it is handed, so
    // the failure shows while the transfer is running.
    EXPECT_EQ(download->Result(), qv::net::kResultWriteError);
    EXPECT_EQ(h.ui->messages,
              std::vector<std::string>{"Failed to write the updater to disc. No update was installed. "});
    EXPECT_EQ(h.engine->LastUpdateVersion(), "");
    EXPECT_TRUE(window.ready.empty());
    // The folder made for the download goes as well, along with the part already written.
    EXPECT_FALSE(fs::exists(folder));
}

}  // namespace update_network_test
}  // namespace
