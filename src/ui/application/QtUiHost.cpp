#include "ui/application/QtUiHost.h"

#include <algorithm>

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>

#include "app/App.h"
#include "ui/common/Dialogs.h"
#include "ui/application/LoadInputGate.h"
#include "ui/diagnostics/DebugLog.h"
#include "ui/diagnostics/ProgressWindow.h"

using qv::app::FolderReadOptions;
using qv::app::ProgressInfo;
using qv::app::UiHost;

namespace qv::ui {

namespace {
QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }

void Fill(ProgressWindow& w, const ProgressInfo& info) {
    w.TextLine1()->setText(Q(info.textLine1));
    w.TextLine2()->setText(Q(info.textLine2));
    w.TimeRemainingText()->setText(Q(info.timeRemaining));
    // The bar counts the work in bytes read: a big load is drawn in coarser steps.
    const int64_t most = std::max<int64_t>(0, info.maximum);
    const int64_t step = most / INT32_MAX + 1;
    const int max = static_cast<int>(most / step);
    // A bar that moves by a pixel or more repaints itself at once, and the
    // whole box with it: held here, it is drawn with the rest at the next
    // turn of the event loop.
    QProgressBar* bar = w.ProgressBar1();
    bar->setUpdatesEnabled(false);
    bar->setRange(0, std::max(1, max));
    bar->setValue(static_cast<int>(std::clamp<int64_t>(info.value / step, 0, max)));
    bar->setUpdatesEnabled(true);
}
}  // namespace

QtUiHost::~QtUiHost() {
    // Once Qt has gone (the end of the process) its widgets go with the process.
    if (!QCoreApplication::instance()) return;
    delete progress_.data();
    delete log_.data();
}

DebugLog& QtUiHost::Log() {
    if (!log_) log_ = new DebugLog(*this);
    return *log_;
}

ProgressWindow* QtUiHost::Progress() const { return progress_.data(); }

ProgressWindow& QtUiHost::ShownProgress() {
    if (!progress_) progress_ = new ProgressWindow(nullptr);
    return *progress_;
}

void QtUiHost::AddDebugRow(const std::string& row) { Log().AddRow(row); }

void QtUiHost::AddDebugRows(std::vector<std::string> rows) { Log().AddRows(std::move(rows)); }

QWidget* QtUiHost::DialogParent() const {
    // Never the progress box nor a window already hidden: the progress box
    // is deleted when a load ends, which can happen while a box is open on
    // it, taking the box (and the stack it is shown from) with it.
    QWidget* active = QApplication::activeWindow();
    if (!active || !active->isVisible() || active == progress_.data()) return mainWindow_.data();
    return active;
}

void QtUiHost::ShowMessage(const std::string& text) {
    QMessageBox box(DialogParent());
    // A load's notes name each file: for a folder of thousands the box grew
    // taller than any screen, its button out of reach. It shows their head,
    // the whole text stays behind Show Details.
    constexpr qsizetype kShownLines = 20, kShownChars = 2000;
    const QString whole = Q(text);
    const QStringList lines = whole.split(u'\n');
    QString head = lines.mid(0, kShownLines).join(u'\n');
    if (head.size() > kShownChars) head.truncate(head[kShownChars - 1].isHighSurrogate() ? kShownChars - 1 : kShownChars);
    if (head.size() < whole.size()) {
        const qsizetype more = lines.size() - head.count(u'\n') - 1;
        head += more > 0 ? QString("\n\n... and %1 more lines (Show Details...).").arg(more)
                         : QString("...\n\n(The whole text: Show Details...)");
        box.setText(head);
        box.setDetailedText(whole);
    } else {
        box.setText(whole);
    }
    box.setIcon(QMessageBox::NoIcon);
    box.exec();
}

UiHost::Answer QtUiHost::AskYesNoCancel(const std::string& text, const std::string& yes, const std::string& no,
                                        const std::string& cancel) {
    QMessageBox box(nullptr);
    box.setIcon(QMessageBox::Warning);
    box.setText(Q(text));
    QPushButton* yesButton = box.addButton(Q(yes), QMessageBox::AcceptRole);
    QPushButton* noButton = box.addButton(Q(no), QMessageBox::DestructiveRole);
    if (cancel.empty()) {
        box.setInformativeText("Cancel to do nothing. ");
        box.addButton(QMessageBox::Cancel);
    } else {
        box.addButton(Q(cancel), QMessageBox::RejectRole);
    }
    box.setDefaultButton(yesButton);
    box.exec();
    if (box.clickedButton() == yesButton) return Answer::Yes;
    if (box.clickedButton() == noButton) return Answer::No;
    return Answer::Cancel;
}

void QtUiHost::ProgressShow(const ProgressInfo& info) {
    ProgressWindow& w = ShownProgress();
    Fill(w, info);
    // The box goes back to the window the user was in, else the main window.
    QWidget* active = QApplication::activeWindow();
    if (!active || active == &w) active = mainWindow_.data();
    w.SetReturnWindow(active);
    LoadInputGate::Shut(&w);
    w.show();
    w.RepaintNow();
}

void QtUiHost::ProgressUpdate(const ProgressInfo& info) {
    // A box the user closed stays closed; it is filled all the same. It is
    // drawn at the next turn of the event loop, not here: a folder of small
    // files gives a state a file, and painting each held the window's
    // thread for most of the load. The load turns the loop a few tens of
    // times a second, and each turn shows the latest state.
    Fill(ShownProgress(), info);
}

void QtUiHost::ProgressClose() {
    // The box is gone; the next load makes a new one.
    if (ProgressWindow* w = progress_.data()) {
        progress_ = nullptr;
        w->hide();
        w->deleteLater();
    }
    // Outside a load (nothing holds the lock) the gate opens here; a load's
    // gate opens when the load releases its lock, after the hand-over.
    LoadInputGate::Open();
}

void QtUiHost::ProcessEvents() { QCoreApplication::processEvents(); }

std::optional<FolderReadOptions> QtUiHost::AskFolderReadOptions() {
    ReadOptions r = TheDialogs().AskReadOptions(DialogParent(), *this);
    if (!r.ok) return std::nullopt;
    return FolderReadOptions(r);
}

std::optional<std::filesystem::path> QtUiHost::ChooseFolder() {
    auto folder = TheDialogs().ChooseFolder(DialogParent());
    if (!folder) return std::nullopt;
    return std::filesystem::path(folder->toStdString());
}

std::optional<std::filesystem::path> QtUiHost::ChooseOpenFile() {
    // Any file may be chosen: CDR files carry no fixed extension.
    auto path = TheDialogs().OpenFile(DialogParent());
    if (!path) return std::nullopt;
    return std::filesystem::path(path->toStdString());
}

std::optional<std::filesystem::path> QtUiHost::ChooseSaveFile(const std::string& suggestedName, const std::string&) {
    auto path = TheDialogs().SaveFile(DialogParent(), Q(suggestedName));
    if (!path) return std::nullopt;
    return std::filesystem::path(path->toStdString());
}

}  // namespace qv::ui
