#include "ui/application/QtUiHost.h"

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>

#include "app/App.h"
#include "ui/application/Dialogs.h"
#include "ui/application/LoadInputGate.h"
#include "ui/diagnostics/DebugLog.h"
#include "ui/diagnostics/ProgressWindow.h"
#include "ui/main_window/LumetraWindow.h"

namespace qv::ui {

namespace {
QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }

void Fill(const ProgressInfo& info) {
    ProgressWindow& w = ProgressWindow::Instance();
    w.TextLine1()->setText(Q(info.textLine1));
    w.TextLine2()->setText(Q(info.textLine2));
    w.TimeRemainingText()->setText(Q(info.timeRemaining));
    const int max = static_cast<int>(std::max<int64_t>(0, std::min<int64_t>(info.maximum, INT32_MAX)));
    w.ProgressBar1()->setRange(0, std::max(1, max));
    w.ProgressBar1()->setValue(static_cast<int>(std::max<int64_t>(0, std::min<int64_t>(info.value, max))));
}
}  // namespace

void QtUiHost::AddDebugRow(const std::string& row) { DebugLog::Instance().AddRow(row); }

void QtUiHost::ShowMessage(const std::string& text) {
    QMessageBox box(QApplication::activeWindow());
    box.setText(Q(text));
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
    Fill(info);
    ProgressWindow& w = ProgressWindow::Instance();
    // The box goes back to the window the user was in, else the main window.
    QWidget* active = QApplication::activeWindow();
    if (!active || active == &w) active = LumetraWindow::Exists() ? &LumetraWindow::Instance() : nullptr;
    w.SetReturnWindow(active);
    LoadInputGate::Shut();
    w.show();
    w.RepaintNow();
}

void QtUiHost::ProgressUpdate(const ProgressInfo& info) {
    Fill(info);
    ProgressWindow::Instance().RepaintNow();
}

void QtUiHost::ProgressClose() {
    ProgressWindow::CloseWindow();
    // Outside a load (nothing holds the lock) the gate opens here; a load's
    // gate opens when the load releases its lock, after the hand-over.
    LoadInputGate::Open();
}

void QtUiHost::ProcessEvents() { QCoreApplication::processEvents(); }

std::optional<FolderReadOptions> QtUiHost::AskFolderReadOptions() {
    ReadOptions r = TheDialogs().AskReadOptions(QApplication::activeWindow());
    if (!r.ok) return std::nullopt;
    return FolderReadOptions(r);
}

std::optional<std::filesystem::path> QtUiHost::ChooseFolder() {
    auto folder = TheDialogs().ChooseFolder(QApplication::activeWindow());
    if (!folder) return std::nullopt;
    return std::filesystem::path(folder->toStdString());
}

std::optional<std::filesystem::path> QtUiHost::ChooseOpenFile() {
    // Any file may be chosen: CDR files carry no fixed extension.
    auto path = TheDialogs().OpenFile(QApplication::activeWindow());
    if (!path) return std::nullopt;
    return std::filesystem::path(path->toStdString());
}

std::optional<std::filesystem::path> QtUiHost::ChooseSaveFile(const std::string& suggestedName, const std::string&) {
    auto path = TheDialogs().SaveFile(QApplication::activeWindow(), Q(suggestedName));
    if (!path) return std::nullopt;
    return std::filesystem::path(path->toStdString());
}

}  // namespace qv::ui
