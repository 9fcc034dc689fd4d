// The core's user-interface services on Qt: message boxes, the append-or-clear
// question, the progress window, the debug log window, the folder dialogs and
// one turn of the event loop. The host keeps the debug log window (made hidden
// with the first row, kept for the run) and the progress window of the
// running load.
#pragma once

#include <QPointer>

#include "app/UiHost.h"

class QWidget;

namespace qv::ui {

class DebugLog;
class ProgressWindow;

class QtUiHost : public app::UiHost {
public:
    QtUiHost() = default;
    ~QtUiHost() override;
    QtUiHost(const QtUiHost&) = delete;
    QtUiHost& operator=(const QtUiHost&) = delete;

    // The debug log window, made hidden on first use.
    DebugLog& Log();
    // The progress window of the running load; null when none is up.
    ProgressWindow* Progress() const;
    // The window the progress box gives the focus back to when no other
    // window was active as it opened (the main window).
    void SetMainWindow(QWidget* window) { mainWindow_ = window; }

    void AddDebugRow(const std::string& row) override;
    void AddDebugRows(std::vector<std::string> rows) override;
    // Application-modal. During a load the box is left open and the call
    // returns at once: the load goes on beneath it. A box with
    // kLoadRunningText closes when the load ends.
    void ShowMessage(const std::string& text) override;
    // Caution icon; `yes` is the default button, `no` the alternate one; an
    // empty `cancel` gives the platform's own Cancel button and the
    // explanation "Cancel to do nothing. ".
    Answer AskYesNoCancel(const std::string& text, const std::string& yes, const std::string& no,
                          const std::string& cancel) override;
    void ProgressShow(const app::ProgressInfo& info) override;
    void ProgressUpdate(const app::ProgressInfo& info) override;
    void ProgressClose() override;
    void ProcessEvents() override;
    std::optional<app::FolderReadOptions> AskFolderReadOptions() override;
    std::optional<std::filesystem::path> ChooseFolder() override;
    std::optional<std::filesystem::path> ChooseOpenFile() override;
    std::optional<std::filesystem::path> ChooseSaveFile(const std::string& suggestedName,
                                                        const std::string& fileType) override;

private:
    ProgressWindow& ShownProgress();
    // The window a box or dialog is shown over.
    QWidget* DialogParent() const;

    QPointer<DebugLog> log_;
    QPointer<ProgressWindow> progress_;
    QPointer<QWidget> mainWindow_;
};

}  // namespace qv::ui
