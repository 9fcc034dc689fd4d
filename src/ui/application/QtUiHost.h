// The core's user-interface services on Qt: message boxes, the append-or-clear
// question, the progress window, the debug log window, the folder dialogs and
// one turn of the event loop.
#pragma once

#include "app/UiHost.h"

namespace qv::ui {

class QtUiHost : public UiHost {
public:
    void AddDebugRow(const std::string& row) override;
    void ShowMessage(const std::string& text) override;
    // Caution icon; `yes` is the default button, `no` the alternate one; an
    // empty `cancel` gives the platform's own Cancel button and the
    // explanation "Cancel to do nothing. ".
    Answer AskYesNoCancel(const std::string& text, const std::string& yes, const std::string& no,
                          const std::string& cancel) override;
    void ProgressShow(const ProgressInfo& info) override;
    void ProgressUpdate(const ProgressInfo& info) override;
    void ProgressClose() override;
    void ProcessEvents() override;
    std::optional<FolderReadOptions> AskFolderReadOptions() override;
    std::optional<std::filesystem::path> ChooseFolder() override;
    std::optional<std::filesystem::path> ChooseOpenFile() override;
    std::optional<std::filesystem::path> ChooseSaveFile(const std::string& suggestedName,
                                                        const std::string& fileType) override;
};

}  // namespace qv::ui
