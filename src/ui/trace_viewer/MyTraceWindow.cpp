/*
 * Shows a trace file as a one-column list that can be used while the file is still being read. The
 * window owns the line index; the list's model reads it by reference, caches blocks of cells and
 * shows either the whole file or the lines a filter pass kept. RunSlice does the long work on the
 * window's own thread in steps of about 40 ms, restarted by a zero-interval timer: indexing first,
 * then a pass, then an error search. Buttons and fields mostly just note what is wanted and start
 * that timer. The index must outlive the model, which the destructor sees to.
 */
#include "ui/trace_viewer/MyTraceWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>
#include <filesystem>
#include <utility>

#include "app/App.h"
#include "app/UiHost.h"
#include "parsers/FileRef.h"
#include "ui/common/Guard.h"
#include "ui/common/QtMenus.h"
#include "ui/common/RowCopy.h"
#include "ui/common/TextFieldDrops.h"
#include "ui/common/WindowHelpers.h"

using qv::app::App;

namespace qv::ui {

using qv::app::TraceLineIndex;

namespace {

// Each slice of indexing or searching stays well under 50 ms.
constexpr auto kSlice = std::chrono::milliseconds(40);

// The length goes along with the data, so a NUL byte inside a line does not cut the text short.
QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }
std::string S(const QString& s) { return s.toUtf8().toStdString(); }

// Qt counts rows in int. An index of 3,000,000,000 lines gives 2,147,483,647 rows, and the lines
// after those have no row.
int ClampRows(int64_t n) { return n > INT_MAX ? INT_MAX : int(n); }

// Selected rows get the light-blue background; the text keeps its colour
// (red for error lines).
class TraceRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // The style draws a selected row's text in HighlightedText, one colour for the whole view.
    // Copying the row's own foreground into it keeps an error line red while it is selected.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        const QColor text = index.data(Qt::ForegroundRole).value<QColor>();
        option->palette.setColor(QPalette::Highlight, TraceListModel::SelectedRowColor());
        option->palette.setColor(QPalette::HighlightedText, text);
    }
};

}  // namespace

// ---------------------------------------------------------------- model

TraceListModel::TraceListModel(App& app, TraceLineIndex& index, std::shared_ptr<const qv::app::TraceEnvironment> env,
                               QObject* parent)
    : QAbstractTableModel(parent), app_(app), index_(index), env_(std::move(env)) {}

// Blocks are keyed by row number, not by line, so they mean nothing once rows stand for other
// lines. Both containers hold the same block numbers and must change together.
void TraceListModel::DropCache() {
    blocks_.clear();
    recent_.clear();
}

// Serves two cases: coming back from a filtered list resets the model, while a list that already
// shows everything only grows. Growing by insertion keeps the selection and the scroll position
// through each indexing slice.
void TraceListModel::ShowAllLines() {
    const int want = ClampRows(index_.LineCount());
    if (!all_) {
        beginResetModel();
        all_ = true;
        lines_.clear();
        lines_.shrink_to_fit();
        rows_ = want;
        DropCache();
        endResetModel();
        return;
    }
    if (want > rows_) {
        // The last block may have been made while its lines were not all known.
        if (rows_ > 0 && rows_ % kBlockRows != 0) {
            // Were kBlockRows 100, a list of 250 rows would end in block 2, made with 50 entries.
            // Kept while the list grows, that block would be indexed past its end for row 250. A
            // last block that is exactly full can stay.
            blocks_.erase((rows_ - 1) / kBlockRows);
            recent_.remove((rows_ - 1) / kBlockRows);
        }
        beginInsertRows({}, rows_, want - 1);
        rows_ = want;
        endInsertRows();
    }
}

// The lines must be ascending and without repeats: RowOfLine searches them by halves, and BlockOf
// looks for runs of neighbours. The reset also clears the view's selection, so the caller has to
// set it again.
void TraceListModel::ShowLines(std::vector<int64_t> lines) {
    beginResetModel();
    all_ = false;
    lines_ = std::move(lines);
    rows_ = ClampRows(int64_t(lines_.size()));
    DropCache();
    endResetModel();
}

// Lines count from 0 here, and -1 stands for no line. With lines_ holding 4, 9 and 12, row 1 gives
// 9; with the whole file shown, row and line are the same number.
int64_t TraceListModel::LineOfRow(int row) const {
    if (row < 0 || row >= rows_) return -1;
    return all_ ? row : lines_[size_t(row)];
}

// The way back from LineOfRow: -1 for a line that is filtered out or has no row yet. A negative
// line is accepted, so LineOfRow's -1 can be handed straight in.
int TraceListModel::RowOfLine(int64_t line) const {
    if (line < 0) return -1;
    if (all_) return line < rows_ ? int(line) : -1;
    auto it = std::lower_bound(lines_.begin(), lines_.end(), line);
    if (it == lines_.end() || *it != line) return -1;
    return ClampRows(it - lines_.begin());
}

// Reads the line from the index each time and goes round the block cache, which holds only the
// start of each line.
std::string TraceListModel::FullLineText(int row) const {
    const int64_t line = LineOfRow(row);
    if (line < 0) return {};
    return qv::app::TraceLineText(index_.ReadLine(line), env_.get());
}

// Loads the row's block when it is not cached, so even this question can read the file.
bool TraceListModel::IsErrorRow(int row) const {
    if (row < 0 || row >= rows_) return false;
    return BlockOf(row).error[size_t(row % kBlockRows)];
}

int TraceListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }
int TraceListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 1; }

// The row must lie within the rows. The result points into the cache and holds only until that
// block is evicted or the cache is dropped, so callers take what they need at once.
const TraceListModel::Block& TraceListModel::BlockOf(int row) const {
    const int number = row / kBlockRows;
    auto it = blocks_.find(number);
    if (it != blocks_.end()) {
        // The front of recent_ is the block used last, the back the next to go. The search through
        // the list stays short, since it holds at most kMaxBlocks numbers.
        recent_.remove(number);
        recent_.push_front(number);
        return it->second;
    }
    const int first = number * kBlockRows;
    // The last block is cut to the rows there are, which is why a growing list has to drop it.
    const int count = std::min(kBlockRows, rows_ - first);
    Block block;
    block.texts.resize(size_t(count));
    block.error.resize(size_t(count));
    std::vector<std::string> raw;
    if (all_) {
        index_.ReadLinePrefixes(first, count, qv::app::kTraceCellReadBytes, raw);
    } else {
        // Rows of a pass are lines here and there: read runs of neighbours together.
        raw.resize(size_t(count));
        std::vector<std::string> run;
        for (int i = 0; i < count;) {
            const int64_t start = lines_[size_t(first + i)];
            int n = 1;
            while (i + n < count && lines_[size_t(first + i + n)] == start + n) ++n;
            index_.ReadLinePrefixes(start, n, qv::app::kTraceCellReadBytes, run);
            for (int k = 0; k < n && k < int(run.size()); ++k) raw[size_t(i + k)] = std::move(run[size_t(k)]);
            i += n;
        }
    }
    // Should a read give fewer lines than asked, the rows left over keep the empty text and the
    // unset error mark that resize gave them.
    for (int i = 0; i < count && i < int(raw.size()); ++i) {
        const std::string cell = qv::app::TraceCellText(raw[size_t(i)], env_.get());
        block.error[size_t(i)] = qv::app::TraceIsErrorText(cell);
        block.texts[size_t(i)] = Q(cell);  // bad UTF-8 bytes become U+FFFD
    }
    // Room is made only after the reading is done, so a read that throws leaves the cache as it
    // was.
    if (blocks_.size() >= kMaxBlocks && !recent_.empty()) {
        blocks_.erase(recent_.back());
        recent_.pop_back();
    }
    recent_.push_front(number);
    return blocks_.emplace(number, std::move(block)).first->second;
}

QVariant TraceListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rows_) return {};
    try {
        switch (role) {
            case Qt::DisplayRole: return BlockOf(index.row()).texts[size_t(index.row() % kBlockRows)];
            // Black is given outright, not left to the view: the delegate turns this value into
            // the text colour of a selected row, and an empty value would become an invalid
            // QColor.
            case Qt::ForegroundRole: return IsErrorRow(index.row()) ? ErrorTextColor() : QColor(0, 0, 0);
            case kCopyTextRole: return Q(FullLineText(index.row()));  // a cell shows a line's start only
            default: return {};
        }
    } catch (const std::exception& e) {
        // The view asks from within Qt's painting: nothing may escape here.
        app_.LogDebug(std::string("Trace viewer: a row could not be read: ") + e.what());
        return {};
    }
}

// ---------------------------------------------------------------- opening

MyTraceWindow* MyTraceWindow::OpenTraceAtLine(WindowContext context, const qv::app::LoadResult& shown,
                                              const std::string& path, int64_t line,
                                              std::optional<std::string> title) {
    // Null means the user has already been told why. Otherwise the window has no parent and
    // deletes itself when closed, so the caller does not own the pointer. The line counts from 1.
    App& app = context.app;
    // A capture is not text: the user is told which frame the message is instead.
    if (auto instead = qv::app::CaptureInsteadOfTraceText(path, title.value_or(""), line)) {
        app.Ui().ShowMessage(*instead);
        return nullptr;
    }
    std::string error;
    auto index = TraceLineIndex::Open(path, &error);
    if (!index) {
        app.LogDebug("Trace viewer: " + qv::ShownPath(path) + " could not be opened: " + error);
        app.Ui().ShowMessage("The trace file " + qv::ShownPath(path) + " could not be opened.");
        return nullptr;
    }
    // The viewer fills tokens from the environment of the shown load (which
    // no later load writes).
    std::shared_ptr<const qv::app::TraceEnvironment> env;
    // One copy is shared by the model, the filter passes and the error searches; it stays null
    // when the load had no environment.
    if (shown.callingEnvironment) env = std::make_shared<const qv::app::TraceEnvironment>(*shown.callingEnvironment);
    auto* w = new MyTraceWindow(context, std::move(index), std::move(env), line,
                                std::filesystem::path(path).filename().string());
    // The name as every word to the user shows it: a byte that starts no
    // UTF-8 character is no question mark of Qt's there.
    if (title) w->setWindowTitle(Q(qv::text::EscapeControls(*title)));
    BringToFront(w);
    w->RunSlice();  // the first slice at once: a line near the top shows without a wait
    return w;
}

MyTraceWindow::MyTraceWindow(WindowContext context, std::unique_ptr<TraceLineIndex> index,
                             std::shared_ptr<const qv::app::TraceEnvironment> env, int64_t line,
                             const std::string& fileName)
    : QWidget(nullptr, Qt::Window), context_(context), index_(std::move(index)), env_(std::move(env)),
      fileName_(fileName),
      targetLine_(line) {
    setObjectName("MyTraceWindow");
    setWindowTitle("Trace");
    setAttribute(Qt::WA_DeleteOnClose, true);
    // A viewer left open does not keep the application running once its last main window has
    // closed.
    setAttribute(Qt::WA_QuitOnClose, false);
    setMinimumSize(64, 64);
    setMaximumSize(32000, 32000);
    SizeWindowToScreen(this, QSize(776, 632));
    // Needs index_ and env_ in place, since the list's model is given both.
    BuildControls();
    // A line before the first one opens at the top with nothing selected.
    if (targetLine_ <= 0) targetDone_ = true;
}

// Members are destroyed before the base class deletes the child widgets. Left to that order, the
// list and its model would still be there after index_ had gone.
MyTraceWindow::~MyTraceWindow() {
    // The list's model reads the index: let it go before the index does. The
    // filters come off first and the pointer is cleared before the delete:
    // a list being destroyed still sends events, and the filter must not
    // reach into it (nor, later, into the children the widget destroys).
    find_->removeEventFilter(this);
    // From here on eventFilter finds list_ null and passes events straight to the base class.
    RowTableView* list = std::exchange(list_, nullptr);
    list->viewport()->removeEventFilter(this);
    delete list;
}

void MyTraceWindow::BuildControls() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 6, 8, 8);
    layout->setSpacing(6);
    auto* bar = new QMenuBar(this);
    layout->setMenuBar(bar);
    // The menu bar object calls into this table but does not free it here; the connection to its
    // destroyed signal does, so the table lasts as long as the menus.
    auto* handlers = new qv::menus::MenuHandlerTable();
    auto bind = [&](const char* name, std::function<void()> work) {
        handlers->AddMenuHandler(name, [name, work] {
            Guarded(name, work);
            return true;
        });
    };
    bind("FileClose", [this] { close(); });
    bind("EditCopy", [this] { EditCopy(); });
    bind("EditSelectAll", [this] { EditSelectAll(); });
    bind("FilterWindowMenu", [this] { context_.peers.ShowFilterEditor(); });
    menus_ = new QtMenuBar(this, qv::menus::MenuBarOnlyCopy(), handlers);
    connect(menus_, &QObject::destroyed, [handlers] { delete handlers; });
    menus_->InstallInto(bar);

    QFont controlsFont = font();
    controlsFont.setPixelSize(12);
    auto* row = new QHBoxLayout();
    label_ = new QLabel("Filter:", this);
    label_->setObjectName("StaticText1");
    label_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    find_ = new QLineEdit(this);
    TakeDropsAsCopies(find_);
    find_->setObjectName("FindEditBox");
    find_->installEventFilter(this);
    clearButton_ = new QPushButton("Clear", this);
    clearButton_->setObjectName("ClearButton");
    kaBox_ = new QCheckBox("Exclude KeepAlives", this);
    kaBox_->setObjectName("KACheckBox");
    status_ = new QLabel(this);
    status_->setObjectName("StatusText");
    status_->setMinimumWidth(110);
    prevButton_ = new QPushButton("Previous Error", this);
    prevButton_->setObjectName("PreviousErrButton");
    nextButton_ = new QPushButton("Next Error", this);
    nextButton_->setObjectName("NextErrButton");
    for (QWidget* w : std::initializer_list<QWidget*>{label_, find_, clearButton_, kaBox_, status_, prevButton_,
                                                      nextButton_}) {
        w->setFont(controlsFont);
    }
    for (QPushButton* b : {clearButton_, prevButton_, nextButton_}) b->setAutoDefault(false);
    row->addWidget(label_);
    row->addWidget(find_, 1);
    row->addWidget(clearButton_);
    row->addWidget(kaBox_);
    row->addWidget(status_);
    row->addStretch(0);
    row->addWidget(prevButton_);
    row->addWidget(nextButton_);
    layout->addLayout(row);

    list_ = new RowTableView(this);
    list_->setObjectName("TraceDataList");
    // A child of the list, so deleting list_ deletes the model too; the destructor counts on that.
    model_ = new TraceListModel(context_.app, *index_, env_, list_);
    list_->setModel(model_);
    list_->setItemDelegate(new TraceRowDelegate(list_));
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->horizontalHeader()->setVisible(false);
    list_->SetShowGrid(false);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    list_->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // A fixed width means that no row has to be read to size the column; longer lines are reached
    // by scrolling sideways.
    list_->horizontalHeader()->resizeSection(0, 5000);
    list_->setContextMenuPolicy(Qt::NoContextMenu);
    {
        QFont f = list_->font();
        f.setPixelSize(11);
        list_->setFont(f);
        list_->SetRowHeight(QFontMetrics(f).height() + 3);
    }
    // Mouse presses in a scrolling view arrive at its viewport, not at the view itself, so the
    // filter sits there.
    list_->viewport()->installEventFilter(this);
    layout->addWidget(list_, 1);

    searchTimer_ = new QTimer(this);
    searchTimer_->setObjectName("SearchTimer");
    searchTimer_->setSingleShot(true);
    // Each change of the text starts the wait anew. Keys at 0, 100 and 200 ms lead to one pass, at
    // about 500 ms.
    searchTimer_->setInterval(300);
    workTimer_ = new QTimer(this);
    // Zero lets waiting input and painting be handled between slices. Being single-shot, the timer
    // runs again only when ScheduleWork finds work left.
    workTimer_->setInterval(0);
    workTimer_->setSingleShot(true);

    connect(find_, &QLineEdit::textChanged, this, [this] {
        Guarded("FindEditBox_TextChange", [this] { searchTimer_->start(); }, false);
    });
    connect(searchTimer_, &QTimer::timeout, this,
            [this] { Guarded("SearchTimer_Action", [this] { SearchTimer_Action(); }, false); });
    connect(clearButton_, &QPushButton::clicked, this,
            [this] { Guarded("ClearButton_Action", [this] { ClearButton_Action(); }); });
    connect(kaBox_, &QCheckBox::toggled, this,
            [this] { Guarded("KACheckBox_Action", [this] { KACheckBox_Action(); }); });
    connect(nextButton_, &QPushButton::clicked, this,
            [this] { Guarded("NextErrButton_Action", [this] { NextErrButton_Action(); }); });
    connect(prevButton_, &QPushButton::clicked, this,
            [this] { Guarded("PreviousErrButton_Action", [this] { PreviousErrButton_Action(); }); });
    connect(workTimer_, &QTimer::timeout, this, [this] {
        Guarded("MyTraceWindow work", [this] { RunSlice(); }, false);
    });
}

bool MyTraceWindow::eventFilter(QObject* watched, QEvent* event) {
    if (!list_) return QWidget::eventFilter(watched, event);  // still being built
    if (watched == find_ && event->type() == QEvent::KeyPress) {
        // The Down arrow moves on to the list; the field still gets the key.
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Down) list_->FocusFromField();
    } else if (watched == list_->viewport() && event->type() == QEvent::MouseButtonPress) {
        auto* e = static_cast<QMouseEvent*>(event);
        // On macOS Qt reports the Control key as MetaModifier, so a Control-click opens the menu
        // there as a right click does.
        const bool contextual = e->button() == Qt::RightButton ||
                                (e->button() == Qt::LeftButton && (e->modifiers() & Qt::MetaModifier));
        if (contextual) {
            Guarded("TraceDataList_MouseDown", [&] { ShowContextMenu(e->globalPosition().toPoint()); }, false);
            return true;  // handled: the selection stays
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------- work

bool MyTraceWindow::Working() const {
    // A wanted flag is a request not yet begun, and pass_ or errorSearch_ is one under way. Each
    // stage must clear its own state when it ends, or the timer and FinishWork would go on without
    // end.
    return !index_->Complete() || passWanted_ || pass_ || errorSearchWanted_ || errorSearch_;
}

void MyTraceWindow::ScheduleWork() {
    UpdateStatus();
    if (Working() && !workTimer_->isActive()) workTimer_->start();
}

// Does all the remaining work before returning, without handling events in between. A timer
// started by one of these slices may still fire afterwards; that slice finds nothing to do.
void MyTraceWindow::FinishWork() {
    while (Working()) RunSlice();
}

// One call works on one stage only. A filter or error search asked for during indexing therefore
// waits until every line is known, and an error search also waits for the pass whose rows it will
// look at.
void MyTraceWindow::RunSlice() {
    const auto deadline = TraceLineIndex::Clock::now() + kSlice;
    if (!index_->Complete()) {
        index_->IndexUntil(deadline);
        if (model_->ShowsAll()) model_->ShowAllLines();
        // The wanted line goes to the top, selected, once it is indexed.
        if (!targetDone_ && index_->LineCount() >= targetLine_) {
            targetDone_ = true;
            SelectAndShowAtTop(int(std::min<int64_t>(targetLine_ - 1, INT_MAX)));
        }
        if (index_->Complete()) AfterIndexing();
    } else if (passWanted_ || pass_) {
        if (!pass_) {
            // The request is cleared as the pass is made, so pass_ alone says that filtering is
            // going on.
            passWanted_ = false;
            pass_ = std::make_unique<qv::app::TraceFilterPass>(*index_, criteria_, env_);
        }
        if (pass_->Step(deadline)) FinishFilterPass();
    } else if (errorSearchWanted_ || errorSearch_) {
        if (!errorSearch_) {
            const bool forward = *errorSearchWanted_;
            errorSearchWanted_.reset();
            const int selected = FirstSelectedRow();
            const int rows = model_->rowCount();
            // With row 7 selected the search starts at 8 going forward and at 6 going back; with
            // nothing selected, at the first or the last row. The start can fall one step outside
            // the rows: going back from row 0 gives -1.
            const int64_t from = forward ? (selected < 0 ? 0 : selected + 1) : (selected < 0 ? rows - 1 : selected - 1);
            errorSearch_ = std::make_unique<qv::app::TraceErrorSearch>(*index_, model_->ShownLines(), from, forward, env_);
        }
        if (errorSearch_->Step(deadline)) {
            auto found = errorSearch_->FoundRow();
            errorSearch_.reset();
            // When nothing is found the selection stays where it was and only the beep answers.
            if (found && *found < model_->rowCount()) SelectAndShowAtTop(int(*found));
            else Beep();
        }
    }
    ScheduleWork();
}

// Reached when the index is complete, also when it ended on a read error: the lines read so far
// stay shown, and the error is told once.
void MyTraceWindow::AfterIndexing() {
    if (indexReported_) return;
    indexReported_ = true;
    if (!targetDone_) {
        // Past the last line: the end of the file, nothing selected.
        targetDone_ = true;
        list_->clearSelection();
        list_->doItemsLayout();
        list_->scrollToBottom();
    }
    if (!index_->Error().empty()) {
        const std::string name = qv::text::EscapeControls(fileName_);
        context_.app.LogDebug("Trace viewer: error reading " + name + ": " + index_->Error());
        context_.app.Ui().ShowMessage("Error reading " + name + " Error: " + index_->Error());
    }
}

int MyTraceWindow::FirstSelectedRow() const {
    // By ranges: after Select All a list of every selected row would be millions long.
    int first = -1;
    // Ranges come in no promised order, so the smallest top is looked for: 40 to 60 and 5 to 9
    // give 5. With no selection the result is -1, which LineOfRow accepts.
    for (const QItemSelectionRange& r : list_->selectionModel()->selection())
        if (first < 0 || r.top() < first) first = r.top();
    return first;
}

// A row outside the list is ignored, so callers may pass a line number that was cut to the int
// range.
void MyTraceWindow::SelectAndShowAtTop(int row) {
    if (row < 0 || row >= model_->rowCount()) return;
    // Rows added in this slice must be laid out before the list can scroll to them.
    list_->doItemsLayout();
    list_->selectRow(row);
    list_->scrollTo(model_->index(row, 0), QAbstractItemView::PositionAtTop);
}

void MyTraceWindow::Beep() {
    ++beeps_;
    QApplication::beep();
}

void MyTraceWindow::UpdateStatus() {
    QString text;
    // Tested in the order RunSlice works, so the text names the stage that is running and not one
    // still waiting. Percentages are cut, not rounded: 0.999 shows as 99%.
    if (!index_->Complete()) text = QString("Indexing %1%").arg(int(index_->Progress() * 100));
    else if (pass_) text = QString("Filtering %1%").arg(int(pass_->Progress() * 100));
    else if (passWanted_) text = "Filtering";
    else if (errorSearch_) text = QString("Searching %1%").arg(int(errorSearch_->Progress() * 100));
    if (status_->text() != text) status_->setText(text);
}

// ---------------------------------------------------------------- passes

void MyTraceWindow::StartFilterPass() {
    // A newer pass replaces an older one; an error search looks at rows that change.
    pass_.reset();
    errorSearch_.reset();
    errorSearchWanted_.reset();
    passKeyLine_ = model_->LineOfRow(FirstSelectedRow());
    if (!criteria_.Any()) {
        passWanted_ = false;
        // Without criteria there is nothing to read, so the whole file is shown at once; pass_
        // being null is what tells FinishFilterPass to do so.
        FinishFilterPass();
        return;
    }
    passWanted_ = true;
    ScheduleWork();
}

void MyTraceWindow::FinishFilterPass() {
    if (pass_) {
        model_->ShowLines(pass_->TakeLines());
        pass_.reset();
    } else {
        model_->ShowAllLines();
    }
    // The line selected before stays selected when it passed.
    const int row = model_->RowOfLine(passKeyLine_);
    if (row >= 0) {
        list_->selectRow(row);
        // Scrolls only as far as needed to bring the row into view, unlike a found error or the
        // opening line, which go to the top.
        list_->scrollTo(model_->index(row, 0));
    } else {
        list_->clearSelection();
    }
    // This also runs straight from StartFilterPass, outside any slice, where nothing else would
    // clear the progress of a pass just dropped.
    UpdateStatus();
}

void MyTraceWindow::SearchTimer_Action() {
    searchTimer_->stop();
    const std::string text = S(find_->text());
    // An empty field switches the text test off instead of searching for an empty text.
    criteria_.useText = !text.empty();
    criteria_.text = text;
    criteria_.excludeKeepAlives = kaBox_->isChecked();
    StartFilterPass();
}

void MyTraceWindow::ClearButton_Action() {
    criteria_.useText = false;
    criteria_.text.clear();
    {
        // Without the block, clearing the field would start the search timer and, 300 ms later, a
        // second pass like the one begun here.
        QSignalBlocker block(find_);
        find_->clear();
    }
    // A key typed just before the click may have left the timer running.
    searchTimer_->stop();
    // Clear empties only the text. With the box still ticked a pass runs all the same, and not
    // every line comes back.
    criteria_.excludeKeepAlives = kaBox_->isChecked();
    StartFilterPass();
}

void MyTraceWindow::KACheckBox_Action() {
    // The text criterion stays as last applied. Text typed within the last 300 ms comes in with
    // its own timer, whose pass then replaces this one.
    criteria_.excludeKeepAlives = kaBox_->isChecked();
    StartFilterPass();
}

void MyTraceWindow::StartErrorSearch(bool forward) {
    errorSearch_.reset();
    // The optional holds the direction: false is a request to go back, and only an empty one means
    // no request. The starting row is read when the search begins, not at the press.
    errorSearchWanted_ = forward;
    ScheduleWork();
}

void MyTraceWindow::NextErrButton_Action() { StartErrorSearch(true); }
void MyTraceWindow::PreviousErrButton_Action() { StartErrorSearch(false); }

// ---------------------------------------------------------------- edit

// The whole lines, as every list copies its rows.
void MyTraceWindow::EditCopy() { CopySelectedRows(*list_); }

void MyTraceWindow::EditSelectAll() { SelectAllRows(*list_); }

void MyTraceWindow::ShowContextMenu(const QPoint& globalPos) {
    // Built at the first use and kept as a child of the window for later ones.
    if (!contextMenu_) {
        contextMenu_ = new QMenu(this);
        contextMenu_->setObjectName("TraceContextMenu");
        QAction* copy = contextMenu_->addAction("Copy");
        contextMenu_->addSeparator();
        QAction* all = contextMenu_->addAction("Select All");
        connect(copy, &QAction::triggered, this, [this] { Guarded("EditCopy", [this] { EditCopy(); }); });
        connect(all, &QAction::triggered, this, [this] { Guarded("EditSelectAll", [this] { EditSelectAll(); }); });
    }
    for (QAction* a : contextMenu_->actions()) a->setEnabled(true);
    // Returns at once, so the event filter that called does not wait for the menu to close.
    contextMenu_->popup(globalPos);
}

}  // namespace qv::ui
