// "Trace": the raw trace viewer, one row per line of a trace file, opened at
// a message's source line. Rows can be narrowed to lines holding a text
// (300 ms after the last keystroke) and rid of keepalive lines; lines holding
// "error" are red and Next/Previous Error jump between them.
//
// Each request opens a new viewer. The file is never held whole: a
// TraceLineIndex keeps where its lines start and the model reads only the
// rows on screen. Indexing, filter passes and the error search run in slices
// between events, with their progress shown; a newer pass cancels an older.
#pragma once

#include <QAbstractTableModel>
#include <QWidget>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/LoadResult.h"
#include "app/TraceView.h"
#include "ui/common/RowTableView.h"
#include "ui/common/WindowPeers.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTimer;

namespace qv::app {
class App;
}  // namespace qv::app

namespace qv::ui {

class QtMenuBar;

// The rows shown: every line (while no criterion is on) or the lines a filter
// pass kept. Cells are made only for rows asked for, a block at a time.
class TraceListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static QColor SelectedRowColor() { return QColor(166, 182, 255); }
    static QColor ErrorTextColor() { return QColor(255, 0, 0); }

    // `app` notes a row that could not be read.
    TraceListModel(app::App& app, qv::app::TraceLineIndex& index, std::shared_ptr<const qv::app::TraceEnvironment> env,
                   QObject* parent);

    // Every line known to the index (call again as indexing goes on).
    void ShowAllLines();
    void ShowLines(std::vector<int64_t> lines);
    bool ShowsAll() const { return all_; }
    // The lines shown when not all of them; null while every line is shown.
    const std::vector<int64_t>* ShownLines() const { return all_ ? nullptr : &lines_; }

    int64_t LineOfRow(int row) const;
    // Row showing a line; -1 when it is not shown.
    int RowOfLine(int64_t line) const;
    // The whole line of a row with its tokens filled in (what Copy takes).
    std::string FullLineText(int row) const;
    bool IsErrorRow(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    struct Block {
        std::vector<QString> texts;
        std::vector<bool> error;
    };
    static constexpr int kBlockRows = 128;
    static constexpr size_t kMaxBlocks = 24;
    const Block& BlockOf(int row) const;
    void DropCache();

    app::App& app_;
    qv::app::TraceLineIndex& index_;
    std::shared_ptr<const qv::app::TraceEnvironment> env_;
    bool all_ = true;
    int rows_ = 0;
    std::vector<int64_t> lines_;
    mutable std::unordered_map<int, Block> blocks_;
    mutable std::list<int> recent_;  // block numbers, most recent first
};

class MyTraceWindow : public QWidget {
    Q_OBJECT
public:
    // Opens a new viewer on the file with `line` (1-based) at the top and
    // selected once it is indexed; a line of 0 or below opens at the top, one
    // past the end at the end, with no row selected. A title replaces "Trace".
    // A file that cannot be opened is named in a message box, and no viewer
    // opens (null). The tokens of its lines are filled from the calling
    // environment of `shown`, the result the windows show.
    static MyTraceWindow* OpenTraceAtLine(WindowContext context, const qv::app::LoadResult& shown,
                                          const std::string& path, int64_t line,
                                          std::optional<std::string> title = std::nullopt);

    ~MyTraceWindow() override;

    // Runs every pending slice of work now (tests, screenshots).
    void FinishWork();
    bool Working() const;

    // ---- handlers ----
    void SearchTimer_Action();
    void ClearButton_Action();
    void KACheckBox_Action();
    void NextErrButton_Action();
    void PreviousErrButton_Action();
    void EditCopy();
    void EditSelectAll();
    // Builds and shows the contextual menu at a global position.
    void ShowContextMenu(const QPoint& globalPos);

    // ---- state ----
    const qv::app::TraceCriteria& CurrentCriteria() const { return criteria_; }
    qv::app::TraceLineIndex& Index() const { return *index_; }
    int64_t BeepCount() const { return beeps_; }
    QMenu* ContextMenu() const { return contextMenu_; }

    // ---- controls ----
    RowTableView* TraceDataList() const { return list_; }
    TraceListModel* ListModel() const { return model_; }
    QLineEdit* FindEditBox() const { return find_; }
    QLabel* StaticText1() const { return label_; }
    QLabel* StatusText() const { return status_; }
    QPushButton* PreviousErrButton() const { return prevButton_; }
    QPushButton* NextErrButton() const { return nextButton_; }
    QPushButton* ClearButton() const { return clearButton_; }
    QCheckBox* KACheckBox() const { return kaBox_; }
    QTimer* SearchTimer() const { return searchTimer_; }
    QtMenuBar* MenuBar() const { return menus_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    MyTraceWindow(WindowContext context, std::unique_ptr<qv::app::TraceLineIndex> index,
                  std::shared_ptr<const qv::app::TraceEnvironment> env, int64_t line, const std::string& fileName);
    void BuildControls();
    // One slice of the pending work (indexing first, then a pass, then an error search).
    void RunSlice();
    void ScheduleWork();
    void AfterIndexing();
    void StartFilterPass();
    void FinishFilterPass();
    void StartErrorSearch(bool forward);
    void UpdateStatus();
    void Beep();
    int FirstSelectedRow() const;
    void SelectAndShowAtTop(int row);

    WindowContext context_;
    std::unique_ptr<qv::app::TraceLineIndex> index_;
    std::shared_ptr<const qv::app::TraceEnvironment> env_;
    std::string fileName_;
    int64_t targetLine_;
    bool targetDone_ = false;
    bool indexReported_ = false;
    qv::app::TraceCriteria criteria_;
    bool passWanted_ = false;
    std::unique_ptr<qv::app::TraceFilterPass> pass_;
    int64_t passKeyLine_ = -1;  // the line selected when the pass started
    std::optional<bool> errorSearchWanted_;  // forward?
    std::unique_ptr<qv::app::TraceErrorSearch> errorSearch_;
    int64_t beeps_ = 0;

    QtMenuBar* menus_ = nullptr;
    RowTableView* list_ = nullptr;
    TraceListModel* model_ = nullptr;
    QLineEdit* find_ = nullptr;
    QLabel* label_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton *prevButton_ = nullptr, *nextButton_ = nullptr, *clearButton_ = nullptr;
    QCheckBox* kaBox_ = nullptr;
    QTimer* searchTimer_ = nullptr;
    QTimer* workTimer_ = nullptr;
    QMenu* contextMenu_ = nullptr;
};

}  // namespace qv::ui
