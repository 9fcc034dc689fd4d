#include "base/Clock.h"
#include "ui/call_list/CallListWindow.h"

#include <QApplication>
#include <algorithm>
#include <cerrno>
#include <QCloseEvent>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QTimer>
#include <QUrl>

#include "app/App.h"
#include "text/TraceFields.h"
#include "app/UiHost.h"
#include "base/AtomicFile.h"
#include "cdr/CallFilterGeneration.h"
#include "cdr/CdrImport.h"
#include "cdr/CdrSheet.h"
#include "correlation/SipIdentifierMaps.h"
#include "correlation/H323Maps.h"
#include "filtering/ActiveFilterList.h"
#include "ui/common/Guard.h"
#include "ui/common/WindowHelpers.h"
#include "ui/common/LoadState.h"
#include "ui/common/NamedComboBox.h"
#include "ui/common/QtMenus.h"
#include "ui/common/RowCopy.h"
#include "ui/common/TextFieldDrops.h"
#include "ui/common/AnchorLayout.h"
#include "ui/cdr_detail/CdrDetailWindow.h"
#include "ui/main_window/LumetraWindow.h"

using qv::filtering::FilterData;
using qv::filtering::activeFilterList;
using qv::app::App;
using qv::cdr::CallFilterData;
using qv::cdr::CallList;
using qv::cdr::CdrDataPtr;

namespace qv::ui {

namespace {

constexpr int kWidth = 955;
constexpr int kHeight = 429;

QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }


// A generated filter as the filter set holds it: the call reference as a
// number (two octets) or as text, which leaves it empty when it is not hex.
FilterData AsFilter(const qv::cdr::GeneratedFilter& g) {
    FilterData f;
    f.FilterByCallref = g.filterByCallref;
    if (g.callRefAsNumber) f.SetCallRefByValue(g.callRefValue, 2);
    else f.SetCallRefByText(g.callRefText);
    f.FilterByIPAddress = g.filterByIPAddress;
    f.IPAddress = g.ipAddress;
    f.FilterByProtocol = g.filterByProtocol;
    f.Protocol = g.protocol;
    f.FilterBySipCallId = g.filterBySipCallId;
    f.SipCallId = g.sipCallId;
    f.FilterByTimestamp = g.filterByTimestamp;
    f.TimestampStart = g.timestampStart;
    f.TimestampEnd = g.timestampEnd;
    return f;
}

}  // namespace

// ---------------------------------------------------------------- model

int CallListModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid() || !list_) return 0;
    return static_cast<int>(std::min<int64_t>(list_->GetNumCalls(), INT32_MAX));
}

int CallListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : qv::cdr::kCallListColumns;
}

QVariant CallListModel::data(const QModelIndex& index, int role) const {
    if ((role != Qt::DisplayRole && role != kCopyTextRole) || !list_ || !index.isValid()) return {};
    CdrDataPtr call = list_->GetCallN(index.row() + 1);
    if (!call) return {};
    if (role == kCopyTextRole) return Q(qv::cdr::CallListCellValue(*call, index.column()));
    return Q(qv::cdr::CallListCellText(*call, index.column()));
}

QVariant CallListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal) return {};
    if (section < 0 || section >= qv::cdr::kCallListColumns) return {};
    return QString(qv::cdr::kCallListHeadings[size_t(section)]);
}

void CallListModel::SetList(std::shared_ptr<const CallList> list) {
    beginResetModel();
    list_ = std::move(list);
    endResetModel();
}

// ---------------------------------------------------------------- list box

std::vector<FileRef> CallListView::DroppedPaths(const QMimeData* mime) {
    std::vector<FileRef> out;
    for (FileRef& path : DroppedLocalPaths(mime)) {
        std::error_code ec;
        if (std::filesystem::exists(path, ec)) out.push_back(std::move(path));
    }
    return out;
}

void CallListView::dragEnterEvent(QDragEnterEvent* e) {
    if (DroppedPaths(e->mimeData()).empty() || !AnswerFileDrag(viewport(), e)) e->ignore();
}

void CallListView::dragMoveEvent(QDragMoveEvent* e) {
    if (DroppedPaths(e->mimeData()).empty() || !AnswerFileDrag(viewport(), e)) e->ignore();
}

// Refused during a load and let go of here: the window says why nothing is imported.
void CallListView::dragLeaveEvent(QDragLeaveEvent* e) {
    RowTableView::dragLeaveEvent(e);
    AnswerFileDragLeave(viewport(), "CDR drop");
}

void CallListView::dropEvent(QDropEvent* e) {
    std::vector<FileRef> paths = DroppedPaths(e->mimeData());
    if (paths.empty()) {
        e->ignore();
        return;
    }
    if (AnswerDropDuringLoad(e, "CDR drop")) return;
    if (!TakeAsCopy(e)) return;
    TakeAfterDrop(this, [this, paths = std::move(paths)] {
        if (onDrop) onDrop(paths);
    });
}

CallListView::CallListView(QWidget* parent) : RowTableView(parent) {
    // Until the user sizes one, the columns share the width 1.5 : 1 : ... : 1.
    ShareWidth({qv::cdr::kCallListColumnWeights.begin(), qv::cdr::kCallListColumnWeights.end()});
}

// ---------------------------------------------------------------- window

CallListWindow::CallListWindow(WindowContext context, LumetraWindow& main)
    : QMainWindow(nullptr), context_(context), main_(main), anchors_(QSize(kWidth, kHeight)) {
    // The search settings exist before any control whose handler reads them.
    globalFilterData = std::make_shared<CallFilterData>();
    setObjectName("CallListWindow");
    setWindowTitle("Call List");
    setAttribute(Qt::WA_QuitOnClose, false);

    handlers_.AddMenuHandler("FileClose", [this] {
        hide();
        return true;
    });
    // Bound by name; the window's own bar has no such item.
    handlers_.AddMenuHandler("FilterWindowMenu", [this] {
        Guarded("CallListWindow FilterWindowMenu", [this] { context_.peers.ShowFilterEditor(); });
        return true;
    });
    menus_ = new QtMenuBar(this, qv::menus::MenuBarOnlyCopyPaste(), &handlers_);
    menus_->InstallInto(menuBar());

    BuildControls();
    SizeWindowToScreen(this, QSize(kWidth, kHeight + menuBar()->sizeHint().height()));
    // Both timers start armed; with the fields still empty their first firing
    // only turns the number criteria off again.
    callingTimer_->start();
    calledTimer_->start();
}

void CallListWindow::BuildControls() {
    central_ = new QWidget(this);
    central_->setMaximumSize(32000, 32000);
    // Where the free area is narrower or lower than the design, the window
    // is too, and its list and buttons scroll into reach.
    setCentralWidget(ScrollingContent(this, central_, QSize(kWidth, kHeight), QSize(kWidth, kHeight),
                                      QSize(0, menuBar()->sizeHint().height())));
    central_->installEventFilter(this);
    {
        QFont f = central_->font();
        f.setPixelSize(12);
        central_->setFont(f);
    }

    auto place = [this](QWidget* w, const char* name, int x, int y, int width, int h, unsigned edges) {
        w->setObjectName(name);
        anchors_.Add(w, QRect(x, y, width, h), edges);
    };
    // The buttons keep to the bottom edge and to the left or the right one.
    auto button = [&](const char* text, const char* name, int x, int y, int w, unsigned side) {
        auto* btn = new QPushButton(text, central_);
        btn->setAutoDefault(false);
        place(btn, name, x, y, w, 20, side | kAnchorBottom);
        return btn;
    };

    list_ = new CallListView(central_);
    list_->setAccessibleName("Calls");
    model_ = new CallListModel(list_);
    list_->setModel(model_);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);  // rows to copy
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->SetRowHeight(list_->fontMetrics().height() + 6);
    list_->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    // A heading click sorts nothing: the row's position is its link to the call.
    list_->horizontalHeader()->setSortIndicatorShown(false);
    list_->setAcceptDrops(true);
    list_->viewport()->setAcceptDrops(true);
    list_->setDropIndicatorShown(false);
    TakeDroppedFiles(list_);
    list_->setDragDropMode(QAbstractItemView::DropOnly);
    place(list_, "CallListBox", 20, 97, 915, 279, kAnchorLeft | kAnchorTop | kAnchorRight | kAnchorBottom);
    list_->onDrop = [this](const std::vector<FileRef>& paths) { CallListBox_DropObject(paths); };
    connect(list_, &QAbstractItemView::doubleClicked, this,
            [this] { Guarded("CallListBox_DoubleClick", [this] { ShowDetailsForCurrentCall(); }); });

    viewButton_ = button("View Details", "ViewCdrDetailsButton", 24, 392, 111, kAnchorLeft);
    viewButton_->setDefault(true);
    generateButton_ = button("Generate Filter", "GenerateFilterButton", 672, 392, 111, kAnchorRight);

    group_ = new QGroupBox("Search", central_);
    place(group_, "GroupBox1", 20, 9, 915, 51, kAnchorLeft | kAnchorTop);
    auto inGroup = [&](QWidget* w, const char* name, int x, int y, int width, int h) {
        w->setObjectName(name);
        w->setGeometry(x - 20, y - 9, width, h);
    };
    callingSearch_ = new QLineEdit(group_);
    TakeDropsAsCopies(callingSearch_);
    inGroup(callingSearch_, "CallingNumberSearch", 141, 31, 130, 22);
    calledSearch_ = new QLineEdit(group_);
    TakeDropsAsCopies(calledSearch_);
    inGroup(calledSearch_, "CalledNumberSearch", 392, 31, 136, 22);
    auto* callingLabel = new QLabel("Calling Number", group_);
    inGroup(callingLabel, "CallingNumberST", 29, 32, 107, 20);
    auto* calledLabel = new QLabel("Called Number", group_);
    inGroup(calledLabel, "CalledNumberST", 288, 32, 100, 20);
    // Without names of their own both fields would be read out by their group's title, "Search".
    callingSearch_->setAccessibleName(callingLabel->text());
    calledSearch_->setAccessibleName(calledLabel->text());
    causePopup_ = new NamedComboBox(group_);
    // Beside the number fields, with no label of its own: read out by what it picks by.
    causePopup_->setAccessibleName("Disconnect Cause");
    for (const char* item : qv::cdr::kCauseChoices) causePopup_->addItem(item);
    causePopup_->setCurrentIndex(0);
    inGroup(causePopup_, "CallFilterPopup", 543, 32, 382, 20);

    callingTimer_ = new QTimer(this);
    callingTimer_->setObjectName("CallingNumberTimer");
    calledTimer_ = new QTimer(this);
    calledTimer_->setObjectName("CalledNumberTimer");
    for (QTimer* t : {callingTimer_, calledTimer_}) {
        t->setSingleShot(true);
        t->setInterval(300);
    }

    clearButton_ = button("Clear All Filters", "DeleteAllFilterButton", 795, 392, 130, kAnchorRight);
    label1_ = new QLabel(
        "Double-click calls below to view Call Detail Record details. Select and click 'Generate Filter' to add a "
        "filter for the call.",
        central_);
    place(label1_, "Label1", 20, 67, 915, 20, kAnchorLeft | kAnchorTop);
    exportButton_ = button("Export To Text File", "ExportCdr", 148, 392, 146, kAnchorLeft);
    importButton_ = button("Import Raw CDR Data", "ImportCdrDataButton", 306, 392, 168, kAnchorLeft);
    importButton_->setToolTip(
        "Open a CSV formatted file with raw CDR data. You can also drag and drop a file or folder of CSV files into "
        "the above window.");

    QWidget* order[] = {list_, viewButton_, generateButton_, callingSearch_, calledSearch_,
                        causePopup_, clearButton_, exportButton_, importButton_};
    for (size_t i = 1; i < std::size(order); ++i) QWidget::setTabOrder(order[i - 1], order[i]);

    // Return runs "View Details" wherever the focus is in the window.
    for (int key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* sc = new QShortcut(QKeySequence(key), this);
        sc->setContext(Qt::WindowShortcut);
        connect(sc, &QShortcut::activated, this,
                [this] { Guarded("ViewCdrDetailsButton_Action", [this] { ShowDetailsForCurrentCall(); }); });
    }

    connect(viewButton_, &QPushButton::clicked, this,
            [this] { Guarded("ViewCdrDetailsButton_Action", [this] { ShowDetailsForCurrentCall(); }); });
    connect(generateButton_, &QPushButton::clicked, this,
            [this] { Guarded("GenerateFilterButton_Action", [this] { GenerateFilterForCurrentCall(); }); });
    connect(clearButton_, &QPushButton::clicked, this, [this] { DeleteAllFilterButton_Action(); });
    connect(exportButton_, &QPushButton::clicked, this, [this] { ExportCdr_Action(); });
    connect(importButton_, &QPushButton::clicked, this, [this] { ImportCdrDataButton_Action(); });
    connect(causePopup_, &QComboBox::currentIndexChanged, this,
            [this] { Guarded("CallFilterPopup_Change", [this] { FilterList(); }); });
    connect(callingSearch_, &QLineEdit::textChanged, this, [this] {
        if (unfilteredCallList) callingTimer_->start();
    });
    connect(calledSearch_, &QLineEdit::textChanged, this, [this] {
        if (unfilteredCallList) calledTimer_->start();
    });
    connect(callingTimer_, &QTimer::timeout, this, [this] { CallingNumberTimer_Action(); });
    connect(calledTimer_, &QTimer::timeout, this, [this] { CalledNumberTimer_Action(); });
    callingSearch_->installEventFilter(this);
    calledSearch_->installEventFilter(this);
}

bool CallListWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == central_ && event->type() == QEvent::Resize) {
        anchors_.Apply(central_->size());
    } else if ((watched == callingSearch_ || watched == calledSearch_) && event->type() == QEvent::KeyPress &&
               static_cast<QKeyEvent*>(event)->key() == Qt::Key_Down) {
        // The field still handles the key; the focus moves on to the list,
        // onto a row: Return then opens that call.
        list_->FocusFromField();
    }
    return QMainWindow::eventFilter(watched, event);
}

void CallListWindow::closeEvent(QCloseEvent* e) {
    // The close box hides the window; its lists and settings stay for the run.
    if (QuitInProgress()) {
        e->accept();
        return;
    }
    e->ignore();
    hide();
}

// ---------------------------------------------------------------- hand-over

void CallListWindow::SetNewCallList(std::shared_ptr<const CallList> list) {
    // The replaced lists are held until every member and the model has moved
    // on, then let go off this thread: the last reference to a big load's
    // call records takes long to drop.
    std::shared_ptr<const CallList> previous[] = {currentCallList, unfilteredCallList, windowCallList, filteredCallList};
    // A selected row's number means nothing in the new list: it is let go
    // before the refilter, which would select that row again.
    list_->clearSelection();
    currentCallList = std::move(list);
    SetUnfilteredcallList();
    windowCallList = unfilteredCallList;
    FilterList(*globalFilterData, unfilteredCallList);
    FillListBox();
    // The new calls show from the first one.
    list_->scrollToTop();
    list_->horizontalScrollBar()->setValue(0);
    for (std::shared_ptr<const CallList>& old : previous)
        if (old) context_.app.Releaser().Release(std::move(old));
}

void CallListWindow::Debug(const std::string& text) const { context_.app.LogDebug(qv::DateTimeText() + " " + text); }

void CallListWindow::SetUnfilteredcallList() {
    if (!currentCallList) return;
    // The handed-over list itself: the filter only reads it, and nobody
    // writes a list once it is handed over.
    unfilteredCallList = currentCallList;
}

// ---------------------------------------------------------------- display

int CallListWindow::SelectedRow() const {
    // Of several selected rows, the one last chosen; read by ranges, since
    // after Select All a list of the selected rows would be as long as the list.
    const QItemSelectionModel* sel = list_->selectionModel();
    if (!sel || !sel->hasSelection()) return -1;
    const QModelIndex current = list_->currentIndex();
    if (current.isValid() && sel->isRowSelected(current.row(), list_->rootIndex())) return current.row();
    const auto spans = SelectedRowSpans(*list_);
    return spans.empty() ? -1 : spans.front().first;
}

CdrDataPtr CallListWindow::SelectedCall() const {
    if (!windowCallList) return nullptr;
    const int row = SelectedRow();
    if (row < 0) return nullptr;
    return windowCallList->GetCallN(row + 1);
}

void CallListWindow::FillListBox() {
    if (!windowCallList) return;
    model_->SetList(windowCallList);
    list_->viewport()->update();
}

void CallListWindow::FilterList() { FilterList(*globalFilterData, unfilteredCallList); }

void CallListWindow::FilterList(const CallFilterData& filter, const std::shared_ptr<const CallList>& list) {
    // A search refilters on every pause in typing; the list it replaces can
    // hold a reference per call, so it is let go off this thread.
    std::shared_ptr<const CallList> previous[] = {windowCallList, filteredCallList};
    const qv::cdr::CallFilterOutcome out =
        qv::cdr::FilterCallList(list, filter, causePopup_->currentText().toStdString(), SelectedRow(), windowCallList,
                                filteredCallList);
    for (std::shared_ptr<const CallList>& old : previous)
        if (old) context_.app.Releaser().Release(std::move(old));
    if (!out.ran) return;
    FillListBox();
    if (out.selectRow >= 0 && out.selectRow < model_->rowCount()) {
        const QModelIndex at = model_->index(static_cast<int>(out.selectRow), 0);
        list_->selectRow(static_cast<int>(out.selectRow));
        list_->scrollTo(at, QAbstractItemView::PositionAtTop);
    }
}

// ---------------------------------------------------------------- search

void CallListWindow::CallingNumberTimer_Action() {
    Guarded("CallingNumberTimer_Action", [this] {
        callingTimer_->stop();
        const std::string text = callingSearch_->text().toStdString();
        globalFilterData->FilterByCallingNumber = !text.empty();
        globalFilterData->CallingNumber = text;
        FilterList(*globalFilterData, unfilteredCallList);
    }, false);
}

void CallListWindow::CalledNumberTimer_Action() {
    Guarded("CalledNumberTimer_Action", [this] {
        calledTimer_->stop();
        const std::string text = calledSearch_->text().toStdString();
        globalFilterData->FilterByCalledNumber = !text.empty();
        globalFilterData->CalledNumber = text;
        FilterList(*globalFilterData, unfilteredCallList);
    }, false);
}

void CallListWindow::DeleteAllFilterButton_Action() {
    // The same as the main window's own button: empty the set, refresh, refilter.
    Guarded("DeleteAllFilterButton_Action", [this] { main_.ClearFiltersButton_Action(); });
}

// ---------------------------------------------------------------- selected call

void CallListWindow::ShowDetailsForCurrentCall() {
    CdrDataPtr call = SelectedCall();
    if (!call) return;
    auto* sheet = new CdrDetailWindow(context_.peers);
    sheet->AddData(call);
    sheet->show();
}

void CallListWindow::GenerateFilterForCurrentCall() {
    CdrDataPtr call = SelectedCall();
    if (!call) return;
    // The maps of the shown result, which no load writes.
    const qv::app::LoadResult& shown = main_.Result();
    qv::cdr::CallFilterMaps maps;
    if (auto sip = shown.analysisIds) {
        maps.sipCallIds = [sip](std::string_view id) -> std::optional<std::vector<std::string>> {
            CallIdListPtr ids = sip->GetCallIdGivenAnalysisId(id);
            if (!ids) return std::nullopt;
            return ids->Items();
        };
    }
    if (auto h225 = shown.conferenceIds) {
        maps.h225CallRef = [h225](std::string_view id) { return h225->GetCallRefGivenH225ConfId(id); };
    }
    const std::vector<qv::cdr::GeneratedFilter> filters = qv::cdr::GenerateCallFilters(*call, maps);

    activeFilterList& set = *main_.activeFilters;
    for (const qv::cdr::GeneratedFilter& f : filters) set.Add(AsFilter(f));
    main_.UpdateActiveFilterList(set.Count());
    main_.FilterList();
}

void CallListWindow::ExportCdr_Action() {
    Guarded("ExportCdr_Action", [this] {
        CdrDataPtr call = SelectedCall();
        if (!call) return;
        auto path = context_.app.Ui().ChooseSaveFile(qv::cdr::CdrExportFileName(*call), "text/plain");
        if (!path) return;
        if (qv::cdr::WriteCdrExport(*path, *call)) return;
        const std::string why = qv::WriteFailureReason(*path, errno);
        Debug("CDR export could not write " + path->string() + ": " + why);
        context_.app.Ui().ShowMessage("The CDR export could not be written to " + path->string() + ": " + why + ".");
    });
}

// ---------------------------------------------------------------- import

void CallListWindow::ImportCdrDataButton_Action() {
    Guarded("ImportCdrDataButton_Action", [this] {
        if (RefusedDuringLoad("Import Raw CDR Data")) return;
        std::vector<std::filesystem::path> items;
        if (auto file = context_.app.Ui().ChooseOpenFile()) items.push_back(*file);
        ImportCdrFiles(items);
    });
}

void CallListWindow::CallListBox_DropObject(const std::vector<FileRef>& paths) {
    Guarded("CallListBox_DropObject", [&] {
        if (RefusedDuringLoad("CDR drop")) return;
        ImportCdrFiles(paths);
    });
}

void CallListWindow::ImportCdrFiles(const std::vector<std::filesystem::path>& items) {
    App& app = context_.app;
    qv::cdr::CdrImportResult result;
    // The core hands the call list over whatever happened: the records read
    // so far must show.
    bool failed = false;
    try {
        result = app.ImportCdrFiles(items);
    } catch (const std::exception& e) {
        failed = true;
        Debug(std::string("Import Raw CDR Data failed: ") + e.what());
    }
    for (const std::string& text : result.readErrors) app.Ui().ShowMessage(text);
    const std::string unread = qv::cdr::UnreadFilesMessage(result.unopened);
    if (!unread.empty()) app.Ui().ShowMessage(unread);
    if (failed) app.Ui().ShowMessage(kActionFailedText);
}

}  // namespace qv::ui
