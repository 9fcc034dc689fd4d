// The application's one document window: the message list, the decoded-text
// pane, the search box, the protocol and exclusion check boxes, the filter,
// diagram and export buttons. Closing it quits the application.
//
// The window's work is split by job over the main_window/MainWindow*.cpp
// files: construction and controls (LumetraWindow.cpp), the message list
// (List), geometry, the load hand-off and input (Intake), filtering and
// search (Filters), menus and exports (Commands).
#pragma once

#include <QMainWindow>
#include <QStringList>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/LoadSink.h"
#include "app/menus/MenuModel.h"
#include "filtering/RefilterGate.h"
#include "model/MessageList.h"
#include "parsers/FileRef.h"
#include "ui/common/AnchorLayout.h"
#include "ui/common/RowTableView.h"
#include "ui/common/WindowPeers.h"
#include "ui/main_window/MessagePane.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace qv::q931 {
class CallRefArray;
}  // namespace qv::q931

namespace qv {
class containsMessageType;
}  // namespace qv

namespace qv::filtering {
class activeFilterList;
class FilterData;
struct FilterInputs;
}  // namespace qv::filtering

namespace qv::app {
class App;
}  // namespace qv::app

namespace qv::ui {

class MessageTableModel;
class QtMenuBar;
class SearchRun;
struct ControlRow;

// The message list box: accepts dropped files of any name and folders.
class MessageListView : public RowTableView {
    Q_OBJECT
public:
    using RowTableView::RowTableView;
    std::function<void(const std::vector<FileRef>&)> onDrop;
    // The dropped items this list accepts: local files and folders.
    static std::vector<FileRef> AcceptedPaths(const QMimeData* mime);

protected:
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dragLeaveEvent(QDragLeaveEvent* e) override;
    void dropEvent(QDropEvent* e) override;
};

class LumetraWindow : public QMainWindow {
    Q_OBJECT
public:
    // Made hidden, showing what `context.app` shows; the other windows it
    // opens and tells of a hand-over are `context.peers`. The window registry
    // makes the one main window of the application.
    explicit LumetraWindow(WindowContext context);
    // Stops a search still judging in the background.
    ~LumetraWindow() override;

    // ---- intake (called by the parse driver through the load sink) ----
    // The windows' new state, taken as it is: the messages (shared with the
    // result, not copied), and what changed handed on to the call list, the
    // filter editor and the charts. Nobody writes a result once handed over.
    void TakeResult(std::shared_ptr<const qv::app::LoadResult> result);
    // The result the windows show (an empty one before the first load).
    const qv::app::LoadResult& Result() const { return *result_; }
    void SetNewMessageList(std::shared_ptr<const MessageList> list, std::shared_ptr<containsMessageType> record);
    void UpdateProtocolCheckboxes(const containsMessageType& record);
    void SetUnfilteredMsgList();
    // The parse driver's hand-off into the window `window` gives (made on
    // first use by whoever gives it); nothing while it gives null.
    static std::shared_ptr<app::LoadSink> MakeLoadSink(std::function<LumetraWindow*()> window);

    // ---- filtering ----
    // Rebuilds the displayed list from the unfiltered one. Requests made while
    // a list is handed over, or while a load runs, are run once afterwards.
    // A search of a big list is judged in the background (SearchRun.h): the
    // rows come in later, and requests made meanwhile run once it is done.
    void FilterList();
    // True while such a search runs.
    bool SearchRunning() const { return searchRun_ != nullptr; }
    void FillListBox();
    void DecodeCurrentMessage();
    // Times the displayed list was rebuilt (for tests).
    int64_t FilterRunCount() const { return filterRuns_; }

    // The filter buttons (also the Filter menu's new-filter and show-filters commands).
    void NewFilterButton_Action();
    void OpenFiltersButton_Action();
    void ClearFiltersButton_Action();
    // The filter editor's rebuild of its list after a change of the filter set:
    // selects `selectRow` there (-1: none) and rewrites the filter counter.
    void UpdateActiveFilterList(int64_t selectRow = -1);
    // The filter the criterion setters change: the editor's selected row, -1 for none.
    int64_t FilterEditorSelection() const;

    std::shared_ptr<const MessageList> GetAllMessagesMsgList() const { return allMessagesMsgList; }
    std::shared_ptr<qv::filtering::FilterData> GetFilterData() const { return globalFilterData; }
    std::shared_ptr<const MessageList> GetUnfilteredMessageList() const { return unfilteredMsgList; }

    // ---- input ----
    void ListBox1_DropObject(const std::vector<FileRef>& paths);
    void ProcessCliArgs();

    // ---- exports ----
    // Writes the files; false (and a message box) when writing failed.
    bool ExportSummaryTo(const QString& path);
    bool ExportDetailsTo(const QString& path);
    void ExportListButton_Action();
    void ExportDetailsButton_Action();

    // ---- search ----
    void SearchKeyTimer_Action();
    void ClearSearch_Action();

    // ---- menus ----
    qv::menus::MenuHandlerTable& MenuHandlers() { return handlers_; }
    QtMenuBar* CurrentMenuBar() const { return currentBar_; }
    QtMenuBar* MenuBar1() const { return bar1_; }
    QtMenuBar* MenuBar2();  // built the first time the search box takes focus
    bool Event_EnableMenuItems(const std::string& itemName) const;
    // One of the thirteen "Add To Filter from Selected Message" commands.
    void RunFilterByField(const char* itemName);

    // ---- state ----
    std::shared_ptr<const MessageList> allMessagesMsgList;
    std::shared_ptr<const MessageList> unfilteredMsgList;
    std::shared_ptr<const MessageList> filteredMsgList;
    std::shared_ptr<const MessageList> windowMsgList;
    std::shared_ptr<qv::q931::CallRefArray> abnormalCallRefs;
    std::shared_ptr<qv::filtering::activeFilterList> activeFilters;
    // The search box's criterion (only its text criterion is used).
    std::shared_ptr<qv::filtering::FilterData> globalFilterData;

    // ---- controls ----
    MessageListView* ListBox1() const { return list_; }
    MessageTableModel* ListModel() const { return model_; }
    QPlainTextEdit* EditField1() const { return detail_; }
    QLineEdit* SearchBox() const { return search_; }
    QPushButton* ClearSearch() const { return clearSearch_; }
    QTimer* SearchKeyTimer() const { return searchTimer_; }
    QFrame* DragDropRect() const { return dropRect_; }
    QLabel* linesProcessedText() const { return linesLabel_; }
    QLabel* messagesProcessedText() const { return processedLabel_; }
    QLabel* messagesDisplayedText() const { return displayedLabel_; }
    QCheckBox* SkinnyMsgsCheckbox() const { return sccpBox_; }
    QCheckBox* Q931MsgsCheckbox() const { return q931Box_; }
    QCheckBox* MGCPBHCheckbox() const { return mgcpbhBox_; }
    QCheckBox* MGCPCheckbox() const { return mgcpBox_; }
    QCheckBox* SIPMsgsCheckbox() const { return sipBox_; }
    QCheckBox* H245MsgsCheckbox() const { return h245Box_; }
    QCheckBox* KeepalivesCheckbox() const { return keepaliveBox_; }
    QCheckBox* ExcludeSipRegisterCheckbox() const { return registerBox_; }
    QCheckBox* ExcludeSipOptionsCheckbox() const { return optionsBox_; }
    QCheckBox* ExcludeSipSubNotifyCheckbox() const { return subNotifyBox_; }
    QCheckBox* FiltersEnabledCheckbox() const { return filtersEnabledBox_; }
    QPushButton* ExportListButton() const { return exportListButton_; }
    QPushButton* ExportDetailsButton() const { return exportDetailsButton_; }
    QPushButton* GenerateGraphButton() const { return graphButton_; }
    QPushButton* OpenCallListButton() const { return callListButton_; }
    QPushButton* NewFilterButton() const { return newFilterButton_; }
    QPushButton* OpenFiltersButton() const { return openFiltersButton_; }
    QPushButton* ClearFiltersButton() const { return clearFiltersButton_; }
    QLabel* ActiveFilterCounter() const { return filterCounter_; }
    QWidget* Canvas1() const { return splitter_; }

    // The splitter drag, in window coordinates of the strip.
    void Canvas1_MouseDrag(int dy);

protected:
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The size the controls' geometries are given for.
    static constexpr int kDesignWidth = 1000;
    static constexpr int kDesignHeight = 687;
    // Below this the list and the pane, at their least heights (108 and 103),
    // would not fit between the top bar and the bottom strip.
    static constexpr int kSmallestHeight = 400;

    // The controls of the window, made and placed from one table.
    static const std::vector<ControlRow>& ControlRows();
    void BuildControls();
    // The controls whose set-up is more than a text; each returns what it made.
    QWidget* MakeMessageList();
    QWidget* MakeDetailPane();
    QWidget* MakeSearchBox();
    QWidget* MakeCallListPopup();
    void AddMenuHandlers();
    void MakeSplitter();
    // Tells the user (and the debug log) that an export failed, and why; false.
    bool ExportFailed(const std::string& command, const std::string& path, int error);
    void ConnectControls();
    void ApplyAnchors();
    void ApplySplitRule(int canvasTop);
    void ReleaseList(std::shared_ptr<const MessageList>& list);
    // The filter inputs the window's boxes and filter set give now.
    qv::filtering::FilterInputs FilterInputsNow();
    // Shows the new windowMsgList (the refilter's result) in place of
    // `previous` and `previousWindow`, and highlights `selectRow` (-1: none).
    void ShowRefilter(std::shared_ptr<const MessageList> previous, std::shared_ptr<const MessageList> previousWindow,
                      int64_t selectRow);
    // The background search numbered `run` has judged its list.
    void EndSearchRun(uint64_t run);
    // Drops the background search (a load is starting); its refilter runs
    // once the load has ended.
    void StopSearchRun();
    void OnCheckBoxChanged();
    void OnSelectionChanged();
    // The pane shows the highlighted row's message, or nothing when no row
    // is highlighted (after a refill, a filter or a new load as well).
    void ShowSelectedInPane();
    void OnDoubleClick(const QModelIndex& index);
    void SetMenuBarForSearchFocus(bool focused);

    app::App& app_;
    WindowPeers& peers_;
    qv::menus::MenuHandlerTable handlers_;
    QtMenuBar* bar1_ = nullptr;
    QtMenuBar* bar2_ = nullptr;
    QtMenuBar* currentBar_ = nullptr;

    QWidget* central_ = nullptr;
    MessageListView* list_ = nullptr;
    MessageTableModel* model_ = nullptr;
    MessagePane* detail_ = nullptr;
    QLineEdit* search_ = nullptr;
    QPushButton* clearSearch_ = nullptr;
    QTimer* searchTimer_ = nullptr;
    QFrame* dropRect_ = nullptr;
    QLabel* linesLabel_ = nullptr;
    QLabel* processedLabel_ = nullptr;
    QLabel* displayedLabel_ = nullptr;
    QLabel* filterCounter_ = nullptr;
    QComboBox* callListPopup_ = nullptr;
    QCheckBox *sccpBox_ = nullptr, *q931Box_ = nullptr, *mgcpbhBox_ = nullptr, *mgcpBox_ = nullptr,
              *sipBox_ = nullptr, *h245Box_ = nullptr;
    QCheckBox *keepaliveBox_ = nullptr, *registerBox_ = nullptr, *optionsBox_ = nullptr, *subNotifyBox_ = nullptr,
              *filtersEnabledBox_ = nullptr;
    QPushButton *exportListButton_ = nullptr, *exportDetailsButton_ = nullptr, *graphButton_ = nullptr,
                *callListButton_ = nullptr, *newFilterButton_ = nullptr, *openFiltersButton_ = nullptr,
                *clearFiltersButton_ = nullptr;
    QWidget* splitter_ = nullptr;

    AnchorLayout anchors_;
    int lastHeight_ = kDesignHeight;
    // Every refilter goes through the gate, so a burst of box changes costs one run.
    qv::filtering::RefilterGate refilterGate_;
    int64_t filterRuns_ = 0;
    std::unique_ptr<SearchRun> searchRun_;
    uint64_t searchRunNumber_ = 0;
    bool refilterAgain_ = false;  // asked for while the search ran
    // The order the last press of the Timestamp heading sorted the rows in.
    Qt::SortOrder timeSortOrder_ = Qt::AscendingOrder;
    // The editor's selected filter while no editor provides it.
    int64_t filterEditorSelection_ = -1;
    std::shared_ptr<const qv::app::LoadResult> result_;
    // The message the detail pane shows. Held, so that no later message made
    // at its address passes for it; let go when the pane is cleared, as a
    // load starts.
    MessagePtr paneMessage_;
};

}  // namespace qv::ui
