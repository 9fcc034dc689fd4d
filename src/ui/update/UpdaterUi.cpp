#include "ui/update/UpdaterUi.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <atomic>
#include <netdb.h>
#include <sys/socket.h>
#include <thread>

#include "net/Transfer.h"
#include "ui/common/DesktopOpen.h"
#include "ui/common/Guard.h"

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

bool SystemResolves(const std::string& host) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (found) ::freeaddrinfo(found);
    return rc == 0;
}

}  // namespace

QtHostResolver::QtHostResolver(Resolve resolve) : resolve_(std::move(resolve)) {
    if (!resolve_) resolve_ = &SystemResolves;
}

void QtHostResolver::Lookup(const std::string& host, std::function<void(bool)> done) {
    // The thread shares only this answer with the window thread: when the run
    // ends first, it finishes (or dies with the process) touching nothing else.
    struct Answer {
        std::atomic<bool> ready{false};
        std::atomic<bool> found{false};
    };
    auto answer = std::make_shared<Answer>();
    try {
        std::thread([answer, resolve = resolve_, host] {
            bool found = false;
            try {
                found = resolve(host);
            } catch (...) {
            }
            answer->found = found;
            answer->ready = true;
        }).detach();
    } catch (const std::exception& e) {
        // The lookup serves the checker: the note goes to the checker's debug rows.
        qv::update::Updater().LogDebug(std::string("Host lookup could not start: ") + e.what());
        answer->ready = true;
    }
    // Picked up on the window thread; the timer goes with the application.
    auto* poll = new QTimer(qApp);
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, answer, done = std::move(done)] {
        if (!answer->ready) return;
        poll->stop();
        poll->deleteLater();
        Guarded("HostLookup", [&] { done(answer->found); }, false);
    });
    poll->start();
}

void InstallUpdaterUi(std::function<void(const qv::update::UpdateOffer&)> showUpdateWindow) {
    if (!qv::net::TheTransferDriver().TickerStarted()) {
        qv::net::TheTransferDriver().SetTickStarter(&StartTransferTimer);
    }
    qv::update::UpdaterServices& s = qv::update::Updater().Services();
    s.resolver = std::make_shared<QtHostResolver>();
    s.showUpdateWindow = std::move(showUpdateWindow);
    s.executable = QCoreApplication::applicationFilePath().toStdString();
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

}  // namespace qv::ui
