// "Message Filters": the single filter editor. The user composes a filter
// criterion by criterion, sees the main window's filter set one row per
// filter, selects a filter to edit it, and adds, updates, removes, clears,
// saves and loads filters; every change refilters the main window.
//
// The window keeps no filter set: it works on LumetraWindow's activeFilters.
// Any use makes it hidden (the window registry keeps the one editor); only
// the show commands make it visible; closing it hides it. The value mapping
// lives in filtering/FilterEditor.h.
#pragma once

#include <QAbstractTableModel>
#include <QWidget>
#include <optional>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "app/LoadSink.h"
#include "filtering/FilterEditor.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
namespace qv::filtering {
class activeFilterList;
}  // namespace qv::filtering

namespace qv::app {
class App;
}  // namespace qv::app

namespace qv::ui {

class LumetraWindow;
class QtMenuBar;
class ValueField;
class ValueListModel;

// The rows of the active-filter list: filter i of the set in row i.
class FilterListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static QColor EvenRowColor() { return QColor(241, 245, 250); }
    static QColor OddRowColor() { return QColor(255, 255, 255); }
    static QColor SelectedRowColor() { return QColor(61, 128, 223); }

    using QAbstractTableModel::QAbstractTableModel;
    // Rebuilds the rows from the set (a reset: Qt then reports no selection change).
    void Rebuild(const qv::filtering::activeFilterList* filters);
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    // A cell shows the head of a long value; Copy takes it whole.
    struct Row {
        std::array<QString, qv::filtering::kFilterColumnCount> shown, whole;
    };
    std::vector<Row> rows_;
};

class FilterDataViewWindow : public QWidget {
    Q_OBJECT
public:
    // Made hidden; works on `main`'s filter set.
    FilterDataViewWindow(app::App& app, LumetraWindow& main);

    // Index in the filter set of the selected row; -1 for none.
    int64_t activeFilterIndex = -1;
    // The sorted values each list last showed.
    std::vector<std::string> currentCallIdList, currentCallRefList, currentDeviceIpList, currentFromTagList,
        currentMessageNameList, currentNodeIdList, currentSessionIdList, currentTcpHandleList;

    // ---- operations ----
    // Rebuilds the rows and the main window's counter; leaves no row selected
    // (the editor is cleared).
    void UpdateActiveFilterList();
    // Selects a row (-1: none), which loads that filter into the controls.
    void SelectRow(int64_t row);
    void UpdateCallIdList(std::vector<std::string> values, const std::string& selectText);
    void UpdateCallRefList(std::vector<std::string> values, const std::string& selectText);
    void UpdateDeviceIpList(std::vector<std::string> values, const std::string& selectText);
    void UpdateFromTagList(std::vector<std::string> values, const std::string& selectText);
    void UpdateMessageNameList(std::vector<std::string> values, const std::string& selectText);
    void UpdateNodeIdList(std::vector<std::string> values, const std::string& selectText);
    void UpdateSessionIdList(std::vector<std::string> values, const std::string& selectText);
    void UpdateTcpHandleList(std::vector<std::string> values, const std::string& selectText);
    void UpdateProtocolList(const std::string& selectText);
    void UpdateValueLists(const app::FilterValueLists& lists);
    // The lists of the last hand-over not yet put into the combo boxes
    // (they are, when the editor is shown; only then are they made).
    static std::optional<qv::app::FilterValues>& PendingValueLists();
    void ApplyPendingValueLists();

    // ---- button handlers ----
    void AddFilterButton_Action();
    void UpdateFilterButton_Action();
    void DeleteFilterButton_Action();
    void DeleteAllFilterButton_Action();
    void SaveFiltersButton_Action();
    void LoadFiltersButton_Action();
    // Saving and loading with the file already chosen.
    bool SaveFiltersTo(const QString& path);
    void LoadFiltersFrom(const QString& path);

    // The controls as a form, and a form into the controls.
    qv::filtering::FilterForm ReadForm() const;
    void WriteForm(const qv::filtering::FilterForm& form);

    // ---- controls ----
    QTableView* FilterDataList() const { return list_; }
    FilterListModel* ListModel() const { return model_; }
    QLineEdit* FilterSearchText() const { return searchText_; }
    QCheckBox* Checkbox(qv::filtering::Criterion c) const { return boxes_[size_t(c)]; }
    // The value combo box of a criterion; null for Search Text and Timestamp.
    QComboBox* ValueList(qv::filtering::Criterion c) const { return values_[size_t(c)]; }
    // Pop-ups of a time row: month, day, year, hour, minute, second, AM/PM.
    const std::array<QComboBox*, 7>& StartTime() const { return start_; }
    const std::array<QComboBox*, 7>& EndTime() const { return end_; }
    QPushButton* AddFilterButton() const { return addButton_; }
    QPushButton* UpdateFilterButton() const { return updateButton_; }
    QPushButton* DeleteFilterButton() const { return deleteButton_; }
    QPushButton* DeleteAllFilterButton() const { return deleteAllButton_; }
    QPushButton* SaveFiltersButton() const { return saveButton_; }
    QPushButton* LoadFiltersButton() const { return loadButton_; }
    QtMenuBar* MenuBar() const { return menus_; }

protected:
    void closeEvent(QCloseEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    // The criterion grid and the time range, then the rest.
    void BuildControls(QWidget* content);
    // The search row, the filter list and the buttons under it.
    void BuildListAndButtons(QWidget* content);
    void SetTabOrder();
    void MakeCriterionBox(QWidget* content, qv::filtering::Criterion c, const char* text, const char* name, int x,
                          int y, int w);
    // The field of criterion `c`, which tells the user when it cut a value.
    void MakeValueField(qv::filtering::Criterion c, QLineEdit* edit, const ValueListModel* list);
    // Tells the user of each field whose value, kept whole, was edited.
    void TellEditedHeads() const;
    void FilterDataList_Change();
    void FitColumns();
    void FillValueList(QComboBox* combo, std::vector<std::string>& values, std::vector<std::string>& kept,
                       const std::string& selectText);
    qv::filtering::activeFilterList& Filters() const;

    QtMenuBar* menus_ = nullptr;
    QTableView* list_ = nullptr;
    FilterListModel* model_ = nullptr;
    QLineEdit* searchText_ = nullptr;
    std::array<QCheckBox*, qv::filtering::kCriterionCount> boxes_{};
    std::array<QComboBox*, qv::filtering::kCriterionCount> values_{};
    // The text of every criterion but the time range: what a filter takes.
    std::array<ValueField*, qv::filtering::kCriterionCount> fields_{};
    std::array<QComboBox*, 7> start_{}, end_{};
    QPushButton *addButton_ = nullptr, *updateButton_ = nullptr, *deleteButton_ = nullptr,
                *deleteAllButton_ = nullptr, *saveButton_ = nullptr, *loadButton_ = nullptr;
    app::App& app_;
    LumetraWindow& main_;
    // The stored times of the filter shown (see FilterForm).
    std::optional<int64_t> loadedStart_, loadedEnd_;
};

}  // namespace qv::ui
