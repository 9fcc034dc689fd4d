// "Debug Logs": every diagnostic row of the run, in arrival order. The UI
// host makes it hidden with the first row; it is only shown and hidden
// afterwards, and rows are never removed. Its "Memory Debug" button opens the
// memory debugger, of which it keeps the one open.
#pragma once

#include <QAbstractListModel>
#include <QPointer>
#include <QWidget>
#include <string>
#include <vector>

class QListView;
class QPushButton;
class QMenuBar;

namespace qv::app {
class UiHost;
}  // namespace qv::app

namespace qv::ui {

class MemoryDebugWindow;

// The rows as a list model: one text per row, no widget item per row.
class DebugLogModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(rows_.size());
    }
    QVariant data(const QModelIndex& index, int role) const override;
    void Append(const std::string& row);
    // Several rows as one insertion: a load leaves a dozen a file.
    void Append(std::vector<std::string> rows);
    const std::vector<std::string>& Rows() const { return rows_; }

private:
    std::vector<std::string> rows_;
};

class DebugLog : public QWidget {
    Q_OBJECT
public:
    // `ui` tells the user when the log could not be saved.
    explicit DebugLog(app::UiHost& ui);
    // The memory debugger goes with the log.
    ~DebugLog() override;

    void AddRow(const std::string& text);
    void AddRows(std::vector<std::string> rows);
    const std::vector<std::string>& Rows() const { return model_->Rows(); }

    // Show Debug Log: shows the window when hidden or minimised; does nothing
    // when it is in view.
    void ShowIfHidden();
    // Writes every row followed by a line feed, whole or not at all.
    bool SaveTo(const QString& path, QString* error = nullptr);

    QListView* DebugLogList() const { return list_; }
    QPushButton* SaveLogButton() const { return saveButton_; }
    QPushButton* MemoryDebugButton() const { return memoryButton_; }
    // The open memory debugger, or a new one, shown at once.
    MemoryDebugWindow& MemoryDebugger();
    // The open memory debugger, or null.
    MemoryDebugWindow* MemoryDebuggerIfOpen() const;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void SaveLogButton_Action();
    void MemoryDebugButton_Action();

    DebugLogModel* model_ = nullptr;
    QListView* list_ = nullptr;
    QPushButton* saveButton_ = nullptr;
    QPushButton* memoryButton_ = nullptr;
    app::UiHost& ui_;
    QPointer<MemoryDebugWindow> memory_;
};

}  // namespace qv::ui
