// "Debug Logs": every diagnostic row of the run, in arrival order. Created
// hidden on first use, only shown and hidden afterwards; rows are never removed.
#pragma once

#include <QAbstractListModel>
#include <QWidget>
#include <string>
#include <vector>

class QListView;
class QPushButton;
class QMenuBar;

namespace qv::ui {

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
    const std::vector<std::string>& Rows() const { return rows_; }

private:
    std::vector<std::string> rows_;
};

class DebugLog : public QWidget {
    Q_OBJECT
public:
    // The single instance, created hidden on the first call.
    static DebugLog& Instance();
    static bool Exists();

    void AddRow(const std::string& text);
    const std::vector<std::string>& Rows() const { return model_->Rows(); }

    // Show Debug Log: shows the window when hidden or minimised; does nothing
    // when it is in view.
    void ShowIfHidden();
    // Writes every row followed by a line feed, whole or not at all.
    bool SaveTo(const QString& path, QString* error = nullptr);

    QListView* DebugLogList() const { return list_; }
    QPushButton* SaveLogButton() const { return saveButton_; }
    QPushButton* MemoryDebugButton() const { return memoryButton_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    DebugLog();
    void SaveLogButton_Action();
    void MemoryDebugButton_Action();

    DebugLogModel* model_ = nullptr;
    QListView* list_ = nullptr;
    QPushButton* saveButton_ = nullptr;
    QPushButton* memoryButton_ = nullptr;
};

}  // namespace qv::ui
