// The update window and the connect-to-server window, driven offscreen
// against the local HTTPS server of the network tests.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <future>
#include <map>
#include <thread>

#include "../support/FileText.h"
#include "../support/LocalHttpsServer.h"
#include "TestUiHost.h"
#include "app/App.h"
#include "net/ServiceDescription.h"
#include "net/Transfer.h"
#include "ui/application/AppCommands.h"
#include "ui/application/WindowRegistry.h"
#include "ui/auxiliary/AboutWindow.h"
#include "ui/common/DesktopOpen.h"
#include "ui/common/QtMenus.h"
#include "ui/connect/ConnectToServerWindow.h"
#include "ui/diagnostics/DebugLog.h"
#include "ui/main_window/LumetraWindow.h"
#include "ui/update/UpdateWindow.h"
#include "ui/update/UpdaterUi.h"
#include "update/UpdateSupport.h"

namespace {
namespace update_window_test {

using namespace qv::ui;
using testsupport::LocalHttpsServer;
namespace fs = std::filesystem;

// Records what the desktop is asked to open instead of opening it.
class UrlRecorder : public QObject {
    Q_OBJECT
public slots:
    // QDesktopServices calls this by its name through the meta-object system. That is why it is a
    // slot, why the class needs Q_OBJECT, and why the .moc file is included below.
    void open(const QUrl& url) { urls << url; }

public:
    QList<QUrl> urls;
};

using qv::app::App;
using qv::app::TheApp;

namespace {

// Stands in for the name lookup: it notes the host and says yes within the call itself, so the
// updater goes on without a name server or a wait.
class StubResolver : public qv::update::HostResolver {
public:
    void Lookup(const std::string& host, std::function<void(bool)> done) override {
        hosts.push_back(host);
        done(true);
    }
    std::vector<std::string> hosts;
};

// What the steps so far set off has run its course: the events they queued are
// delivered and every transfer they started has ended, so a fetch that was
// made is in the server's log.
bool AllFetchesDone() {
    // The order matters. The first delivery lets queued events start their transfers, otherwise a
    // count of 0 could be read before any had begun. The last one delivers what the finished
    // transfers queued.
    return uitest::DeliverQueuedEvents() &&
           QTest::qWaitFor([] { return qv::net::TheTransferDriver().RunningCount() == 0; }, 5000) &&
           uitest::DeliverQueuedEvents();
}

// One HTTPS server serves the whole suite, while each test gets its own folder, application,
// registry and updater. The updater, the transfer settings and the URL handlers are global to the
// process, so TearDown has to undo what SetUp installs.
class UpdateUiTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server = new LocalHttpsServer(); }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    void SetUp() override {
        std::string t = (fs::temp_directory_path() / "qv-updateui-XXXXXX").string();
        // mkdtemp writes the folder's real name over the six X's in place, so it is handed the
        // string's own buffer.
        ASSERT_NE(::mkdtemp(t.data()), nullptr);
        dir = t;
        App& app = App::ResetForTesting();
        app.SetUi(ui);
        // The registry is built on the application and the commands on the registry; TearDown
        // takes the two down in reverse.
        windows = std::make_unique<WindowRegistry>(app, ui);
        commands = std::make_unique<AppCommands>(app, *windows);
        InstallUpdaterUi([this](const qv::update::UpdateOffer& o) { windows->ShowUpdateOffer(o); });
        qv::update::UpdaterServices s;
        // Copies the shared pointer into the callback, so the host lives as long as the updater
        // holds its services. showUpdateWindow captures the fixture instead and is good just as
        // long as the test.
        s.debugRow = [ui = ui](const std::string& row) { ui->AddDebugRow(row); };
        s.showMessage = [ui = ui](const std::string& text) { ui->ShowMessage(text); };
        s.resolver = resolver;
        s.showUpdateWindow = [this](const qv::update::UpdateOffer& o) { windows->ShowUpdateOffer(o); };
        // The tests look for Updater.log in this folder: a cancelled download leaves one, a
        // verified download does not.
        s.folder = dir / "config";
        s.executable = "/opt/quorvane/bin/quorvane";
        s.shortVersion = TheApp().ShortVersion();
        qv::update::ResetUpdaterForTesting(s).appname = "Quorvane";
        qv::net::TransferSettings settings;
        // The local server has its own CA file; transfers must be given it for the server's
        // certificate to be accepted.
        settings.caFile = server->CaFile();
        qv::net::SetSettingsForTesting(settings);
        SetInstallerFolderForTesting(dir / "updates");
        // From here on file and https addresses opened through QDesktopServices go to the
        // recorder, so no file manager or browser starts during the tests.
        QDesktopServices::setUrlHandler("file", &desktop, "open");
        QDesktopServices::setUrlHandler("https", &desktop, "open");
    }
    void TearDown() override {
        // Closing does not destroy the window at once, so its end is waited for while the registry
        // and the updater still exist.
        if (UpdateWindow* w = windows->UpdateIfOpen()) {
            w->close();
            EXPECT_TRUE(QTest::qWaitFor([&] { return windows->UpdateIfOpen() == nullptr; }, 5000));  // destroyed
        }
        // A download that was cancelled by closing ends a little later. The settings and the
        // folder it uses are taken away after that.
        ASSERT_TRUE(QTest::qWaitFor([&] { return qv::net::TheTransferDriver().RunningCount() == 0; }, 5000));
        // The handlers point at the fixture's member `desktop`, which is destroyed after the test.
        QDesktopServices::unsetUrlHandler("file");
        QDesktopServices::unsetUrlHandler("https");
        qv::net::SetSettingsForTesting(std::nullopt);
        qv::net::SetLogCollectionPortForTesting(std::nullopt);
        SetInstallerFolderForTesting(std::nullopt);
        // Comes before the registry goes, since the services from SetUp reach the windows through
        // this fixture.
        qv::update::ResetUpdaterForTesting();
        commands.reset();
        windows.reset();
        std::error_code ec;
        // With an error code remove_all reports failure instead of throwing; a folder that cannot
        // be removed does not fail the test.
        fs::remove_all(dir, ec);
    }

    // Opens the update window on version 15.1.0 with an installer path on the local server. The
    // length and the MD5 are what the download is checked against. The returned reference is good
    // until the window closes.
    UpdateWindow& Offer(const std::string& installerPath, int64_t length, const std::string& md5,
                        const std::string& notes = "") {
        UpdateWindow& w = windows->Update();
        w.Init("15.1.0", notes, server->Url(installerPath), length, md5, "Quorvane");
        return w;
    }

    static LocalHttpsServer* server;
    fs::path dir;
    std::shared_ptr<uitest::TestUi> ui = std::make_shared<uitest::TestUi>();
    std::shared_ptr<StubResolver> resolver = std::make_shared<StubResolver>();
    UrlRecorder desktop;
    std::unique_ptr<WindowRegistry> windows;
    std::unique_ptr<AppCommands> commands;
};
LocalHttpsServer* UpdateUiTest::server = nullptr;

}  // namespace

TEST_F(UpdateUiTest, InitTextsAndButtonStates) {
    UpdateWindow& w = windows->Update();
    EXPECT_FALSE(w.isVisible());  // built hidden
    EXPECT_EQ(w.windowTitle(), "Software Update");
    EXPECT_EQ(w.size(), QSize(600, 400));
    w.Init("15.1.0", "", "https://h/i.exe", 1234, "ABC", "Quorvane");
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.Info1()->text(), "A new version of Quorvane is available!");
    EXPECT_EQ(w.Info2()->text(), QString::fromUtf8("Quorvane 15.1.0 is now available\xE2\x80\x94you have 15.0.3. "
                                                   "Would you like to download it now?"));
    EXPECT_EQ(w.ReleaseNotesLabel()->text(), "Release notes:");
    EXPECT_EQ(w.DownloadURL, "https://h/i.exe");
    EXPECT_EQ(w.DownloadLength, 1234);
    EXPECT_EQ(w.DownloadCheckSum, "ABC");
    // isVisible is true for a button when its window is shown too, so this also depends on Init
    // having shown the window.
    for (QPushButton* b : {w.InstallButton(), w.LaterButton(), w.SkipButton()}) {
        EXPECT_TRUE(b->isVisible() && b->isEnabled()) << b->objectName().toStdString();
    }
    EXPECT_EQ(w.InstallButton()->text(), "Install Update");
    EXPECT_EQ(w.LaterButton()->text(), "Remind Me Later");
    EXPECT_EQ(w.SkipButton()->text(), "Skip This Version");
    EXPECT_FALSE(w.bar()->isVisible());
    EXPECT_FALSE(w.CancelButton()->isVisible());
    EXPECT_EQ(w.CancelButton()->text(), "Cancel");
    EXPECT_FALSE(w.EnableCancelButtonTimer()->isActive());
    // Bar and Cancel wait on the button row; the row keeps to the bottom edge.
    EXPECT_EQ(w.bar()->y(), w.SkipButton()->y());
    EXPECT_EQ(w.CancelButton()->y(), w.SkipButton()->y());
    w.resize(800, 500);
    // QRect::bottom() is one less than the edge. A row ending at 380 in a window 400 high reports
    // 379, a gap of 21; at a height of 500 it must report 479. The line below does the same for
    // the right edge: 600 - 580 + 1 is 21, so right() is 779 at a width of 800.
    EXPECT_EQ(w.height() - w.SkipButton()->geometry().bottom(), 400 - 380 + 1);
    EXPECT_EQ(w.width() - w.InstallButton()->geometry().right(), 600 - 580 + 1);

    // Each placeholder once, "%3" first and "%1" last: a "%3" in the version
    // stays, and only the first "%1" (the English text's own) is replaced.
    w.Init("16.%1.%3", "", "https://h/i.exe", 1, "", "Quorvane");
    EXPECT_TRUE(w.Info2()->text().startsWith("Quorvane 16.%1.%3 is now available")) << w.Info2()->text().toStdString();
    // While the window is open, Update() hands out the same one again.
    EXPECT_EQ(&windows->Update(), &w);
}

TEST_F(UpdateUiTest, LaterSkipAndCloseBoxStore) {
    struct Case {
        const char* name;
        std::function<void(UpdateWindow&)> leave;
        std::string stored;
    };
    // Remind Me Later empties the stored version. The close box counts as Skip This Version, and
    // both leave 15.1.0 stored.
    const Case cases[] = {
        {"later", [](UpdateWindow& w) { w.LaterButton()->click(); }, ""},
        {"skip", [](UpdateWindow& w) { w.SkipButton()->click(); }, "15.1.0"},
        {"close box", [](UpdateWindow& w) { w.close(); }, "15.1.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The feed reading stores the offered version before the window opens.
        qv::update::Updater().GotXML(
            "<rss><channel><item><enclosure sparkle:version=\"15.1.0\" urlWin64=\"https://h/i.exe\"/></item>"
            "</channel></rss>");
        UpdateWindow* w = windows->UpdateIfOpen();
        ASSERT_NE(w, nullptr);
        EXPECT_TRUE(w->isVisible());
        EXPECT_EQ(qv::update::Updater().LastUpdateVersion(), "15.1.0");
        c.leave(*w);
        // The next pass expects a window of its own, so this one has to be gone first.
        ASSERT_TRUE(QTest::qWaitFor([&] { return windows->UpdateIfOpen() == nullptr; }, 2000));  // destroyed
        EXPECT_EQ(qv::update::Updater().LastUpdateVersion(), c.stored);
        EXPECT_TRUE(ui->messages.empty());
    }
    // The next use builds a fresh window in its first state.
    UpdateWindow& fresh = windows->Update();
    // The fresh window is still hidden, so isVisible would be false for each of its buttons.
    // isVisibleTo asks whether the button would show once the window does.
    EXPECT_TRUE(fresh.InstallButton()->isVisibleTo(&fresh));
    EXPECT_EQ(fresh.Download(), nullptr);
    EXPECT_EQ(qv::update::ProxyOption(fresh.sock), "");
}

TEST_F(UpdateUiTest, CancelEnablesAfterTwoSecondsAndClosingCancels) {
    const int64_t total = 2000000;  // far more than the test waits for
    // The checksum is the right one for the whole file. A download that ran to its end would be
    // accepted, so it is the cancelling that keeps the installer away.
    UpdateWindow& w = Offer("/slow/2000000/4000/20", total, qv::update::Md5Hex(LocalHttpsServer::Pattern(total)));
    const auto pressed = std::chrono::steady_clock::now();
    w.InstallButton()->click();
    EXPECT_FALSE(w.InstallButton()->isVisible());
    EXPECT_FALSE(w.LaterButton()->isVisible());
    EXPECT_FALSE(w.SkipButton()->isVisible());
    EXPECT_TRUE(w.bar()->isVisible());
    EXPECT_TRUE(w.CancelButton()->isVisible());
    EXPECT_FALSE(w.CancelButton()->isEnabled());
    EXPECT_EQ(w.EnableCancelButtonTimer()->interval(), 2000);
    EXPECT_TRUE(w.EnableCancelButtonTimer()->isSingleShot());
    ASSERT_NE(w.Download(), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.bar()->value() > 0; }, 5000));  // the bar follows the bytes
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.CancelButton()->isEnabled(); }, 4000));
    // The clock starts before the click, so the measured time covers the whole 2000 ms timer; 10
    // ms are allowed for a timer that fires early.
    EXPECT_GE(std::chrono::steady_clock::now() - pressed, std::chrono::milliseconds(1990));

    // Shares ownership of the download, so that its result can still be read after the window that
    // started it has been destroyed.
    std::shared_ptr<qv::update::InstallerDownload> download = w.Download();
    w.CancelButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return windows->UpdateIfOpen() == nullptr; }, 2000));
    // The window goes first and the transfer stops after it, so the two ends are waited for
    // separately.
    ASSERT_TRUE(QTest::qWaitFor([&] { return download->Finished(); }, 5000));
    EXPECT_EQ(download->Result(), qv::net::kResultAbortedByCallback);
    EXPECT_FALSE(qvtest::ReadFileText(dir / "config" / "Updater.log").empty());
    EXPECT_TRUE(ui->messages.empty());
    // Cancelling leaves no installer behind, is not reported in a message, and opens no folder.
    EXPECT_FALSE(fs::exists(dir / "updates" / "install.exe"));
    EXPECT_TRUE(desktop.urls.isEmpty());
}

TEST_F(UpdateUiTest, VerifiedDownloadUsesTheValuesOfTheInstallPressAndKeepsTheAppRunning) {
    const int64_t total = 60000;
    const std::string md5 = qv::update::Md5Hex(LocalHttpsServer::Pattern(total));
    UpdateWindow& w = Offer("/slow/60000/6000/30", total, md5);
    w.InstallButton()->click();
    // A feed reading during the download refills the window; the download
    // still checks the bytes against what Install took.
    w.Init("15.2.0", "", server->Url("/bytes/1"), 1, "00000000000000000000000000000000", "Quorvane");
    EXPECT_EQ(w.DownloadLength, 1);
    EXPECT_FALSE(w.InstallButton()->isVisible());  // Init leaves the buttons as they are
    // The message is the sign that the download has ended and been checked; the file is looked at
    // after it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ui->messages.empty(); }, 10000));
    ASSERT_EQ(ui->messages.size(), 1u);
    const fs::path file = dir / "updates" / "install.exe";
    EXPECT_NE(ui->messages[0].find(file.string()), std::string::npos) << ui->messages[0];
    EXPECT_EQ(qvtest::ReadFileText(file), LocalHttpsServer::Pattern(total));
    ASSERT_TRUE(QTest::qWaitFor([&] { return windows->UpdateIfOpen() == nullptr; }, 2000));  // the window closed
    ASSERT_EQ(desktop.urls.size(), 1);
    // It is the folder that is opened, not the installer in it.
    EXPECT_EQ(desktop.urls[0], QUrl::fromLocalFile(QString::fromStdString((dir / "updates").string())));
    EXPECT_FALSE(QCoreApplication::closingDown());  // nothing was run and the app goes on
    EXPECT_FALSE(fs::exists(dir / "config" / "Updater.log"));
}

TEST_F(UpdateUiTest, TheMessageSaysWhetherTheInstallersFolderOpened) {
    const int64_t total = 2000;
    const std::string md5 = qv::update::Md5Hex(LocalHttpsServer::Pattern(total));
    const fs::path file = dir / "updates" / "install.exe";
    struct Case {
        const char* name;
        bool opens;
        std::string message;
    };
    const Case cases[] = {
        {"a file manager opens it", true,
         "The update was downloaded and verified. The installer was saved as:\n" + file.string() +
             "\n\nIt is not run on this system; its folder is now open."},
        {"nothing opens it", false,
         "The update was downloaded and verified. The installer was saved as:\n" + file.string() +
             "\n\nIt is not run on this system. No file manager could be started to open its folder; "
             "find it at the path above."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        // Clears away the installer of the pass before, so that the file check below cannot be met
        // by an old file.
        fs::remove_all(dir / "updates", ec);
        ui->messages.clear();
        std::vector<QUrl> asked;
        // 99 is a count that cannot occur here. Finding 0 afterwards shows that the opener was
        // called, and before the message was given.
        size_t messagesWhenAsked = 99;
        // Replaces the desktop for this pass and answers as the case says. It holds references to
        // this pass's variables, so it must be taken out before they go.
        SetUrlOpenerForTesting([&](const QUrl& url) {
            asked.push_back(url);
            messagesWhenAsked = ui->messages.size();
            return c.opens;
        });
        UpdateWindow& w = Offer("/bytes/2000", total, md5);
        w.InstallButton()->click();
        // The wait's outcome is kept and asserted after the opener is removed. An ASSERT here
        // would leave the function on failure with the opener still pointing at dead variables.
        const bool said = QTest::qWaitFor([&] { return !ui->messages.empty(); }, 10000);
        SetUrlOpenerForTesting(nullptr);
        ASSERT_TRUE(said);
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0], QUrl::fromLocalFile(QString::fromStdString((dir / "updates").string())));
        EXPECT_EQ(messagesWhenAsked, 0u);  // opened first, then told
        EXPECT_EQ(ui->messages, std::vector<std::string>{c.message});
        EXPECT_EQ(qvtest::ReadFileText(file), LocalHttpsServer::Pattern(total));
        ASSERT_TRUE(QTest::qWaitFor([&] { return windows->UpdateIfOpen() == nullptr; }, 2000));
    }
    EXPECT_TRUE(desktop.urls.isEmpty());  // the desktop itself was never asked
}

TEST_F(UpdateUiTest, WebsiteWithoutABrowserSaysSoAndShowsTheAddress) {
    // Menu commands are found by name and called directly, without opening a menu.
    const auto* website = AppMenuHandlers().Find("QuorvaneWebsiteMenu");
    ASSERT_NE(website, nullptr);
    for (bool opens : {true, false}) {
        SCOPED_TRACE(opens ? "a browser opens it" : "no browser");
        ui->messages.clear();
        std::vector<QUrl> asked;
        SetUrlOpenerForTesting([&](const QUrl& url) {
            asked.push_back(url);
            return opens;
        });
        (*website)();
        // Taken out before the first ASSERT, which could leave the function while the opener still
        // refers to `asked` and `opens`.
        SetUrlOpenerForTesting(nullptr);
        ASSERT_EQ(asked.size(), 1u);
        // The same address is asked for in both cases; the opener's answer decides whether a
        // message follows.
        EXPECT_EQ(asked[0], QUrl(kWebsiteAddress));
        if (opens) {
            EXPECT_TRUE(ui->messages.empty());
        } else {
            ASSERT_EQ(ui->messages.size(), 1u);
            EXPECT_EQ(ui->messages[0], std::string("No web browser could be started to open the page. Its address is:\n") +
                                           kWebsiteAddress);
        }
    }
}

TEST_F(UpdateUiTest, ReleaseNotesAreFetchedAndLoadNothingThemselves) {
    // The notes name one picture on the server and one in the local file system. The first would
    // show in the server's log if it were fetched; the second is tried through loadResource below.
    server->WriteFile("notes.html", "<html><body><h3>What is new</h3><p>Faster charts.</p>"
                                    "<img src=\"" + server->Url("/files/picture.png") + "\">"
                                    "<img src=\"file:///etc/hostname\"></body></html>");
    server->ClearLog();
    UpdateWindow& w = Offer("/bytes/1", 1, "", server->Url("/files/notes.html"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.web()->toPlainText().contains("Faster charts."); }, 5000));
    // That a line is missing from the log proves something once no fetch is running any more;
    // before that the picture's request might still be on its way.
    ASSERT_TRUE(AllFetchesDone());
    for (const std::string& line : server->Log()) EXPECT_EQ(line.find("picture.png"), std::string::npos);
    EXPECT_FALSE(w.web()->openLinks());
    EXPECT_FALSE(w.web()->loadResource(QTextDocument::ImageResource, QUrl("file:///etc/hostname")).isValid());

    // An address that is not https is not fetched: a debug row says why.
    ui->messages.clear();
    // Counted before Init, so that any request it caused would raise the number.
    const size_t before = server->Log().size();
    w.Init("15.1.0", "http://127.0.0.1:" + std::to_string(server->Port()) + "/files/notes.html",
           server->Url("/bytes/1"), 1, "", "Quorvane");
    // The earlier notes are gone as soon as Init returns, although nothing is fetched in their
    // place.
    EXPECT_TRUE(w.web()->toPlainText().isEmpty());
    EXPECT_NE(ui->Log().Rows().back().find("not an https address"), std::string::npos);
    // Gives a request that should not have been made the time to reach the log.
    QTest::qWait(100);
    EXPECT_EQ(server->Log().size(), before);
}

TEST_F(UpdateUiTest, CheckForUpdatesByItemNameOffersTheFeedsVersion) {
    // This feed gives its version as shortVersionString, and 15.9 is what the window must then
    // name.
    server->WriteFile("feed.xml",
                      "<rss><channel><item><enclosure sparkle:shortVersionString=\"15.9\" urlWin64=\"" +
                          server->Url("/bytes/5") + "\" lengthWin64=\"5\"/></item></channel></rss>");
    qv::update::Updater().Init(server->Url("/files/feed.xml"), "Quorvane");
    ui->messages.clear();
    const auto* handler = AppMenuHandlers().Find("CheckForUpdates");
    ASSERT_NE(handler, nullptr);
    EXPECT_TRUE((*handler)());
    // The command returns before the feed has arrived; the window opens when it has been fetched
    // and read.
    ASSERT_TRUE(QTest::qWaitFor([&] { return windows->UpdateIfOpen() != nullptr; }, 5000));
    EXPECT_TRUE(windows->UpdateIfOpen()->Info2()->text().startsWith("Quorvane 15.9 is now available"));
    // The host comes from the feed's address and was looked up through the stub resolver.
    EXPECT_EQ(resolver->hosts.back(), "127.0.0.1");
    const auto& rows = ui->Log().Rows();
    // Searched for among all rows, since others may have been written after it.
    EXPECT_NE(std::find(rows.begin(), rows.end(), "updater is Nil"), rows.end());
}

TEST_F(UpdateUiTest, PasteShortcutDoesNotReachTheMainWindow) {
    LumetraWindow& main = windows->Main();
    main.show();
    QGuiApplication::clipboard()->setText("no trace in here\n");
    UpdateWindow& w = Offer("/bytes/1", 1, "");
    const qsizetype before = commands->PasteFiles().size();

    // Shortcuts go by the active window, so the update window is made active before its keys are
    // sent.
    QApplication::setActiveWindow(&w);
    QTest::keyClick(&w, Qt::Key_V, Qt::ControlModifier);
    // The notes view is tried as well, since a text widget handles the paste keys in its own way.
    QTest::keyClick(w.web(), Qt::Key_V, Qt::ControlModifier);
    QTest::qWait(50);
    EXPECT_EQ(commands->PasteFiles().size(), before);

    // The same keys in the main window do paste (the check above is not blind).
    QApplication::setActiveWindow(&main);
    QTest::keyClick(&main, Qt::Key_V, Qt::ControlModifier);
    // Exactly one more than at the start: the main window's paste counted, and the two tries in
    // the update window did not turn up late.
    ASSERT_TRUE(QTest::qWaitFor([&] { return commands->PasteFiles().size() == before + 1; }, 2000));
    commands->RemovePasteFiles();
}

// ---- Connect to Server -----------------------------------------------------------------

TEST_F(UpdateUiTest, ConnectToServerOpensModallyAndReportsEachLoad) {
    server->WriteFile("lc.wsdl", "<definitions><service><port><address location=\"https://pub:8443/lc\"/></port>"
                                 "</service></definitions>");
    qv::net::SetLogCollectionPortForTesting(server->Port());
    qv::net::TransferSettings settings;
    // These settings replace the ones from SetUp, so the CA file has to be given again. The
    // one-second stall limit lets the "stall" step end well within its ten-second wait.
    settings.caFile = server->CaFile();
    settings.stallSeconds = 1;
    qv::net::SetSettingsForTesting(settings);
    struct Step {
        const char* mode;
        std::string messageStart;
    };
    // Each step writes its mode for the server, presses Connect and compares the start of the
    // message. The last text stops after the host because the port differs from run to run.
    const std::vector<Step> steps = {
        {"status 404", "The server answered with HTTP status 404."},
        {"stall", "The server did not answer in time."},
        {"file lc.wsdl", "The service description was loaded.\nEndpoint: https://127.0.0.1:"},
    };
    bool sawModal = false, disabledWhileLoading = false, typedKept = false;
    int ticksWhileLoading = 0;
    // Queued before the command is called, because the command does not return while the modal
    // window is open. These steps run inside the window's own event loop and have to close it at
    // the end.
    QTimer::singleShot(0, [&] {
        ConnectToServerWindow* w = windows->ConnectToServerIfOpen();
        if (!w) return;
        sawModal = w->isVisible() && w->isModal() && QApplication::activeModalWidget() == w;
        EXPECT_EQ(w->windowTitle(), "Connect to Server");
        EXPECT_EQ(w->Label1()->text(), "Unified CM Publisher IP Address / Hostname");
        EXPECT_EQ(w->UcmIpAddr()->text(), "");
        // Typed once, before the loop. Every step uses this text, and typedKept checks at the end
        // that no load cleared it.
        QTest::keyClicks(w->UcmIpAddr(), "127.0.0.1");
        for (const Step& s : steps) {
            server->WriteFile("logcollection.mode", s.mode);
            ui->messages.clear();
            w->ConnectButton()->click();
            // Read straight after the click, before any event is handled, so the load cannot have
            // ended yet.
            disabledWhileLoading = !w->ConnectButton()->isEnabled() && w->Loading();
            // The modal window keeps serving events while the load runs.
            QTimer counter;
            QObject::connect(&counter, &QTimer::timeout, [&] { ++ticksWhileLoading; });
            // One tick every 10 ms as long as events are served. The stalled load alone takes
            // about a second, enough for far more than the 10 ticks asked for below; a load that
            // blocked the window thread would let none through.
            counter.start(10);
            const bool answered = QTest::qWaitFor([&] { return !ui->messages.empty(); }, 10000);
            counter.stop();
            EXPECT_TRUE(answered);
            EXPECT_EQ(ui->messages.size(), 1u);
            // Leaves the loop but not the function: the window must still be closed, or the
            // command would not return.
            if (ui->messages.empty()) break;
            EXPECT_EQ(ui->messages[0].rfind(s.messageStart, 0), 0u) << ui->messages[0];
            EXPECT_TRUE(w->ConnectButton()->isEnabled());
        }
        typedKept = w->UcmIpAddr()->text() == "127.0.0.1";
        w->close();
    });
    const auto* handler = AppMenuHandlers().Find("ConnectToServer");
    ASSERT_NE(handler, nullptr);
    EXPECT_TRUE((*handler)());  // returns once the modal window has closed
    EXPECT_TRUE(sawModal);
    EXPECT_TRUE(disabledWhileLoading);
    EXPECT_TRUE(typedKept);
    EXPECT_GT(ticksWhileLoading, 10);
    EXPECT_EQ(windows->ConnectToServerIfOpen(), nullptr);

    // Opening again gives a fresh window with an empty field; closing it
    // while a load runs leaves nothing behind and shows nothing.
    server->WriteFile("logcollection.mode", "stall");
    ui->messages.clear();
    QTimer::singleShot(0, [&] {
        ConnectToServerWindow* w = windows->ConnectToServerIfOpen();
        EXPECT_NE(w, nullptr);
        if (!w) return;
        EXPECT_EQ(w->UcmIpAddr()->text(), "");
        w->UcmIpAddr()->setText("127.0.0.1");
        w->ConnectButton()->click();
        // Closes in the same turn as the click, so the load is certainly still running.
        w->close();
    });
    windows->ShowConnectToServer();
    // The transfer has to end although its window is gone. The short wait after it gives a late
    // message the chance to show itself.
    ASSERT_TRUE(QTest::qWaitFor([&] { return qv::net::TheTransferDriver().RunningCount() == 0; }, 5000));
    QTest::qWait(50);
    EXPECT_TRUE(ui->messages.empty());
}

#include "UpdateWindowTest.moc"

// The start-up update check looks the feed's host up. Qt's lookup threads are
// waited for when the application ends, so a slow name server held up Quit:
// the lookup runs on a thread that nothing waits for, and answers on the
// window thread.
TEST(HostLookup, RunsOffTheWindowThreadWithoutHoldingItAndAnswersThere) {
    // Plays the slow name server: no lookup gets past its wait until this promise is fulfilled.
    // The future is shared because two lookups wait for it, each through a copy.
    std::promise<void> nameServer;
    std::shared_future<void> answered = nameServer.get_future().share();
    const std::thread::id windowThread = std::this_thread::get_id();
    // Atomic because the lookup function runs on other threads than the one that reads the count.
    std::atomic<int> onWindowThread{0};
    QtHostResolver resolver([answered, windowThread, &onWindowThread](const std::string& host) {
        if (std::this_thread::get_id() == windowThread) ++onWindowThread;
        // Would hang the test if the lookup ran on the window thread, since that same thread
        // fulfils the promise further down.
        answered.wait();
        return host == "feed.example.com";
    });
    std::map<std::string, bool> answers;
    // Once false it stays false, so one answer on a wrong thread is enough to fail. The map has no
    // lock because its answers are expected on the window thread, where it is read.
    bool answeredOnWindowThread = true;
    for (const char* host : {"feed.example.com", "nowhere.example.com"}) {
        // The callback keeps `host` as a plain pointer; it points to a string literal, so it
        // outlives the loop.
        resolver.Lookup(host, [&answers, &answeredOnWindowThread, windowThread, host](bool found) {
            answeredOnWindowThread = answeredOnWindowThread && std::this_thread::get_id() == windowThread;
            answers[host] = found;
        });
    }
    // Both lookups wait on the name server; the window thread goes on.
    QCoreApplication::processEvents();
    // An answer that came without the name server would have been delivered by the event pass
    // above.
    EXPECT_TRUE(answers.empty());
    nameServer.set_value();
    // The wait runs the event loop, which the answers need to arrive on this thread. Both must be
    // in before the locals they refer to go out of scope.
    ASSERT_TRUE(QTest::qWaitFor([&] { return answers.size() == 2; }));
    EXPECT_TRUE(answers["feed.example.com"]);
    // Looking up a missing host in the map would also give false; the size of 2 checked above
    // makes this a real answer.
    EXPECT_FALSE(answers["nowhere.example.com"]);
    EXPECT_TRUE(answeredOnWindowThread);
    EXPECT_EQ(onWindowThread.load(), 0);
}

}  // namespace update_window_test
}  // namespace
