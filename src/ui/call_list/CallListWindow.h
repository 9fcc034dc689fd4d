// "Call List": the calls of the application's call list, one per row, with a
// number search, a cause pop-up, CDR file import (button or drop), CDR text
// export, the detail sheet of a call and "Generate Filter", which narrows the
// main window to the selected call's signalling. One window for the run,
// made hidden on first use (the window registry keeps it); closing it only
// hides it.
#pragma once

#include <QAbstractTableModel>
#include <QMainWindow>
#include <QStringList>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "app/menus/MenuModel.h"
#include "cdr/CallList.h"
#include "parsers/FileRef.h"
#include "cdr/CallListFilter.h"
#include "ui/common/AnchorLayout.h"
#include "ui/common/RowTableView.h"
#include "ui/common/WindowPeers.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace qv::ui {

class LumetraWindow;
class QtMenuBar;

// Rows over a call list: row r is the call at position r + 1; the cells are
// made when the view asks for them, so a list of any length shows at once.
// A cell shows the head of a long value; Copy takes it whole (kCopyTextRole).
class CallListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    // Shows the list (a model reset); null shows nothing.
    void SetList(std::shared_ptr<const cdr::CallList> list);
    const std::shared_ptr<const cdr::CallList>& List() const { return list_; }

private:
    std::shared_ptr<const cdr::CallList> list_;
};

// The list box: takes dropped files and folders of any name. Its columns share
// the width until the user sizes one; from then on they keep their widths.
class CallListView : public RowTableView {
    Q_OBJECT
public:
    explicit CallListView(QWidget* parent = nullptr);
    std::function<void(const std::vector<FileRef>&)> onDrop;
    // Local files and folders among the dropped items.
    static std::vector<FileRef> DroppedPaths(const QMimeData* mime);

protected:
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dragLeaveEvent(QDragLeaveEvent* e) override;
    void dropEvent(QDropEvent* e) override;
};

class CallListWindow : public QMainWindow {
    Q_OBJECT
public:
    // Made hidden; "Generate Filter" and "Clear All Filters" work on `main`'s filter set.
    CallListWindow(WindowContext context, LumetraWindow& main);

    // ---- hand-over ----
    void SetNewCallList(std::shared_ptr<const cdr::CallList> list);
    void SetUnfilteredcallList();

    // ---- display ----
    void FillListBox();
    void FilterList();
    void FilterList(const cdr::CallFilterData& filter, const std::shared_ptr<const cdr::CallList>& list);

    // ---- commands on the selected call ----
    void ShowDetailsForCurrentCall();
    void GenerateFilterForCurrentCall();
    void ExportCdr_Action();

    // ---- import ----
    void ImportCdrDataButton_Action();
    void CallListBox_DropObject(const std::vector<FileRef>& paths);
    void ImportCdrFiles(const std::vector<std::filesystem::path>& items);

    void DeleteAllFilterButton_Action();
    void CallingNumberTimer_Action();
    void CalledNumberTimer_Action();

    // The call on the selected row, or null.
    cdr::CdrDataPtr SelectedCall() const;

    std::shared_ptr<const cdr::CallList> currentCallList;
    std::shared_ptr<const cdr::CallList> unfilteredCallList;
    std::shared_ptr<const cdr::CallList> windowCallList;
    std::shared_ptr<const cdr::CallList> filteredCallList;
    std::shared_ptr<cdr::CallFilterData> globalFilterData;

    // ---- controls ----
    CallListView* CallListBox() const { return list_; }
    CallListModel* ListModel() const { return model_; }
    QPushButton* ViewCdrDetailsButton() const { return viewButton_; }
    QPushButton* GenerateFilterButton() const { return generateButton_; }
    QGroupBox* GroupBox1() const { return group_; }
    QLineEdit* CallingNumberSearch() const { return callingSearch_; }
    QLineEdit* CalledNumberSearch() const { return calledSearch_; }
    QComboBox* CallFilterPopup() const { return causePopup_; }
    QTimer* CallingNumberTimer() const { return callingTimer_; }
    QTimer* CalledNumberTimer() const { return calledTimer_; }
    QPushButton* DeleteAllFilterButton() const { return clearButton_; }
    QLabel* Label1() const { return label1_; }
    QPushButton* ExportCdr() const { return exportButton_; }
    QPushButton* ImportCdrDataButton() const { return importButton_; }
    QtMenuBar* MenuBar() const { return menus_; }

protected:
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildControls();
    void Debug(const std::string& text) const;
    int SelectedRow() const;

    WindowContext context_;
    LumetraWindow& main_;
    qv::menus::MenuHandlerTable handlers_;
    QtMenuBar* menus_ = nullptr;
    QWidget* central_ = nullptr;
    CallListView* list_ = nullptr;
    CallListModel* model_ = nullptr;
    QPushButton *viewButton_ = nullptr, *generateButton_ = nullptr, *clearButton_ = nullptr,
                *exportButton_ = nullptr, *importButton_ = nullptr;
    QGroupBox* group_ = nullptr;
    QLineEdit *callingSearch_ = nullptr, *calledSearch_ = nullptr;
    QLabel* label1_ = nullptr;
    QComboBox* causePopup_ = nullptr;
    QTimer *callingTimer_ = nullptr, *calledTimer_ = nullptr;

    AnchorLayout anchors_;
};

}  // namespace qv::ui
