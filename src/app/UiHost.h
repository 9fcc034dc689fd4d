// The few things the core asks of a user interface. The Qt layer implements
// it with windows; HeadlessUi serves tests and the benchmark.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qv::app {

struct FolderReadOptions;

// What the progress window shows during a load.
struct ProgressInfo {
    std::string textLine1;
    std::string textLine2;
    std::string timeRemaining;
    int64_t maximum = 0;
    int64_t value = 0;
};

class UiHost {
public:
    enum class Answer { Yes, No, Cancel };

    virtual ~UiHost() = default;
    // One row of the debug log.
    virtual void AddDebugRow(const std::string& row) = 0;
    // Several, in order (a file's rows come at once).
    virtual void AddDebugRows(std::vector<std::string> rows) {
        for (const std::string& row : rows) AddDebugRow(row);
    }
    // Modal message box with a fixed text.
    virtual void ShowMessage(const std::string& text) = 0;
    // Three-way question (e.g. append or clear); returns the button chosen.
    virtual Answer AskYesNoCancel(const std::string& text, const std::string& yes, const std::string& no,
                                  const std::string& cancel) = 0;
    // Progress of a load: shown (and drawn) at once, updated per file and
    // drawn at the next turn of the event loop, closed on every path out of
    // the load.
    virtual void ProgressShow(const ProgressInfo& info) {}
    virtual void ProgressUpdate(const ProgressInfo& info) {}
    virtual void ProgressClose() {}
    // Lets pending events run once (the load yields here between files).
    virtual void ProcessEvents() {}
    // The read-options dialog of the open-folder command; nullopt when cancelled.
    virtual std::optional<FolderReadOptions> AskFolderReadOptions();
    // The platform's choose-a-folder dialog; nullopt when cancelled.
    virtual std::optional<std::filesystem::path> ChooseFolder() { return std::nullopt; }
    // Save dialog suggesting `suggestedName` for a file of `fileType`; nullopt when cancelled.
    virtual std::optional<std::filesystem::path> ChooseSaveFile(const std::string& suggestedName,
                                                                const std::string& fileType) {
        return std::nullopt;
    }
    // Open dialog for one file of any name; nullopt when cancelled.
    virtual std::optional<std::filesystem::path> ChooseOpenFile() { return std::nullopt; }
};

class HeadlessUi : public UiHost {
public:
    void AddDebugRow(const std::string& row) override { debugRows.push_back(row); }
    void AddDebugRows(std::vector<std::string> rows) override {
        for (std::string& row : rows) debugRows.push_back(std::move(row));
    }
    void ShowMessage(const std::string& text) override { messages.push_back(text); }
    Answer AskYesNoCancel(const std::string&, const std::string&, const std::string&, const std::string&) override {
        return nextAnswer;
    }
    void ProgressShow(const ProgressInfo& info) override {
        progressOpen = true;
        progress.push_back(info);
    }
    void ProgressUpdate(const ProgressInfo& info) override { progress.push_back(info); }
    void ProgressClose() override { progressOpen = false; }
    std::optional<FolderReadOptions> AskFolderReadOptions() override;
    std::optional<std::filesystem::path> ChooseFolder() override { return folderAnswer; }
    std::optional<std::filesystem::path> ChooseSaveFile(const std::string&, const std::string&) override {
        return saveAnswer;
    }
    std::optional<std::filesystem::path> ChooseOpenFile() override { return openAnswer; }

    std::vector<std::string> debugRows;
    std::vector<std::string> messages;
    std::vector<ProgressInfo> progress;  // every state shown, in order
    Answer nextAnswer = Answer::Cancel;
    bool progressOpen = false;
    bool readOptionsOk = false;  // answer of the read-options dialog
    std::shared_ptr<FolderReadOptions> readOptions;  // used when readOptionsOk (defaults when null)
    std::optional<std::filesystem::path> folderAnswer;
    std::optional<std::filesystem::path> saveAnswer;
    std::optional<std::filesystem::path> openAnswer;
};

}  // namespace qv::app
