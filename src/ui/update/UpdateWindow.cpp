/*
 * Builds the update window in code, fills it with an offer and steers one installer download. The
 * constructor creates and wires the controls; Init stores the offer's address, length and digest,
 * then requests the notes asynchronously. Pressing Install swaps the answer buttons for a progress
 * bar and Cancel and starts an InstallerDownload, which reports back through DownloadProgress and
 * InstallerReady. Every way out goes through close(), whose event handler cuts the download off
 * from the window before Qt deletes it.
 */
#include "ui/update/UpdateWindow.h"

#include <QCloseEvent>
#include <QFont>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QTimer>

#include "app/App.h"
#include "app/UiHost.h"
#include "net/Transfer.h"
#include "ui/common/DesktopOpen.h"
#include "ui/common/Guard.h"
#include "ui/common/WindowHelpers.h"
#include "ui/update/UpdaterUi.h"
#include "update/UpdateTexts.h"
#include "update/UpdaterEngine.h"

using qv::app::App;

namespace qv::ui {

using qv::update::Localized;
using qv::update::ReplaceFirst;

namespace {

QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }
QString Q(const qv::update::LocalText& t) { return Q(Localized(t)); }

constexpr int kDesignWidth = 600;
constexpr int kDesignHeight = 400;

}  // namespace

// ---- ReleaseNotesView ----------------------------------------------------------------

ReleaseNotesView::ReleaseNotesView(QWidget* parent, App& app) : QTextBrowser(parent) {
    // With either of these on, the view would act on a click itself, loading the target over the
    // notes or passing it on before the https test below.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    // A link the user clicks opens in the browser, and only an https one.
    connect(this, &QTextBrowser::anchorClicked, this, [&app](const QUrl& url) {
        Guarded("ReleaseNotes link", [&] {
            if (url.scheme() == "https") OpenWebAddress(url, app.Ui());
        }, false);
    });
}

// The document asks here for each image or style sheet its HTML names. The empty answer leaves it
// without one, whether the name points to the network or to a local file.
QVariant ReleaseNotesView::loadResource(int, const QUrl&) { return {}; }

// ---- UpdateWindow ----------------------------------------------------------------------

UpdateWindow::UpdateWindow(App& app)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                           Qt::WindowMinimizeButtonHint),
      app_(app) {
    setObjectName("UpdateWindow");
    // The window must live on the heap and no plain pointer to it may be kept past close(); Init's
    // callback holds a QPointer for this reason.
    setAttribute(Qt::WA_DeleteOnClose, true);
    // Closing this window does not count as closing the application's last one, so it cannot end
    // the run.
    setAttribute(Qt::WA_QuitOnClose, false);
    setWindowTitle(Q(qv::update::kUpdateWindowTitle));
    setMinimumSize(64, 64);
    setMaximumSize(32000, 32000);
    SizeWindowToScreen(this, QSize(kDesignWidth, kDesignHeight));
    // Needs the size set just above, since rect() supplies the half width and height to subtract.
    // Without a screen the position is left to the system.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        move(screen->availableGeometry().center() - rect().center());
    }

    // Created in the designed order; each label and button gets its text first.
    info2_ = new QLabel(Q(qv::update::kXIsAvailable), this);
    info2_->setObjectName("Info2");
    info2_->setWordWrap(true);
    QFont small = info2_->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    info2_->setFont(small);

    web_ = new ReleaseNotesView(this, app_);
    web_->setObjectName("web");

    install_ = new QPushButton(Q(qv::update::kInstallUpdate), this);
    install_->setObjectName("InstallButton");
    // Qt gives a default button its Return key only inside a QDialog. This is a plain QWidget, so
    // the shortcut further down does that work.
    install_->setDefault(true);

    bar_ = new QProgressBar(this);
    bar_->setObjectName("bar");
    bar_->setRange(0, 100);
    bar_->setValue(0);
    bar_->setVisible(false);

    later_ = new QPushButton(Q(qv::update::kRemindMeLater), this);
    later_->setObjectName("LaterButton");

    skip_ = new QPushButton(Q(qv::update::kSkipThisVersion), this);
    skip_->setObjectName("SkipButton");

    cancel_ = new QPushButton(Q(qv::update::kCancel), this);
    cancel_->setObjectName("CancelButton");
    cancel_->setVisible(false);

    notesLabel_ = new QLabel(Q(qv::update::kReleaseNotesLabel), this);
    notesLabel_->setObjectName("ReleaseNotesLabel");
    notesLabel_->setFont(small);

    info1_ = new QLabel(Q(qv::update::kNewUpdateAvailable), this);
    info1_->setObjectName("Info1");
    QFont bold = info1_->font();
    bold.setBold(true);
    info1_->setFont(bold);

    cancelTimer_ = new QTimer(this);
    cancelTimer_->setObjectName("EnableCancelButtonTimer");
    cancelTimer_->setInterval(2000);
    cancelTimer_->setSingleShot(true);
    cancelTimer_->setTimerType(Qt::PreciseTimer);  // never before the 2000 ms are up

    for (QPushButton* b : {install_, later_, skip_, cancel_}) b->setAutoDefault(false);
    setTabOrder(web_, install_);
    setTabOrder(install_, later_);
    setTabOrder(later_, skip_);
    setTabOrder(skip_, cancel_);

    connect(install_, &QPushButton::clicked, this, [this] { Guarded("InstallButton", [this] { InstallButton_Action(); }); });
    connect(later_, &QPushButton::clicked, this, [this] { Guarded("LaterButton", [this] { LaterButton_Action(); }); });
    connect(skip_, &QPushButton::clicked, this, [this] { Guarded("SkipButton", [this] { SkipButton_Action(); }); });
    connect(cancel_, &QPushButton::clicked, this, [this] { Guarded("CancelButton", [this] { CancelButton_Action(); }); });
    connect(cancelTimer_, &QTimer::timeout, this,
            [this] { Guarded("EnableCancelButtonTimer", [this] { EnableCancelButtonTimer_Action(); }, false); });

    // Return installs; Escape answers with whichever of Remind Me Later and
    // Cancel is showing (they are never shown together).
    auto* enter = new QShortcut(QKeySequence(Qt::Key_Return), this);
    // click() works on a hidden button as well, so visibility is tested here. Once Install is
    // pressed the button is hidden and disabled, and Return cannot start a second download.
    connect(enter, &QShortcut::activated, this, [this] {
        if (install_->isVisible() && install_->isEnabled()) install_->click();
    });
    // In the first two seconds of a download Later is hidden and Cancel still disabled, so Escape
    // does nothing then.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, [this] {
        if (later_->isVisible() && later_->isEnabled()) later_->click();
        else if (cancel_->isVisible() && cancel_->isEnabled()) cancel_->click();
    });
    // Qt holds back a hidden widget's resize event until it is shown, so the first layout is made
    // here.
    PlaceControls();
}

UpdateWindow::~UpdateWindow() {
    // Whatever still runs ends on its own; nothing of it reaches this window.
    if (download_) {
        // Detached first, so that nothing the cancelling sets off can call a listener already
        // being destroyed.
        download_->Detach();
        download_->Cancel();
    }
    if (notes_) notes_->Cancel();
}

void UpdateWindow::PlaceControls() {
    // The designed layout at 600 x 400; the anchors keep the distances to the
    // edges named for each control. The progress bar and Cancel share the
    // button row from the start.
    const int dw = width() - kDesignWidth;
    // Both differences turn negative in a window smaller than the design: at the minimum width of
    // 64, dw is -536 and the bar's 398 + dw would be -138, hence the clamps to 0.
    const int dh = height() - kDesignHeight;
    const int buttonHeight = std::max(20, install_->sizeHint().height());
    // The row's lower edge stays 20 above the window's. With a button height of 30 at the design
    // size, rowTop is 350 and the notes end at 110 + 228 = 338; that gap of 12 holds for other
    // button heights too.
    const int rowTop = 380 + dh - buttonHeight;
    info1_->setGeometry(20, 14, 560 + dw, 20);
    info2_->setGeometry(20, 46, 560 + dw, 30);
    notesLabel_->setGeometry(20, 82, 263 + dw, 16);
    web_->setGeometry(20, 110, 560 + dw, std::max(0, 238 + dh + 20 - buttonHeight));
    skip_->setGeometry(26 + dw, rowTop, 202, buttonHeight);
    later_->setGeometry(240 + dw, rowTop, 150, buttonHeight);
    install_->setGeometry(402 + dw, rowTop, 178, buttonHeight);
    bar_->setGeometry(20, rowTop, std::max(0, 398 + dw), buttonHeight);
    cancel_->setGeometry(430 + dw, rowTop, 150, buttonHeight);
}

void UpdateWindow::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    PlaceControls();
}

void UpdateWindow::Init(const std::string& version, const std::string& notesUrl, const std::string& installerUrl,
                        int64_t length, const std::string& md5, const std::string& appName) {
    setWindowTitle(Q(qv::update::kUpdateWindowTitle));
    DownloadURL = installerUrl;
    DownloadLength = length;
    DownloadCheckSum = md5;
    info1_->setText(Q(ReplaceFirst(Localized(qv::update::kNewUpdateAvailable), "%", appName)));
    // The app name goes in last, so a percent sign within it is not taken for a placeholder still
    // to be filled.
    std::string text = Localized(qv::update::kXIsAvailable);
    text = ReplaceFirst(text, "%3", app_.ShortVersion());
    text = ReplaceFirst(text, "%2", version);
    text = ReplaceFirst(text, "%1", appName);
    info2_->setText(Q(text));

    // A new page replaces the old one, also while that one still loads.
    if (notes_) notes_->Cancel();
    notes_.reset();
    web_->clear();
    // A cancelled fetch may still report. Its captured number then no longer matches, and its page
    // is dropped instead of overwriting the newer one. A failed fetch leaves the view blank, and
    // Install works regardless.
    const uint64_t generation = ++notesGeneration_;
    QPointer<UpdateWindow> self(this);
    notes_ = qv::update::Updater().FetchReleaseNotes(
        notesUrl, [self, generation](bool ok, const std::string& html) {
            if (!self || generation != self->notesGeneration_) return;
            self->notes_.reset();
            if (ok) self->web_->setHtml(Q(html));
        });

    BringToFront(this);
}

void UpdateWindow::InstallButton_Action() {
    install_->setEnabled(false);
    install_->setVisible(false);
    later_->setVisible(false);
    skip_->setVisible(false);
    bar_->setVisible(true);
    // Cancel shows at once but answers only when the timer fires; the window's own close button
    // works throughout.
    cancel_->setEnabled(false);
    cancel_->setVisible(true);
    cancelTimer_->start();
    qv::update::Updater().SetSocketProxy(sock);
    CURLStartDownload();
}

void UpdateWindow::CURLStartDownload() {
    // The values of this moment are the ones the bytes are checked against.
    download_ = std::make_shared<qv::update::InstallerDownload>(qv::update::Updater(), DownloadURL, DownloadLength,
                                                                DownloadCheckSum, InstallerFolder());
    // Must come before Start: the progress callback aborts a transfer whose download has no
    // listener, and a finished file without one is discarded.
    download_->SetListener(this);
    download_->Start(sock);
}

void UpdateWindow::LaterButton_Action() {
    // Clears the stored version, as a refused address or a failed write does. Skip leaves it
    // untouched.
    qv::update::Updater().SetLastUpdateVersion("");
    close();
}

void UpdateWindow::SkipButton_Action() { close(); }

void UpdateWindow::CancelButton_Action() { close(); }

void UpdateWindow::EnableCancelButtonTimer_Action() { cancel_->setEnabled(true); }

void UpdateWindow::closeEvent(QCloseEvent* e) {
    // Null until Install is pressed. After a finished download Cancel finds no transfer left and
    // does nothing.
    if (download_) {
        download_->Cancel();
        download_->Detach();
    }
    QWidget::closeEvent(e);
}

// The cast cuts off the fraction, so 99.9 shows as 99 and the bar is full only at 100.
void UpdateWindow::DownloadProgress(double percent) { bar_->setValue(static_cast<int>(percent)); }

void UpdateWindow::InstallerReady(const std::filesystem::path& file) {
    // The installer is a Windows program: it is kept and named, never run.
    // The application goes on running.
    // The folder is opened first, so that the message can say whether it did.
    close();
    // close() only schedules the deletion, and from here on no member is used; `file` belongs to
    // the caller, which is still running.
    const bool opened = OpenFolder(file.parent_path());
    const std::string_view text = opened ? qv::update::kInstallerSaved : qv::update::kInstallerSavedFolderNotOpened;
    qv::update::Updater().ShowMessage(ReplaceFirst(std::string(text), "%", file.string()));
}

}  // namespace qv::ui
