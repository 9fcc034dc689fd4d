#include "ui/update/UpdaterUi.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostInfo>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>

#include "app/App.h"
#include "net/Transfer.h"
#include "ui/application/AppCommands.h"
#include "ui/application/DesktopOpen.h"
#include "ui/application/Guard.h"
#include "ui/connect/ConnectToServerWindow.h"
#include "ui/update/UpdateWindow.h"

namespace qv::ui {

namespace {

std::optional<std::filesystem::path>& FolderOverride() {
    static std::optional<std::filesystem::path> folder;
    return folder;
}

// The one repeating timer that drives every transfer of the run, made with
// the first transfer and kept until the application quits.
void StartTransferTimer() {
    auto* timer = new QTimer(qApp);
    timer->setObjectName("TransferTimer");
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [] {
        Guarded("TransferTimer", [] { qv::net::TheTransferDriver().Tick(); }, false);
    });
    timer->start();
}

}  // namespace

void QtHostResolver::Lookup(const std::string& host, std::function<void(bool)> done) {
    QHostInfo::lookupHost(QString::fromStdString(host), qApp, [done = std::move(done)](const QHostInfo& info) {
        Guarded("HostLookup", [&] { done(info.error() == QHostInfo::NoError && !info.addresses().isEmpty()); },
                false);
    });
}

void InstallUpdaterUi() {
    if (!qv::net::TheTransferDriver().TickerStarted()) {
        qv::net::TheTransferDriver().SetTickStarter(&StartTransferTimer);
    }
    qv::update::UpdaterServices& s = qv::update::Updater().Services();
    s.resolver = std::make_shared<QtHostResolver>();
    s.showUpdateWindow = [](const qv::update::UpdateOffer& o) {
        UpdateWindow::Instance().Init(o.version, o.notesUrl, o.installerUrl, o.length, o.md5, o.appName);
    };
    s.executable = QCoreApplication::applicationFilePath().toStdString();
    AppHooks().checkForUpdates = [] { qv::update::Updater().CheckForUpdates(); };
    AppHooks().showConnectToServer = [] { ConnectToServerWindow::ShowModal(); };
}

std::filesystem::path InstallerFolder() {
    if (FolderOverride()) return *FolderOverride();
    // The user's own cache, not the shared temporary folder: no one else can
    // place or swap a file there.
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (base.isEmpty()) base = QDir::homePath() + "/.cache";
    return std::filesystem::path(base.toStdString()) / "Quorvane" / "Updates";
}

void SetInstallerFolderForTesting(std::optional<std::filesystem::path> folder) { FolderOverride() = std::move(folder); }

bool OpenFolder(const std::filesystem::path& folder) {
    return OpenWithDesktop(QUrl::fromLocalFile(QString::fromStdString(folder.string())));
}

QWidget* UpdateWindowForScreenshot(const QString& feedFile) {
    QFile feed(feedFile);
    if (!feed.open(QIODevice::ReadOnly)) return nullptr;
    const QByteArray text = feed.readAll();
    // A checker of its own: nothing stored, nothing fetched.
    qv::update::UpdaterServices s;
    s.shortVersion = TheApp().ShortVersion();
    s.showUpdateWindow = [](const qv::update::UpdateOffer& o) {
        UpdateWindow::Instance().Init(o.version, "", o.installerUrl, o.length, o.md5, o.appName);
    };
    qv::update::UpdaterEngine reader(s);
    reader.appname = "Quorvane";
    reader.GotXML(std::string_view(text.constData(), size_t(text.size())));
    UpdateWindow* w = UpdateWindow::Current();
    if (!w) return nullptr;
    QFile notes(QFileInfo(feedFile).dir().filePath("notes.html"));
    if (notes.open(QIODevice::ReadOnly)) w->web()->setHtml(QString::fromUtf8(notes.readAll()));
    return w;
}

}  // namespace qv::ui
