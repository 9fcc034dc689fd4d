// The "Software Update" window: offers a newer version with its release
// notes and downloads, checks and keeps its installer.
//
// It has no menu bar of its own and is a window of its own, so the main
// window's shortcuts (Ctrl+V pastes a trace there) never act while it is in
// front. The notes are fetched by the transfer layer and shown by a viewer
// that loads nothing itself. Closing the window destroys it; a download
// under way is cancelled and ends quietly.
#pragma once

#include <QPointer>
#include <QTextBrowser>
#include <QWidget>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "update/InstallerDownload.h"
#include "update/UpdateSupport.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace qv::app {
class App;
}  // namespace qv::app

namespace qv::net {
class Transfer;
}

namespace qv::ui {

// Shows release notes from text it is given; it fetches nothing, follows no
// link itself and loads no image or style sheet.
class ReleaseNotesView : public QTextBrowser {
    Q_OBJECT
public:
    // `app` tells the user when no browser opens a link.
    ReleaseNotesView(QWidget* parent, app::App& app);
    QVariant loadResource(int type, const QUrl& name) override;
};

class UpdateWindow : public QWidget, public qv::update::InstallerDownloadListener {
    Q_OBJECT
public:
    // Built hidden; `app` gives the running version and the user-facing services.
    explicit UpdateWindow(app::App& app);
    ~UpdateWindow() override;

    // Fills the window with an offered release and shows it (or brings it to the front).
    void Init(const std::string& version, const std::string& notesUrl, const std::string& installerUrl,
              int64_t length, const std::string& md5, const std::string& appName);

    // ---- handlers ----
    void InstallButton_Action();
    void CURLStartDownload();
    void LaterButton_Action();
    void SkipButton_Action();
    void CancelButton_Action();
    void EnableCancelButtonTimer_Action();

    // ---- controls ----
    QLabel* Info1() const { return info1_; }
    QLabel* Info2() const { return info2_; }
    QLabel* ReleaseNotesLabel() const { return notesLabel_; }
    ReleaseNotesView* web() const { return web_; }
    QPushButton* InstallButton() const { return install_; }
    QPushButton* LaterButton() const { return later_; }
    QPushButton* SkipButton() const { return skip_; }
    QPushButton* CancelButton() const { return cancel_; }
    QProgressBar* bar() const { return bar_; }
    QTimer* EnableCancelButtonTimer() const { return cancelTimer_; }

    // ---- the offer as Init gave it ----
    std::string DownloadURL;
    int64_t DownloadLength = 0;
    std::string DownloadCheckSum;
    // The proxy fields of the download (none are read from the system here).
    qv::update::ProxySocket sock;
    // The download under way, from the Install press until the window goes.
    const std::shared_ptr<qv::update::InstallerDownload>& Download() const { return download_; }

    // InstallerDownloadListener
    void DownloadProgress(double percent) override;
    void InstallerReady(const std::filesystem::path& file) override;

protected:
    void closeEvent(QCloseEvent* e) override;  // Event_Close
    void resizeEvent(QResizeEvent* e) override;

private:
    void PlaceControls();

    app::App& app_;
    QLabel* info1_ = nullptr;
    QLabel* info2_ = nullptr;
    QLabel* notesLabel_ = nullptr;
    ReleaseNotesView* web_ = nullptr;
    QPushButton* install_ = nullptr;
    QPushButton* later_ = nullptr;
    QPushButton* skip_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QTimer* cancelTimer_ = nullptr;
    std::shared_ptr<qv::update::InstallerDownload> download_;
    std::shared_ptr<qv::net::Transfer> notes_;
    uint64_t notesGeneration_ = 0;
};

}  // namespace qv::ui
