// The few things the core asks of a user interface. The Qt layer implements
// it with windows; HeadlessUi serves tests and the benchmark.
#pragma once

#include <string>
#include <vector>

class UiHost {
public:
    enum class Answer { Yes, No, Cancel };

    virtual ~UiHost() = default;
    // One row of the debug log.
    virtual void AddDebugRow(const std::string& row) = 0;
    // Modal message box with a fixed text.
    virtual void ShowMessage(const std::string& text) = 0;
    // Three-way question (e.g. append or clear); returns the button chosen.
    virtual Answer AskYesNoCancel(const std::string& text, const std::string& yes, const std::string& no,
                                  const std::string& cancel) = 0;
    // Progress of a load; Close is called on every path out of the load.
    virtual void ProgressShow(const std::string& title) {}
    virtual void ProgressUpdate(const std::string& status, int64_t done, int64_t total) {}
    virtual void ProgressClose() {}
    // Lets pending events run once (the load yields here between files).
    virtual void ProcessEvents() {}
};

class HeadlessUi : public UiHost {
public:
    void AddDebugRow(const std::string& row) override { debugRows.push_back(row); }
    void ShowMessage(const std::string& text) override { messages.push_back(text); }
    Answer AskYesNoCancel(const std::string&, const std::string&, const std::string&, const std::string&) override {
        return nextAnswer;
    }
    void ProgressShow(const std::string&) override { progressOpen = true; }
    void ProgressClose() override { progressOpen = false; }

    std::vector<std::string> debugRows;
    std::vector<std::string> messages;
    Answer nextAnswer = Answer::Cancel;
    bool progressOpen = false;
};
