// The update checker without a network: version comparison, feed reading,
// stored values, the checker's paths, and the pieces of the download road
// that need no server (addresses, proxy, log text, checks, installer file).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "UpdateTestSupport.h"
#include "app/App.h"
#include "text/Text.h"
#include "update/UpdateSupport.h"

namespace {
namespace updater_core_test {

using namespace qv::update;
using updatetest::Feed;
using updatetest::Harness;
using updatetest::Item;
using updatetest::TempDir;

namespace fs = std::filesystem;

using qv::app::App;
using qv::app::HeadlessUi;

TEST(VersionIsNewer, RunsCompareByValue) {
    struct Case {
        const char* current;
        const char* candidate;
        bool newer;
    };
    const std::string big = "1234567890123456789012345";  // 25 digits: beyond any 64-bit number
    const Case cases[] = {
        {"15.0.3", "15.0.4", true},      {"15.0.3", "15.1", true},        {"15.0.3", "16", true},
        {"15.0.3", "15.0.2", false},     {"15.0.3", "9.9.9", false},      {"15.0.10", "15.0.9", false},
        {"15.0.3", "15.0.3", false},     {"15.0.3", "15.0.3.0", true},    {"15.0.3.0", "15.0.3", false},
        {"15.0.3", "15.0.3b2", true},    {"15.0.3", "rel-15-0-3", false}, {"15.0.3", "15.00.03", false},
        {"", "1", true},                 {"1", "", false},                {"", "", false},
        {"007", "8", true},              {"0.0.1", "000.0000.0001", false},
        // Long runs: no overflow, leading zeros do not count, length then digits decide.
        {"15.0.3", "15.0.1234567890123456789012345", true},
        {"15.0.1234567890123456789012345", "15.0.1234567890123456789012346", true},
        {"15.0.1234567890123456789012346", "15.0.1234567890123456789012345", false},
        {"15.0.1234567890123456789012345", "15.0.0001234567890123456789012345", false},
        {"15.0.99999999999999999999", "15.0.100000000000000000000", true},
        {"18446744073709551616", "18446744073709551615", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UpdaterEngine::VersionIsNewer(c.current, c.candidate), c.newer)
            << c.current << " vs " << c.candidate;
    }
    EXPECT_EQ(big.size(), 25u);
}

TEST(FeedReading, ItemsFlagsOffersAndMessages) {
    struct Case {
        const char* name;
        std::string feed;
        bool manual;
        std::string offered;  // version offered, empty: none
        bool current, newer, older;
        std::string message;  // message box, empty: none
    };
    const std::string current = "You have the current version of Quorvane.";
    const std::string failed = "An error occurred in retrieving update information. Please try again later.";
    const Case cases[] = {
        {"current, manual", Feed(Item("15.0.3")), true, "", true, false, false, current},
        {"current, automatic", Feed(Item("15.0.3")), false, "", true, false, false, ""},
        {"same numbers, other text", Feed(Item("15.00.03")), true, "", false, false, true, current},
        {"older then newer", Feed(Item("15.0.1") + Item("15.0.4")), true, "15.0.4", false, true, true, ""},
        {"first newer wins", Feed(Item("15.0.4") + Item("15.1")), true, "15.0.4", false, true, false, ""},
        {"current then older", Feed(Item("15.0.3") + Item("14")), true, "", true, false, true, current},
        {"no enclosure", Feed("<item><title>t</title></item>"), true, "", false, false, false, failed},
        {"no enclosure, automatic", Feed("<item/>"), false, "", false, false, false, ""},
        {"no version at all counts as older", Feed("<item><enclosure urlWin64=\"u\"/></item>"), true, "", false,
         false, true, current},
        {"root other than rss", "<feed><channel>" + Item("16") + "</channel></feed>", true, "", false, false, false,
         failed},
        {"second channel", "<rss><channel/><channel>" + Item("16") + "</channel></rss>", false, "16", false, true,
         false, ""},
        {"only the first enclosure counts",
         Feed("<item><enclosure urlWin64=\"u\"/><enclosure sparkle:shortVersionString=\"16\"/></item>"), true, "",
         false, false, true, current},
        {"not xml, manual", "<html><body>Not found", true, "", false, false, false, failed},
        {"not xml, automatic", "Service Unavailable", false, "", false, false, false, failed},
        {"empty body", "", false, "", false, false, false, failed},
        {"prefixed element names", "<x:rss xmlns:x=\"urn:x\"><x:channel>" + Item("15.1") + "</x:channel></x:rss>",
         false, "15.1", false, true, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.engine->Manually = c.manual;
        h.engine->GotXML(c.feed);
        EXPECT_EQ(h.engine->FoundCurrentVersion, c.current);
        EXPECT_EQ(h.engine->FoundNewerVersion, c.newer);
        EXPECT_EQ(h.engine->FoundOlderVersion, c.older);
        ASSERT_EQ(h.offers.size(), c.offered.empty() ? 0u : 1u);
        if (!c.offered.empty()) {
            EXPECT_EQ(h.offers[0].version, c.offered);
            EXPECT_EQ(h.engine->LastUpdateVersion(), c.offered);  // stored before the window opens
        }
        if (c.message.empty()) {
            EXPECT_TRUE(h.ui->messages.empty());
        } else {
            ASSERT_EQ(h.ui->messages.size(), 1u);
            EXPECT_EQ(h.ui->messages[0], c.message);
        }
    }
}

TEST(FeedReading, EnclosureValuesPassedToTheWindow) {
    struct Case {
        const char* attributes;
        const char* version;
        int64_t length;
    };
    const Case cases[] = {
        {R"(sparkle:shortVersionString="" sparkle:version="15.0.4" lengthWin64="1048576")", "15.0.4", 1048576},
        {R"(sparkle:version="16" lengthWin64="12.9")", "16", 12},
        {R"(sparkle:version="16")", "16", 0},
        {R"(sparkle:version="16" lengthWin64="abc")", "16", 0},
        {R"(sparkle:version="16" lengthWin64=" 42 bytes")", "16", 42},
        {R"(sparkle:version="16" lengthWin64="99999999999999999999999")", "16", INT64_MAX},
    };
    for (const Case& c : cases) {
        Harness h;
        h.engine->GotXML(Feed(std::string("<item><enclosure urlWin64=\"https://h/i.exe\" MD5Win64=\"ABC\" ") +
                              c.attributes + "/></item>"));
        ASSERT_EQ(h.offers.size(), 1u) << c.attributes;
        EXPECT_EQ(h.offers[0].version, c.version);
        EXPECT_EQ(h.offers[0].length, c.length) << c.attributes;
        EXPECT_EQ(h.offers[0].installerUrl, "https://h/i.exe");
        EXPECT_EQ(h.offers[0].md5, "ABC");
        EXPECT_EQ(h.offers[0].appName, "Quorvane");
    }
    // The current version in the short string: the second attribute is not read.
    Harness h;
    h.engine->GotXML(Feed(R"(<item><enclosure sparkle:shortVersionString="15.0.3" sparkle:version="16"/></item>)"));
    EXPECT_TRUE(h.offers.empty());
    EXPECT_TRUE(h.engine->FoundCurrentVersion);
}

TEST(FeedReading, ReleaseNotesLink) {
    struct Case {
        const char* name;
        std::string links;
        std::string expected;
    };
    auto link = [](const std::string& lang, const std::string& text) {
        return "<sparkle:releaseNotesLink" + (lang.empty() ? std::string() : " xml:lang=\"" + lang + "\"") + ">" +
               text + "</sparkle:releaseNotesLink>";
    };
    const Case cases[] = {
        {"no language", link("", "https://n/a"), "https://n/a"},
        {"de then none", link("de", "https://n/de") + link("", "https://n/none"), "https://n/none"},
        {"en then de: fallback", link("en", "https://n/en") + link("de", "https://n/de"), "https://n/en"},
        {"no link", "", ""},
        {"cdata only is empty, next becomes fallback",
         link("en", "<![CDATA[https://n/cdata]]>") + link("de", "https://n/de"), "https://n/de"},
        {"surrounding blanks kept", link("", " https://n/a\n"), " https://n/a\n"},
        {"unprefixed name", "<releaseNotesLink>https://n/plain</releaseNotesLink>", "https://n/plain"},
    };
    for (const Case& c : cases) {
        Harness h;
        h.engine->GotXML(Feed(Item("16", "https://h/i.exe", "10", "", c.links)));
        ASSERT_EQ(h.offers.size(), 1u) << c.name;
        EXPECT_EQ(h.offers[0].notesUrl, c.expected) << c.name;
    }
}

TEST(UpdaterStore, StoredValuesReadAndWrite) {
    struct Case {
        const char* file;  // content of the store, null: no file
        bool secondLaunch;
        std::string lastVersion;
        bool automatic;
    };
    const Case cases[] = {
        {nullptr, false, "", true},
        {R"({"SecondLaunchFlag": "true", "LastUpdateVersion": "15.1", "automaticallyChecksForUpdates": "false"})",
         true, "15.1", false},
        {R"({"SecondLaunchFlag": "yes", "automaticallyChecksForUpdates": "no"})", false, "", true},
        {R"({"SecondLaunchFlag": "1", "automaticallyChecksForUpdates": "0"})", false, "", true},
        {R"({"SecondLaunchFlag": true, "LastUpdateVersion": 16, "automaticallyChecksForUpdates": false})", false, "",
         true},
        {R"({"automaticallyChecksForUpdates": ""})", false, "", true},
        {"not json at all", false, "", true},
    };
    for (const Case& c : cases) {
        Harness h;
        fs::create_directories(h.dir.path() / "config");
        if (c.file) std::ofstream(h.dir.path() / "config" / UpdaterEngine::kStoreFileName) << c.file;
        EXPECT_EQ(h.engine->SecondLaunchFlag(), c.secondLaunch) << (c.file ? c.file : "none");
        EXPECT_EQ(h.engine->LastUpdateVersion(), c.lastVersion);
        EXPECT_EQ(h.engine->automaticallyCheckForUpdates(), c.automatic);
    }
    // Writes go through at once, as texts, owner-only, keeping the other keys.
    Harness h;
    h.engine->SetSecondLaunchFlag(false);
    h.engine->SetLastUpdateVersion("15.2");
    const fs::path file = h.dir.path() / "config" / UpdaterEngine::kStoreFileName;
    auto doc = nlohmann::json::parse(qvtest::ReadFileText(file));
    EXPECT_EQ(doc["SecondLaunchFlag"], "false");
    EXPECT_EQ(doc["LastUpdateVersion"], "15.2");
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    h.engine->SetSecondLaunchFlag(true);
    EXPECT_TRUE(h.engine->SecondLaunchFlag());
    EXPECT_EQ(h.engine->LastUpdateVersion(), "15.2");
}

// The store is written at every start. A value nested 100,000 deep was read
// and written back indented (four blanks more per level on every line), so
// the file grew with the square of the depth and the next start crashed.
// Nested past the depth limit is now no JSON (the store starts again from
// the new key); other values than texts are not written back.
TEST(UpdaterStore, NestedValuesDoNotGrowTheFile) {
    struct Case {
        const char* name;
        std::string file;
        std::string kept;  // LastUpdateVersion after a start
    };
    const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
    const std::string within = std::string(60, '[') + std::string(60, ']');
    const std::vector<Case> cases = {
        {"past the limit", R"({"LastUpdateVersion": "15.1", "x": )" + deep + R"(, "y": "z"})", ""},
        {"within the limit", R"({"LastUpdateVersion": "15.1", "x": )" + within + R"(, "y": {"a": [1, 2]}})", "15.1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        const fs::path file = h.dir.path() / "config" / UpdaterEngine::kStoreFileName;
        fs::create_directories(file.parent_path());
        std::ofstream(file) << c.file;
        EXPECT_EQ(h.engine->LastUpdateVersion(), c.kept);
        for (int start = 0; start < 3; ++start) h.engine->SetSecondLaunchFlag(true);
        const std::string written = qvtest::ReadFileText(file);
        EXPECT_LT(written.size(), 120u) << written;
        EXPECT_EQ(h.engine->LastUpdateVersion(), c.kept);
        EXPECT_TRUE(h.engine->SecondLaunchFlag());
        EXPECT_EQ(qvtest::ReadFileText(file), written);
    }
    // A text from the feed that is not UTF-8 is stored with its bad bytes
    // replaced; the write does not fail.
    Harness h;
    EXPECT_NO_THROW(h.engine->SetLastUpdateVersion("15.\xff"));
    EXPECT_EQ(h.engine->LastUpdateVersion(), "15.\xef\xbf\xbd");
}

TEST(UpdateChecker, StartUpAndCommandPaths) {
    const std::vector<std::string> pathRows = {"ExecutableFile: Quorvane", "MacOSFolder: MacOS",
                                               "ContentsFolder: Contents", "FrameworksFolder: Frameworks",
                                               "SparkleFramework: Sparkle.framework"};
    {
        // First start-up: the path rows, no check, then the flag is stored.
        Harness h;
        h.engine->Init("https://updates.example.com:8443/updates/appcast.xml", "Quorvane");
        EXPECT_EQ(h.ui->debugRows, pathRows);
        EXPECT_TRUE(h.resolver->hosts.empty());
        EXPECT_EQ(h.engine->LoadPrefValue("SecondLaunchFlag"), "true");
        EXPECT_EQ(h.engine->domainName, "updates.example.com:8443");

        // Second start-up: a silent automatic check that looks up the host alone.
        h.resolver->resolves = false;
        h.engine->Init("https://updates.example.com:8443/updates/appcast.xml", "Quorvane");
        EXPECT_EQ(h.resolver->hosts, std::vector<std::string>{"updates.example.com"});
        EXPECT_FALSE(h.engine->Manually);
        EXPECT_TRUE(h.ui->messages.empty());

        // Check for Updates: "updater is Nil", then the own check, which clears
        // the last offered version before it looks for the host.
        h.engine->SetLastUpdateVersion("16");
        h.ui->debugRows.clear();
        h.engine->CheckForUpdates();
        EXPECT_EQ(h.ui->debugRows, std::vector<std::string>{"updater is Nil"});
        EXPECT_TRUE(h.engine->Manually);
        EXPECT_EQ(h.engine->LastUpdateVersion(), "");
        EXPECT_EQ(h.ui->messages, std::vector<std::string>{"No Internet connection available."});

        // Automatic checks switched off by the stored key.
        h.engine->SavePrefValue("automaticallyChecksForUpdates", "false");
        h.resolver->hosts.clear();
        h.engine->Init("https://updates.example.com/updates/appcast.xml", "Quorvane");
        EXPECT_TRUE(h.resolver->hosts.empty());
    }
    {
        // A manual check whose feed address is not https: a row and the failure text.
        Harness h;
        h.engine->Init("http://updates.example.com/updates/appcast.xml", "Quorvane");
        h.engine->CheckForUpdates();
        EXPECT_EQ(h.driver.RunningCount(), 0u);
        EXPECT_EQ(h.ui->messages.size(), 1u);
        EXPECT_EQ(h.ui->messages[0],
                  "An error occurred in retrieving update information. Please try again later.");
        EXPECT_NE(h.ui->debugRows.back().find("not an https address"), std::string::npos);
    }
}

TEST(UpdateChecker, ProductNameFromTheExecutable) {
    struct Case {
        const char* exe;
        const char* appname;
    };
    const Case cases[] = {
        {"/usr/bin/quorvane", "quorvane"},
        {"/x/Quorvane.debug", "Quorvane"},
        {"/x/Q.app.app", "Q.app"},
        {"/x/Q.exe.app.debug", "Q"},
    };
    for (const Case& c : cases) {
        Harness h;
        h.engine->Services().executable = c.exe;
        h.engine->Init("https://h/updates/appcast.xml", "");
        EXPECT_EQ(h.engine->appname, c.appname) << c.exe;
    }
}

TEST(UpdateSupport, AddressesAndProxy) {
    struct Domain {
        const char* url;
        const char* domain;
        const char* host;
    };
    const Domain domains[] = {
        {"https://www.quorvane.com/updates/appcast.xml", "www.quorvane.com", "www.quorvane.com"},
        {"https://h:8443/x", "h:8443", "h"},
        {"https://user:pw@h:8443/x", "user:pw@h:8443", "h"},
        {"https://[::1]:8443/x", "[::1]:8443", "::1"},
        {"https://h", "h", "h"},
        {"no slashes here", "", ""},
    };
    for (const Domain& d : domains) {
        EXPECT_EQ(UpdaterEngine::FindDomainName(d.url), d.domain) << d.url;
        EXPECT_EQ(HostOnly(FindDomainName(d.url)), d.host) << d.url;
    }
    struct Proxy {
        const char* host;
        int64_t port;
        const char* option;
    };
    const Proxy proxies[] = {{"proxy.example", 8080, "proxy.example:8080"},
                             {"proxy.example", 0, "proxy.example"},
                             {"", 8080, ""},
                             {"", 0, ""}};
    for (const Proxy& p : proxies) {
        EXPECT_EQ(ProxyOption(ProxySocket{p.host, p.port}), p.option);
    }
    // No system proxy is read here: the fields stay as they were.
    Harness h;
    ProxySocket socket;
    h.engine->SetSocketProxy(socket);
    EXPECT_EQ(ProxyOption(socket), "");
}

TEST(UpdateSupport, TransferLogText) {
    struct Case {
        const char* name;
        std::string trace;
        std::string log;
    };
    const Case cases[] = {
        {"line ends", "* a\r\n< b\rc\n", "* a\n< b\nc\n"},
        {"latin-1 read as such", std::string("* caf\xE9\n"), "* caf\xC3\xA9\n"},
        {"utf-8 kept", "* caf\xC3\xA9\n", "* caf\xC3\xA9\n"},
        {"credentials and cookies blanked",
         "> GET / HTTP/1.1\r\n> Authorization: Basic dXNlcjpwdw==\r\n> proxy-authorization: x\r\n"
         "> Cookie: a=b\r\n< Set-Cookie: s=secret; Path=/\r\n< Content-Length: 3\r\n",
         "> GET / HTTP/1.1\n> Authorization: [redacted]\n> proxy-authorization: [redacted]\n"
         "> Cookie: [redacted]\n< Set-Cookie: [redacted]\n< Content-Length: 3\n"},
        {"a text line naming a header is not a header", "* Cookie jar empty\n", "* Cookie jar empty\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(TransferLogText(c.trace), c.log) << c.name;

    TempDir dir;
    ASSERT_TRUE(WriteTransferLog(dir.path() / "cfg", "* first\n"));
    ASSERT_TRUE(WriteTransferLog(dir.path() / "cfg", "* second\r\n"));
    EXPECT_EQ(qvtest::ReadFileText(dir.path() / "cfg" / "Updater.log"), "* second\n");
    struct stat st {};
    ASSERT_EQ(::stat((dir.path() / "cfg" / "Updater.log").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(fs::directory_iterator(dir.path() / "cfg") == fs::directory_iterator(), false);
    size_t files = 0;
    for ([[maybe_unused]] auto& e : fs::directory_iterator(dir.path() / "cfg")) ++files;
    EXPECT_EQ(files, 1u);  // no temporary left behind
}

TEST(UpdateSupport, AddressesLoseTheirUserPartsAndQueries) {
    struct Case {
        const char* url;
        const char* shown;
    };
    const Case cases[] = {
        {"https://h.example/feed.xml", "https://h.example/feed.xml"},
        {"https://h.example/feed.xml?token=s3cret&x=1", "https://h.example/feed.xml?[redacted]"},
        {"https://user:pw@h.example:8443/a?b", "https://[redacted]@h.example:8443/a?[redacted]"},
        {"https://user@h.example", "https://[redacted]@h.example"},
        {"https://h.example?k=v", "https://h.example?[redacted]"},
        {"https://h.example/p#fragment", "https://h.example/p#[redacted]"},
        {"https://h.example/p?", "https://h.example/p?"},
        {"http://u:p@[::1]:3128", "http://[redacted]@[::1]:3128"},
        {"/r/2/files/feed.xml?token=s3cret", "/r/2/files/feed.xml?[redacted]"},
        {"/plain/path", "/plain/path"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(RedactUrl(c.url), c.shown) << c.url;

    // The lines libcurl writes that name addresses, as the log keeps them.
    const std::string trace =
        "* Uses proxy env variable https_proxy == 'http://proxyuser:proxypw@127.0.0.1:3128'\r\n"
        "* Proxy auth using Basic with user 'proxyuser'\r\n"
        "> GET /r/1/feed.xml?token=s3cret HTTP/1.1\r\n"
        "> Host: h.example\r\n"
        "< HTTP/1.1 302 Found\r\n"
        "< Location: /feed.xml?token=s3cret\r\n"
        "< location:https://other.example/feed.xml?token=s3cret\r\n"
        "< Content-Location: https://u:p@h.example/x?token=s3cret\r\n"
        "* Issue another request to this URL: 'https://h.example/feed.xml?token=s3cret'\r\n"
        "* [HTTP/2] [1] [:path: /feed.xml?token=s3cret]\r\n"
        "> CONNECT h.example:443 HTTP/1.1\r\n"
        "> GET /feed.xml HTTP/1.1\r\n"
        "* Connected to h.example (127.0.0.1) port 443\r\n"
        "* Question? Not an address.\r\n"
        "* See https://h.example and https://a:b@h.example/?q=1 and ftp://x/?y\r\n"
        "* no scheme ://h.example/?q=1\r\n";
    const std::string log =
        "* Uses proxy env variable https_proxy == 'http://[redacted]@127.0.0.1:3128'\n"
        "* Proxy auth using Basic with user '[redacted]'\n"
        "> GET /r/1/feed.xml?[redacted] HTTP/1.1\n"
        "> Host: h.example\n"
        "< HTTP/1.1 302 Found\n"
        "< Location: /feed.xml?[redacted]\n"
        "< location:https://other.example/feed.xml?[redacted]\n"
        "< Content-Location: https://[redacted]@h.example/x?[redacted]\n"
        "* Issue another request to this URL: 'https://h.example/feed.xml?[redacted]'\n"
        "* [HTTP/2] [1] [:path: /feed.xml?[redacted]]\n"
        "> CONNECT h.example:443 HTTP/1.1\n"
        "> GET /feed.xml HTTP/1.1\n"
        "* Connected to h.example (127.0.0.1) port 443\n"
        "* Question? Not an address.\n"
        "* See https://h.example and https://[redacted]@h.example/?[redacted] and ftp://x/?[redacted]\n"
        "* no scheme ://h.example/?q=1\n";
    EXPECT_EQ(TransferLogText(trace), log);
    EXPECT_EQ(RedactTrace(log), log);  // a log read again stays as it is
}

TEST(UpdateSupport, InstallerFileGrowsOnDiskAndIsNamedOnlyWhenCommitted) {
    TempDir dir;
    const fs::path folder = dir.path() / "updates";
    const std::string first = "MZ first piece ", second = std::string(70000, 'x');
    {
        InstallerFile file;
        ASSERT_TRUE(file.Open(folder));
        const fs::path temp = file.TemporaryPath();
        EXPECT_EQ(temp.parent_path(), folder);
        struct stat st {};
        ASSERT_EQ(::stat(temp.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        ASSERT_TRUE(file.Append(first));
        EXPECT_EQ(qvtest::ReadFileText(temp), first);  // on disk as it arrives
        ASSERT_TRUE(file.Append(second));
        EXPECT_EQ(file.Size(), int64_t(first.size() + second.size()));
        EXPECT_EQ(file.Md5(), Md5Hex(first + second));
        EXPECT_FALSE(fs::exists(folder / "install.exe"));
        auto written = file.Commit();
        ASSERT_TRUE(written.has_value());
        EXPECT_EQ(*written, folder / "install.exe");
        EXPECT_EQ(qvtest::ReadFileText(*written), first + second);
        EXPECT_FALSE(fs::exists(temp));
    }
    size_t files = 0;
    for ([[maybe_unused]] auto& e : fs::directory_iterator(folder)) ++files;
    EXPECT_EQ(files, 1u);

    // Not committed: the temporary goes, and the folder too when the file made it.
    for (bool folderExisted : {true, false}) {
        SCOPED_TRACE(folderExisted ? "folder there before" : "folder made for it");
        const fs::path other = dir.path() / (folderExisted ? "kept" : "made");
        if (folderExisted) {
            ASSERT_TRUE(EnsurePrivateFolder(other));
        }
        fs::path temp;
        {
            InstallerFile file;
            ASSERT_TRUE(file.Open(other));
            temp = file.TemporaryPath();
            ASSERT_TRUE(file.Append(first));
        }
        EXPECT_FALSE(fs::exists(temp));
        EXPECT_EQ(fs::exists(other), folderExisted);
        if (folderExisted) {
            EXPECT_TRUE(fs::is_empty(other));
        }
    }
    EXPECT_EQ(VerifyInstaller(5, Md5Hex("abcde"), 5, Md5Hex("abcde")), Verification::Ok);
    EXPECT_EQ(VerifyInstaller(4, Md5Hex("abcde"), 5, Md5Hex("abcde")), Verification::WrongLength);
    EXPECT_EQ(VerifyInstaller(5, Md5Hex("abcdf"), 5, Md5Hex("abcde")), Verification::WrongChecksum);
}

TEST(UpdateSupport, Verification) {
    const std::string content = "installer bytes";
    const std::string md5 = Md5Hex(content);
    EXPECT_EQ(Md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(Md5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
    std::string upper = md5;
    for (char& c : upper) c = qv::text::AsciiUpper(c);
    struct Case {
        const char* name;
        std::string content;
        int64_t length;
        std::string md5;
        Verification expected;
    };
    const Case cases[] = {
        {"match", content, int64_t(content.size()), md5, Verification::Ok},
        {"upper-case digest", content, int64_t(content.size()), upper, Verification::Ok},
        {"one byte more", content + "x", int64_t(content.size()), md5, Verification::WrongLength},
        {"one byte less", content.substr(1), int64_t(content.size()), md5, Verification::WrongLength},
        {"no length, empty body", "", 0, Md5Hex(""), Verification::WrongLength},
        {"negative length", content, -1, md5, Verification::WrongLength},
        {"no digest", content, int64_t(content.size()), "", Verification::WrongChecksum},
        {"short digest", content, int64_t(content.size()), md5.substr(1), Verification::WrongChecksum},
        {"not hex", content, int64_t(content.size()), std::string(32, 'g'), Verification::WrongChecksum},
        {"other digest", content, int64_t(content.size()), Md5Hex("other"), Verification::WrongChecksum},
    };
    for (const Case& c : cases) EXPECT_EQ(VerifyInstaller(c.content, c.length, c.md5), c.expected) << c.name;
}

TEST(UpdateSupport, DownloadFailureDetail) {
    struct Case {
        int64_t result, status;
        const char* detail;
    };
    const Case cases[] = {
        {5, 0, "Failed to find IP for proxy server."},
        {6, 0, "Failed to find IP for update server."},
        {7, 0, "Failed to connect to server."},
        {27, 0, "Out of memory."},
        {1, 302, "Redirected to an address that is not https."},
        {0, 404, "File not found on server."},
        {0, 500, "Internal Server Error."},
        {0, 503, "Service Unavailable."},
        {7, 503, "Service Unavailable."},
        {0, 204, ""},
        {47, 302, ""},
        {28, 200, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(DownloadFailureDetail(c.result, c.status), c.detail) << c.result;
}

TEST(UpdateSupport, InstallerFileTakesTheFirstFreeNameAndReplacesNothing) {
    TempDir dir;
    const fs::path folder = dir.path() / "updates";
    EXPECT_EQ(FindTempFile(folder), folder / "install.exe");
    ASSERT_TRUE(EnsurePrivateFolder(folder));
    std::ofstream(folder / "install.exe") << "old";
    std::ofstream(folder / "install1.exe") << "old1";
    EXPECT_EQ(FindTempFile(folder), folder / "install2.exe");
    // A dangling link counts as taken: nothing is written through it.
    fs::create_symlink(dir.path() / "elsewhere", folder / "install2.exe");
    EXPECT_EQ(FindTempFile(folder), folder / "install3.exe");

    auto written = WriteInstallerFile(folder, "new installer");
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(*written, folder / "install3.exe");
    EXPECT_EQ(qvtest::ReadFileText(*written), "new installer");
    EXPECT_EQ(qvtest::ReadFileText(folder / "install.exe"), "old");
    EXPECT_FALSE(fs::exists(dir.path() / "elsewhere"));
    struct stat st {};
    ASSERT_EQ(::stat(written->c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    size_t files = 0;
    for ([[maybe_unused]] auto& e : fs::directory_iterator(folder)) ++files;
    EXPECT_EQ(files, 4u);  // the three old names and the new one; no temporary

    // A folder made wider by someone is made private again.
    fs::permissions(folder, fs::perms::all);
    ASSERT_TRUE(EnsurePrivateFolder(folder));
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A folder that cannot be made: nothing written, no file left anywhere.
    std::ofstream(dir.path() / "plainfile") << "x";
    EXPECT_FALSE(WriteInstallerFile(dir.path() / "plainfile" / "updates", "bytes").has_value());
    // A link in place of the folder is not followed.
    fs::create_directory(dir.path() / "real");
    fs::create_directory_symlink(dir.path() / "real", dir.path() / "linked");
    EXPECT_FALSE(WriteInstallerFile(dir.path() / "linked", "bytes").has_value());
    EXPECT_TRUE(fs::is_empty(dir.path() / "real"));
}

TEST(UpdateChecker, OpenEventStartsTheCheckerWithTheFeedOfTheBuild) {
    TempDir dir;
    ::setenv("QUORVANE_CONFIG_DIR", dir.path().c_str(), 1);
    SetFeedAddressForTesting("https://feed.example.test:8443/updates/appcast.xml");
    auto ui = std::make_shared<HeadlessUi>();
    App& app = App::ResetForTesting();
    app.SetUi(ui);
    UpdaterEngine& engine = ResetUpdaterForTesting();
    app.Event_Open({"/opt/quorvane/bin/quorvane"});
    app.Event_Close();
    EXPECT_EQ(engine.URL, "https://feed.example.test:8443/updates/appcast.xml");
    EXPECT_EQ(engine.domainName, "feed.example.test:8443");
    EXPECT_EQ(engine.appname, "Quorvane");
    EXPECT_EQ(engine.Services().shortVersion, app.ShortVersion());
    EXPECT_NE(std::find(ui->debugRows.begin(), ui->debugRows.end(), "ExecutableFile: quorvane"), ui->debugRows.end());
    // The values live in their own file beside the preferences, not in them.
    EXPECT_TRUE(fs::exists(dir.path() / "Quorvane" / UpdaterEngine::kStoreFileName));
    EXPECT_TRUE(engine.SecondLaunchFlag());
    EXPECT_FALSE(fs::exists(dir.path() / "Quorvane" / "Quorvane.pref"));
    ::unsetenv("QUORVANE_CONFIG_DIR");
    SetFeedAddressForTesting(std::nullopt);
    EXPECT_EQ(FeedAddress().rfind("https://", 0), 0u);
    EXPECT_NE(FeedAddress().find("/updates/appcast.xml"), std::string::npos);
    ResetUpdaterForTesting();
}

}  // namespace updater_core_test
}  // namespace
