#include "ui/main_window/LumetraWindow.h"
#include "base/Clock.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTextDocument>
#include <QTimer>
#include <QUrl>
#include <filesystem>
#include <utility>

#include "app/App.h"
#include "text/TraceFields.h"
#include "app/UiHost.h"
#include "correlation/AddressMaps.h"
#include "decoders/q931/CallReference.h"
#include "correlation/H323Maps.h"
#include "filtering/ActiveFilterList.h"
#include "filtering/FilterData.h"
#include "filtering/FilterCommands.h"
#include "filtering/FilterEngine.h"
#include "model/ValueSets.h"
#include "text/Text.h"
#include "ui/application/Dialogs.h"
#include "ui/application/Guard.h"
#include "ui/application/LoadState.h"
#include "ui/application/QtMenus.h"
#include "ui/application/WindowHelpers.h"
#include "ui/diagnostics/DebugLog.h"
#include "ui/diagnostics/DebugWindow.h"
#include "ui/main_window/MessageTableModel.h"
#include "ui/main_window/RowTexts.h"

namespace qv::ui {

namespace {

LumetraWindow* g_window = nullptr;

constexpr int kWidth = 1000;
constexpr int kHeight = 687;
constexpr const char* kNoExportText = "There are no messages displayed for export.";

QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }

// Keeps the selected row's colours, and draws an abnormal Q.931 row red even
// while it is selected.
class RowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        QColor text = index.data(Qt::ForegroundRole).value<QColor>();
        const bool abnormal = text == MessageTableModel::AbnormalTextColor();
        option->palette.setColor(QPalette::Highlight, MessageTableModel::SelectedRowColor());
        option->palette.setColor(QPalette::HighlightedText, abnormal ? text : QColor(255, 255, 255));
    }
};

// The strip between the list and the pane; dragging it moves the split.
class SplitterStrip : public QWidget {
public:
    explicit SplitterStrip(LumetraWindow* window, QWidget* parent) : QWidget(parent), window_(window) {
        setCursor(Qt::SizeVerCursor);
        setFocusPolicy(Qt::NoFocus);
        setObjectName("Canvas1");
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), QColor(241, 238, 238));
    }
    void mousePressEvent(QMouseEvent* e) override { dragStartY_ = static_cast<int>(e->position().y()); }
    void mouseMoveEvent(QMouseEvent* e) override {
        if (e->buttons() & Qt::LeftButton) window_->Canvas1_MouseDrag(static_cast<int>(e->position().y()) - dragStartY_);
    }

private:
    LumetraWindow* window_;
    int dragStartY_ = 0;
};

bool IsAcceptedDropFile(const QFileInfo& info) {
    if (info.isDir()) return true;
    const QString suffix = info.suffix().toLower();
    return info.isFile() && (suffix == "txt" || suffix == "log");
}

std::vector<FileRef> Paths(const QStringList& paths) {
    std::vector<FileRef> out;
    for (const QString& p : paths) out.emplace_back(p.toStdString());
    return out;
}

// Lets go of the window's reference to a list off this thread: the last
// reference to a big trace's messages takes long to drop. The list itself is
// not touched (it may be a handed-over result's, which nobody writes).
void Release(std::shared_ptr<MessageList>& list) {
    if (list) TheApp().Releaser().Release(std::move(list));
    list.reset();
}

}  // namespace

// The edges a control keeps its distance to when the window is resized.
enum ControlEdge : unsigned { kLeft = 1, kTop = 2, kRight = 4, kBottom = 8 };

// One control of the window: what it is, its object name and text, its
// geometry at the design size of 1000 x 687, the edges it keeps to, and the
// member that holds it. A control that needs more set-up than a text is made
// by a member function (`MadeBy`); one without edges is made but not placed.
struct ControlRow {
    enum class Kind { Label, Check, Button, Separator, Made };
    Kind kind;
    const char* name;
    const char* text;
    int x, y, width, height;
    unsigned edges;
    bool checked = false;
    bool enabled = true;
    const char* toolTip = nullptr;
    Qt::Alignment alignment = {};
    QLabel* LumetraWindow::*label = nullptr;
    QCheckBox* LumetraWindow::*check = nullptr;
    QPushButton* LumetraWindow::*button = nullptr;
    QWidget* (LumetraWindow::*make)() = nullptr;

    constexpr ControlRow Checked() const { return With([](ControlRow& r) { r.checked = true; }); }
    constexpr ControlRow Disabled() const { return With([](ControlRow& r) { r.enabled = false; }); }
    constexpr ControlRow Tip(const char* t) const { return With([t](ControlRow& r) { r.toolTip = t; }); }
    constexpr ControlRow Aligned(Qt::Alignment a) const { return With([a](ControlRow& r) { r.alignment = a; }); }
    constexpr ControlRow Into(QLabel* LumetraWindow::*m) const { return With([m](ControlRow& r) { r.label = m; }); }
    constexpr ControlRow Into(QCheckBox* LumetraWindow::*m) const {
        return With([m](ControlRow& r) { r.check = m; });
    }
    constexpr ControlRow Into(QPushButton* LumetraWindow::*m) const {
        return With([m](ControlRow& r) { r.button = m; });
    }
    constexpr ControlRow MadeBy(QWidget* (LumetraWindow::*f)()) const {
        return With([f](ControlRow& r) { r.make = f; });
    }

private:
    template <class F>
    constexpr ControlRow With(F f) const {
        ControlRow r = *this;
        f(r);
        return r;
    }
};

// ---------------------------------------------------------------- list box

QStringList MessageListView::AcceptedPaths(const QMimeData* mime) {
    QStringList out;
    if (!mime || !mime->hasUrls()) return out;
    for (const QUrl& url : mime->urls()) {
        if (!url.isLocalFile()) continue;
        QFileInfo info(url.toLocalFile());
        if (IsAcceptedDropFile(info)) out << info.filePath();
    }
    return out;
}

void MessageListView::dragEnterEvent(QDragEnterEvent* e) {
    if (!LoadState::Busy() && !AcceptedPaths(e->mimeData()).isEmpty()) e->acceptProposedAction();
    else e->ignore();
}

void MessageListView::dragMoveEvent(QDragMoveEvent* e) {
    if (!LoadState::Busy() && !AcceptedPaths(e->mimeData()).isEmpty()) e->acceptProposedAction();
    else e->ignore();
}

void MessageListView::dropEvent(QDropEvent* e) {
    QStringList paths = AcceptedPaths(e->mimeData());
    if (paths.isEmpty() || LoadState::Busy()) {
        e->ignore();
        return;
    }
    e->acceptProposedAction();
    if (onDrop) onDrop(paths);
}

// ---------------------------------------------------------------- window

LumetraWindow& LumetraWindow::Instance() {
    if (!g_window) {
        // The constructor publishes the window before it opens the command line.
        new LumetraWindow();
    }
    return *g_window;
}

bool LumetraWindow::Exists() { return g_window != nullptr; }

void LumetraWindow::DestroyForTesting() {
    if (!g_window) return;
    LumetraWindow* w = g_window;
    g_window = nullptr;
    w->setAttribute(Qt::WA_DeleteOnClose, false);
    w->hide();
    delete w;
}

MainWindowHooks& LumetraWindow::Hooks() {
    static MainWindowHooks hooks;
    return hooks;
}

LumetraWindow::LumetraWindow() : QMainWindow(nullptr) {
    // The filter set exists before any control whose handler refilters.
    activeFilters = std::make_shared<activeFilterList>();
    g_window = this;
    setObjectName("LumetraWindow");
    setWindowTitle("Raviv Collaboration Trace Lumetra");

    bar1_ = new QtMenuBar(this, qv::menus::MenuBar1(), &handlers_,
                          [this](const std::string& n) { return Event_EnableMenuItems(n); });
    currentBar_ = bar1_;
    bar1_->InstallInto(menuBar());

    BuildControls();

    globalFilterData = std::make_shared<FilterData>();
    searchTimer_->stop();
    abnormalCallRefs = std::make_shared<CallRefArray>();
    // What the last load handed over (an empty result before the first).
    result_ = TheApp().Shown() ? TheApp().Shown() : qv::app::EmptyLoadResult();
    AddMenuHandlers();

    LoadState::OnBusyChanged([] {
        if (!g_window) return;
        if (g_window->bar1_) g_window->bar1_->RefreshEnabled();
        if (g_window->bar2_) g_window->bar2_->RefreshEnabled();
    });
    LoadState::OnLoadEnded([] {
        // The refilters asked for during the load run once, now.
        if (g_window && g_window->refilterGate_.TakePending()) g_window->FilterList();
    });

    SizeWindowToScreen(this, QSize(kWidth, kHeight + menuBar()->sizeHint().height()));
}

const std::vector<ControlRow>& LumetraWindow::ControlRows() {
    using R = ControlRow;
    using K = R::Kind;
    constexpr unsigned TL = kTop | kLeft, TR = kTop | kRight, BL = kBottom | kLeft, BR = kBottom | kRight;
    using W = LumetraWindow;
    // In creation order, which is also the order the controls stack in.
    static const std::vector<ControlRow> rows = {
        // R{kind, object name, text, x, y, width, height, edges}, then what else the control needs.
        R{K::Made, "ListBox1", "", 20, 42, 960, 302, kLeft | kTop | kRight}.MadeBy(&W::MakeMessageList),
        R{K::Made, "EditField1", "", 20, 351, 960, 245, kLeft | kRight | kBottom}.MadeBy(&W::MakeDetailPane),
        R{K::Made, "SearchBox", "", 734, 9, 174, 21, TR}.MadeBy(&W::MakeSearchBox),
        R{K::Label, "SearchText", "Search", 683, 10, 48, 20, TR}.Aligned(Qt::AlignRight | Qt::AlignVCenter),
        R{K::Button, "ClearSearch", "Clear", 920, 9, 60, 20, TR}.Into(&W::clearSearch_),
        R{K::Made, "CallListPopup", "", 0, 0, 0, 0, 0}.MadeBy(&W::MakeCallListPopup),
        // The bottom strip and the top bar.
        R{K::Check, "KeepalivesCheckbox", "Exclude SCCP and MGCP Keepalives", 472, 604, 319, 20, BL}
            .Checked()
            .Tip("Excludes any SCCP or MGCP Keepalive messages from the message list.")
            .Into(&W::keepaliveBox_),
        R{K::Label, "messagesProcessedText", "Msgs Processed: 0", 19, 629, 196, 20, BL}.Into(&W::processedLabel_),
        R{K::Label, "linesProcessedText", "Lines Processed: 0", 19, 604, 195, 20, BL}.Into(&W::linesLabel_),
        R{K::Label, "messagesDisplayedText", "Msgs Displayed: 0", 19, 654, 196, 20, BL}.Into(&W::displayedLabel_),
        R{K::Check, "SkinnyMsgsCheckbox", "SCCP", 233, 604, 122, 20, BL}.Disabled().Into(&W::sccpBox_),
        R{K::Check, "Q931MsgsCheckbox", "Q.931 / H.225", 233, 654, 156, 20, BL}.Disabled().Into(&W::q931Box_),
        R{K::Check, "MGCPBHCheckbox", "MGCP BH", 359, 654, 87, 20, BL}.Disabled().Into(&W::mgcpbhBox_),
        R{K::Check, "MGCPCheckbox", "MGCP", 359, 629, 87, 20, BL}.Disabled().Into(&W::mgcpBox_),
        R{K::Separator, "Separator1", "", 213, 609, 14, 63, BL},
        R{K::Separator, "Separator2", "", 447, 609, 14, 63, BL},
        R{K::Separator, "Separator3", "", 795, 609, 14, 63, BL},
        R{K::Check, "H245MsgsCheckbox", "H.245", 359, 604, 76, 20, BL}.Disabled().Into(&W::h245Box_),
        R{K::Check, "SIPMsgsCheckbox", "SIP", 233, 629, 122, 20, BL}.Disabled().Into(&W::sipBox_),
        R{K::Check, "FiltersEnabledCheckbox", "Filters Enabled", 18, 9, 121, 20, TL}.Checked().Into(
            &W::filtersEnabledBox_),
        R{K::Button, "NewFilterButton", "New Filter", 142, 9, 89, 20, TL}.Into(&W::newFilterButton_),
        R{K::Label, "ActiveFilterCounter", "0 Filters Configured", 443, 9, 130, 20, TL}.Into(&W::filterCounter_),
        R{K::Button, "GenerateGraphButton", "Generate Diagram", 816, 603, 155, 20, BR}
            .Disabled()
            .Tip("Click to generate a message sequence diagram of the messages in the filtered messages list.")
            .Into(&W::graphButton_),
        R{K::Check, "ExcludeSipRegisterCheckbox", "Exclude SIP REGISTER", 472, 629, 153, 20, BL}
            .Checked()
            .Tip("Excludes SIP REGISTER messages from the message window. SIP REGISTER is used as a Keepalive "
                 "mechanism for IP Phones. ")
            .Into(&W::registerBox_),
        R{K::Button, "OpenFiltersButton", "Filters...", 242, 9, 81, 20, TL}.Into(&W::openFiltersButton_),
        R{K::Button, "OpenCallListButton", "Call List...", 592, 9, 87, 20, TL}.Into(&W::callListButton_),
        R{K::Check, "ExcludeSipOptionsCheckbox", "Exclude SIP OPTIONS", 640, 629, 153, 20, BL}
            .Checked()
            .Tip("Excludes SIP OPTIONS messages from the messages window. SIP OPTIONS are used as a Keepalive "
                 "mechanism for SIP Trunks.")
            .Into(&W::optionsBox_),
        R{K::Button, "ClearFiltersButton", "Clear Filters", 335, 9, 97, 20, TL}.Into(&W::clearFiltersButton_),
        R{K::Button, "ExportListButton", "Export List", 816, 628, 155, 20, BR}
            .Disabled()
            .Tip("Exports the filtered messages list to a text file (summary data as shown in the messages list)")
            .Into(&W::exportListButton_),
        R{K::Button, "ExportDetailsButton", "Export Details", 816, 653, 155, 20, BR}
            .Disabled()
            .Tip("Exports message data details for each message listed in the filtered messages list to a text "
                 "file.")
            .Into(&W::exportDetailsButton_),
        R{K::Check, "ExcludeSipSubNotifyCheckbox", "Exclude SIP SUBSCRIBE / NOTIFY / PUBLISH", 472, 654, 310,
                   20, BL}
            .Tip("Excludes SIP SUBSCRIBE, NOTIFY, and PUBLISH messages from the message list. These messages are "
                 "used for presence, but can also be used for KPML DTMF relay.")
            .Into(&W::subNotifyBox_),
    };
    return rows;
}

QWidget* LumetraWindow::MakeMessageList() {
    list_ = new MessageListView(central_);
    model_ = new MessageTableModel(list_);
    list_->setModel(model_);
    list_->setItemDelegate(new RowDelegate(list_));
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    list_->verticalHeader()->setVisible(false);
    list_->verticalHeader()->setDefaultSectionSize(list_->fontMetrics().height() + 6);
    list_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    list_->setWordWrap(false);
    list_->setAcceptDrops(true);
    list_->viewport()->setAcceptDrops(true);
    list_->setDropIndicatorShown(false);
    list_->setDragDropMode(QAbstractItemView::DropOnly);
    QFont f = list_->font();
    f.setPixelSize(12);
    list_->setFont(f);
    QHeaderView* header = list_->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setStretchLastSection(true);
    header->setSortIndicatorShown(false);
    header->setSectionsClickable(true);
    const double weights[8] = {1.7, 1.05, 1.05, .625, .625, 1.5, 1.5, 1.5};
    for (int c = 0; c < 8; ++c) header->resizeSection(c, static_cast<int>(960 * weights[c] / 9.55));
    // Only the Timestamp heading sorts, and it sorts by time.
    connect(header, &QHeaderView::sectionClicked, this, [this](int section) {
        Guarded("ListBox1_HeaderPressed", [&] {
            if (section != 0 || !model_->List()) return;
            QHeaderView* h = list_->horizontalHeader();
            Qt::SortOrder order = Qt::AscendingOrder;
            if (model_->IsTimeSorted() && h->sortIndicatorSection() == 0 &&
                h->sortIndicatorOrder() == Qt::AscendingOrder) {
                order = Qt::DescendingOrder;
            }
            h->setSortIndicator(0, order);
            model_->sort(0, order);
            if (QModelIndex cur = list_->currentIndex(); cur.isValid()) list_->scrollTo(cur);
        });
    });
    list_->onDrop = [this](const QStringList& paths) { ListBox1_DropObject(paths); };
    connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { OnSelectionChanged(); });
    connect(list_, &QTableView::doubleClicked, this, [this](const QModelIndex& i) { OnDoubleClick(i); });

    // Drop hint, lying on the list.
    dropRect_ = new QFrame(list_->viewport());
    dropRect_->setObjectName("DragDropRect");
    dropRect_->setGeometry(196, 60, 569, 127);
    dropRect_->setStyleSheet(
        "QFrame#DragDropRect { background: rgb(191,191,191); border: 1px solid white; border-radius: 16px; }");
    dropRect_->setAttribute(Qt::WA_TransparentForMouseEvents);
    for (int i = 0; i < 2; ++i) {
        auto* hint = new QLabel(i == 0 ? "Drag and Drop a File or Folder" : "or Paste text from the Clipboard to begin",
                                dropRect_);
        hint->setObjectName(i == 0 ? "DragDropLabel" : "DragDropLabel2");
        hint->setAlignment(Qt::AlignCenter);
        hint->setGeometry(20, i == 0 ? 12 : 62, 529, 45);
        QFont hf = hint->font();
        hf.setPixelSize(24);
        hint->setFont(hf);
        hint->setStyleSheet("color: rgb(75,75,75); background: transparent; border: none;");
    }
    return list_;
}

QWidget* LumetraWindow::MakeDetailPane() {
    detail_ = new QPlainTextEdit(central_);
    detail_->setReadOnly(true);
    detail_->setLineWrapMode(QPlainTextEdit::NoWrap);
    detail_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    detail_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QFont f("Courier");
    f.setStyleHint(QFont::Monospace);
    f.setPixelSize(12);
    detail_->setFont(f);
    return detail_;
}

QWidget* LumetraWindow::MakeSearchBox() {
    search_ = new QLineEdit(central_);
    search_->installEventFilter(this);
    // Typing refilters once the keys pause.
    searchTimer_ = new QTimer(this);
    searchTimer_->setObjectName("SearchKeyTimer");
    searchTimer_->setSingleShot(true);
    searchTimer_->setInterval(500);
    return search_;
}

QWidget* LumetraWindow::MakeCallListPopup() {
    callListPopup_ = new QComboBox(central_);
    callListPopup_->addItems({"All Calls", "Calls with Abnormal Disconnect", "Calls with Any Abnormal Cause"});
    callListPopup_->setCurrentIndex(0);
    callListPopup_->setEnabled(false);
    callListPopup_->setVisible(false);
    return callListPopup_;
}

void LumetraWindow::BuildControls() {
    central_ = new QWidget(this);
    central_->setMinimumSize(kWidth, kHeight);
    central_->setMaximumSize(32000, 32000);
    setCentralWidget(central_);
    central_->installEventFilter(this);
    {
        QFont f = central_->font();
        f.setPixelSize(12);
        central_->setFont(f);
    }

    for (const ControlRow& c : ControlRows()) {
        QWidget* w = nullptr;
        switch (c.kind) {
            case ControlRow::Kind::Made:
                w = (this->*c.make)();
                break;
            case ControlRow::Kind::Label: {
                auto* lab = new QLabel(c.text, central_);
                if (c.alignment) lab->setAlignment(c.alignment);
                if (c.label) this->*c.label = lab;
                w = lab;
                break;
            }
            case ControlRow::Kind::Check: {
                auto* box = new QCheckBox(c.text, central_);
                box->setChecked(c.checked);
                w = this->*c.check = box;
                break;
            }
            case ControlRow::Kind::Button: {
                auto* btn = new QPushButton(c.text, central_);
                btn->setAutoDefault(false);
                w = this->*c.button = btn;
                break;
            }
            case ControlRow::Kind::Separator: {
                auto* sep = new QFrame(central_);
                sep->setFrameShape(QFrame::VLine);
                sep->setFrameShadow(QFrame::Sunken);
                w = sep;
                break;
            }
        }
        if (c.kind != ControlRow::Kind::Made) {
            w->setEnabled(c.enabled);
            if (c.toolTip) w->setToolTip(c.toolTip);
        }
        w->setObjectName(c.name);
        if (!c.edges) continue;
        const QRect r(c.x, c.y, c.width, c.height);
        w->setGeometry(r);
        anchored_.push_back({w, r, (c.edges & kLeft) != 0, (c.edges & kTop) != 0, (c.edges & kRight) != 0,
                             (c.edges & kBottom) != 0});
    }
    splitter_ = new SplitterStrip(this, central_);
    splitter_->setGeometry(20, 344, 960, 7);

    // Tab order of the layout.
    QWidget* order[] = {list_, detail_, search_, clearSearch_, keepaliveBox_, sccpBox_, q931Box_, mgcpbhBox_,
                        mgcpBox_, h245Box_, sipBox_, filtersEnabledBox_, newFilterButton_, graphButton_,
                        registerBox_, openFiltersButton_, callListButton_, optionsBox_, clearFiltersButton_,
                        exportListButton_, exportDetailsButton_, subNotifyBox_};
    for (size_t i = 1; i < std::size(order); ++i) QWidget::setTabOrder(order[i - 1], order[i]);

    // Handlers. Every box refilters on every change of its value, also one made
    // in code (the touch bar's filter toggle, the protocol boxes at a hand-over).
    for (QCheckBox* box : {sccpBox_, q931Box_, mgcpbhBox_, mgcpBox_, h245Box_, sipBox_, keepaliveBox_, registerBox_,
                           optionsBox_, subNotifyBox_, filtersEnabledBox_}) {
        connect(box, &QCheckBox::toggled, this, [this] { OnCheckBoxChanged(); });
    }
    connect(search_, &QLineEdit::textChanged, this, [this] {
        Guarded("SearchBox_TextChange", [this] {
            if (!unfilteredMsgList) return;
            searchTimer_->setSingleShot(true);
            searchTimer_->start();
        }, false);
    });
    connect(searchTimer_, &QTimer::timeout, this, [this] { SearchKeyTimer_Action(); });
    connect(clearSearch_, &QPushButton::clicked, this, [this] { ClearSearch_Action(); });
    connect(exportListButton_, &QPushButton::clicked, this, [this] { ExportListButton_Action(); });
    connect(exportDetailsButton_, &QPushButton::clicked, this, [this] { ExportDetailsButton_Action(); });
    auto hook = [this](QPushButton* b, const char* where, std::function<void()> MainWindowHooks::*member) {
        connect(b, &QPushButton::clicked, this, [where, member] {
            Guarded(where, [member] {
                if (const auto& f = Hooks().*member) f();
            });
        });
    };
    hook(callListButton_, "OpenCallListButton_Action", &MainWindowHooks::showCallList);
    hook(graphButton_, "GenerateGraphButton_Action", &MainWindowHooks::generateDiagram);
    connect(newFilterButton_, &QPushButton::clicked, this,
            [this] { Guarded("NewFilterButton_Action", [this] { NewFilterButton_Action(); }); });
    connect(openFiltersButton_, &QPushButton::clicked, this,
            [this] { Guarded("OpenFiltersButton_Action", [this] { OpenFiltersButton_Action(); }); });
    connect(clearFiltersButton_, &QPushButton::clicked, this,
            [this] { Guarded("ClearFiltersButton_Action", [this] { ClearFiltersButton_Action(); }); });
}

void LumetraWindow::AddMenuHandlers() {
    auto bind = [this](const char* name, std::function<void()> work) {
        handlers_.AddMenuHandler(name, [name, work] {
            Guarded(name, work);
            return true;
        });
    };
    auto hook = [](std::function<void()> MainWindowHooks::*member) {
        return [member] {
            if (const auto& f = Hooks().*member) f();
        };
    };
    // The filter-by-field commands add a criterion taken from the selected message.
    for (const char* name : {"ByCallRef", "ByCorrelationTag", "ByDirection", "ByIPAddress", "ByMessageType",
                             "ByNodeId", "ByProtocol", "BySipCallId", "BySipFromTag", "BySipSession",
                             "BySipSessionIdLocal", "BySipSessionIdRemote", "ByTCPHandle"}) {
        bind(name, [this, name] { RunFilterByField(name); });
    }
    bind("FileClose", [this] { close(); });
    bind("FilterWindowMenu", [this] { OpenFiltersButton_Action(); });
    bind("NewFilterMenu", [this] { NewFilterButton_Action(); });
    bind("OpenFilterData", [] { DebugWindow::ToggleShown(); });
    bind("ShowCallListMenu", hook(&MainWindowHooks::showCallList));
    bind("ShowDebugLog", [] { DebugLog::Instance().ShowIfHidden(); });
}

void LumetraWindow::RunFilterByField(const char* itemName) {
    FilterCommandContext ctx;
    ctx.rowSelected = list_->selectionModel()->hasSelection() && list_->currentIndex().isValid();
    ctx.selected = ctx.rowSelected ? model_->MessageAtRow(list_->currentIndex().row()) : nullptr;
    ctx.filters = activeFilters.get();
    ctx.editorSelection = FilterEditorSelection();
    ctx.sessions = result_->sessions.get();
    FilterCommandOutcome out;
    if (!RunFilterCommand(itemName, ctx, out)) return;
    if (!out.debugRow.empty()) TheApp().LogDebug(out.debugRow);
    if (!out.userMessage.empty()) TheApp().Ui().ShowMessage(out.userMessage);
    if (out.refresh) {
        UpdateActiveFilterList(out.selectRow);
        FilterList();
    }
}

int64_t LumetraWindow::FilterEditorSelection() const {
    if (const auto& f = Hooks().filterEditorSelection) return f();
    return filterEditorSelection_;
}

void LumetraWindow::UpdateActiveFilterList(int64_t selectRow) {
    const int64_t count = activeFilters ? activeFilters->Size() : 0;
    filterEditorSelection_ = (selectRow >= 0 && selectRow < count) ? selectRow : -1;
    if (const auto& f = Hooks().refreshFilterEditor) f(filterEditorSelection_);
    filterCounter_->setText(Q(FilterCounterText(count)));
}

void LumetraWindow::NewFilterButton_Action() {
    // The next criterion starts a new filter; the set and the list stay as they are.
    UpdateActiveFilterList(-1);
}

void LumetraWindow::OpenFiltersButton_Action() {
    if (const auto& f = Hooks().showFilterEditor) f();
}

void LumetraWindow::ClearFiltersButton_Action() {
    if (activeFilters) activeFilters->Clear();
    UpdateActiveFilterList(-1);
    FilterList();
}

bool LumetraWindow::Event_EnableMenuItems(const std::string& itemName) const {
    if (!qv::menus::SameItemName(itemName, "FileAppendOpen")) return false;
    return unfilteredMsgList && unfilteredMsgList->GetNumMessages() >= 1;
}

QtMenuBar* LumetraWindow::MenuBar2() {
    if (!bar2_) {
        bar2_ = new QtMenuBar(this, qv::menus::MenuBar2(), &handlers_,
                              [this](const std::string& n) { return Event_EnableMenuItems(n); });
    }
    return bar2_;
}

void LumetraWindow::SetMenuBarForSearchFocus(bool focused) {
    QtMenuBar* want = focused ? MenuBar2() : bar1_;
    if (want == currentBar_) return;
    currentBar_ = want;
    want->InstallInto(menuBar());
    want->RefreshEnabled();
}

// ---------------------------------------------------------------- events

bool LumetraWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == central_ && event->type() == QEvent::Resize) {
        ApplyAnchors();
    } else if (watched == search_) {
        if (event->type() == QEvent::FocusIn) SetMenuBarForSearchFocus(true);
        else if (event->type() == QEvent::FocusOut) SetMenuBarForSearchFocus(false);
        else if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Down) {
            list_->setFocus();
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void LumetraWindow::resizeEvent(QResizeEvent* e) { QMainWindow::resizeEvent(e); }

void LumetraWindow::ApplyAnchors() {
    const int w = central_->width();
    const int h = central_->height();
    const int dw = w - kWidth;
    const int dh = h - kHeight;
    for (const Anchored& a : anchored_) {
        if (a.w == list_ || a.w == detail_) continue;  // the split rule places these
        QRect r = a.base;
        if (a.left && a.right) r.setWidth(a.base.width() + dw);
        else if (a.right) r.moveLeft(a.base.left() + dw);
        if (a.top && a.bottom) r.setHeight(a.base.height() + dh);
        else if (a.bottom) r.moveTop(a.base.top() + dh);
        a.w->setGeometry(r);
    }
    // The strip and the pane move with the bottom edge; the list takes the change.
    const int delta = h - lastHeight_;
    lastHeight_ = h;
    const int width = 960 + dw;
    splitter_->setGeometry(20, splitter_->y() + delta, width, 7);
    detail_->setGeometry(20, detail_->y() + delta, width, detail_->height());
    list_->setGeometry(20, 42, width, splitter_->y() - 42);
    ApplySplitRule(splitter_->y());
}

void LumetraWindow::ApplySplitRule(int canvasTop) {
    const int h = central_->height();
    const int width = splitter_->width();
    if (canvasTop <= 150) {
        splitter_->setGeometry(20, 150, width, 7);
        list_->setGeometry(20, 42, width, 108);
        detail_->setGeometry(20, 157, width, h - 247);
    } else if (canvasTop >= h - 200) {
        splitter_->setGeometry(20, h - 200, width, 7);
        list_->setGeometry(20, 42, width, h - 242);
        detail_->setGeometry(20, h - 193, width, 103);
    }
}

void LumetraWindow::Canvas1_MouseDrag(int dy) {
    const int h = central_->height();
    const int t = splitter_->y() + dy;
    if (t <= 150 || t >= h - 200) {
        ApplySplitRule(t);
        return;
    }
    const int width = splitter_->width();
    splitter_->setGeometry(20, t, width, 7);
    list_->setGeometry(20, 42, width, list_->height() + dy);
    detail_->setGeometry(20, detail_->y() + dy, width, detail_->height() - dy);
}

void LumetraWindow::closeEvent(QCloseEvent* e) {
    e->accept();
    QApplication::exit(0);
}

// ---------------------------------------------------------------- intake

std::shared_ptr<LoadSink> LumetraWindow::MakeLoadSink() {
    class Sink : public LoadSink {
    public:
        void SetLoadButtonsEnabled(bool enabled) override {
            auto& w = LumetraWindow::Instance();
            w.GenerateGraphButton()->setEnabled(enabled);
            w.ExportListButton()->setEnabled(enabled);
            w.ExportDetailsButton()->setEnabled(enabled);
        }
        void TakeResult(std::shared_ptr<const qv::app::LoadResult> result) override {
            LumetraWindow::Instance().TakeResult(std::move(result));
        }
        void ClearDetailPane() override {
            LumetraWindow& w = LumetraWindow::Instance();
            w.EditField1()->clear();
            w.paneMessage_.reset();
        }
        void ClearActiveFilters() override {
            LumetraWindow& w = LumetraWindow::Instance();
            if (w.activeFilters) w.activeFilters->Clear();
            w.UpdateActiveFilterList(-1);  // the counter must not name filters that are gone
        }
        void SetLinesProcessedText(const std::string& text) override {
            LumetraWindow::Instance().linesProcessedText()->setText(Q(text));
        }
    };
    return std::make_shared<Sink>();
}

void LumetraWindow::TakeResult(std::shared_ptr<const qv::app::LoadResult> result) {
    if (!result) return;
    std::shared_ptr<const qv::app::LoadResult> previous = std::exchange(result_, std::move(result));
    const qv::app::LoadResult& now = *result_;
    // Only what changed is handed on: an alias edit or a CDR import brings a
    // result with the same messages.
    if (!previous || previous->messages != now.messages) {
        SetNewMessageList(now.messages, std::make_shared<containsMessageType>(now.found));
        if (const auto& f = Hooks().updateFilterValueLists) f(now.values);
    }
    if (!previous || previous->calls != now.calls)
        if (const auto& f = Hooks().setNewCallList) f(now.calls);
    if (previous && previous->deviceAliases != now.deviceAliases)
        if (const auto& f = Hooks().deviceAliasesChanged) f();
    // Held until every window has moved on, then dropped off this thread.
    if (previous) TheApp().Releaser().Release(std::move(previous));
}

void LumetraWindow::SetNewMessageList(std::shared_ptr<MessageList> list,
                                      std::shared_ptr<containsMessageType> record) {
    if (!list) return;
    {
        // The protocol boxes' changes only mark the gate; the list is filtered once below.
        RefilterGate::Hold hold(refilterGate_);
        if (allMessagesMsgList != list) {
            Release(allMessagesMsgList);
            allMessagesMsgList = list;
        }
        if (record) UpdateProtocolCheckboxes(*record);
        SetUnfilteredMsgList();
        windowMsgList = unfilteredMsgList;
    }
    FilterList();
    if (LoadState::Busy() && list->GetNumMessages() == 0) {
        // A load that replaces the trace has begun; the filter waits for its
        // end. The replaced trace's rows must not stay on show meanwhile (its
        // detail and filters are gone already), nor its messages in memory
        // beside the new ones.
        if (filteredMsgList != unfilteredMsgList) Release(filteredMsgList);
        FillListBox();
    }
    processedLabel_->setText(QString("Msgs Processed: %1").arg(allMessagesMsgList->GetNumMessages()));
    if (bar1_) bar1_->RefreshEnabled();
    if (bar2_) bar2_->RefreshEnabled();
}

void LumetraWindow::UpdateProtocolCheckboxes(const containsMessageType& record) {
    const bool flags[6] = {record.containsSkinnyMessage, record.containsQ931Message, record.containsMGCPBHMessage,
                           record.containsMGCPMessage,   record.containsSIPMessage,  record.containsH245Message};
    QCheckBox* boxes[6] = {sccpBox_, q931Box_, mgcpbhBox_, mgcpBox_, sipBox_, h245Box_};
    for (int i = 0; i < 6; ++i) boxes[i]->setEnabled(flags[i]);
    for (int i = 0; i < 6; ++i) boxes[i]->setChecked(flags[i]);
}

void LumetraWindow::SetUnfilteredMsgList() {
    if (!allMessagesMsgList) return;
    if (unfilteredMsgList != allMessagesMsgList) Release(unfilteredMsgList);
    unfilteredMsgList.reset();
    if (callListPopup_->currentIndex() != 0) return;  // the pop-up stays on "All Calls"
    // "All Calls" is every message: the handed-over list itself, which the
    // filter only reads, not a copy of it.
    if (abnormalCallRefs) abnormalCallRefs->Clear();
    unfilteredMsgList = allMessagesMsgList;
}

// ---------------------------------------------------------------- filtering

void LumetraWindow::OnCheckBoxChanged() {
    Guarded("CheckBox_Action", [this] { FilterList(); });
}

void LumetraWindow::FilterList() {
    if (LoadState::Busy()) {
        // A load is running: the list is rebuilt once it has ended.
        refilterGate_.MarkPending();
        return;
    }
    if (!refilterGate_.Request()) return;  // held: runs once when the hold ends
    if (!unfilteredMsgList) return;
    FilterInputs in;
    in.controls.q931 = q931Box_->isChecked();
    in.controls.sccp = sccpBox_->isChecked();
    in.controls.mgcpBackhaul = mgcpbhBox_->isChecked();
    in.controls.mgcp = mgcpBox_->isChecked();
    in.controls.sip = sipBox_->isChecked();
    in.controls.h245 = h245Box_->isChecked();
    in.controls.excludeKeepalives = keepaliveBox_->isChecked();
    in.controls.excludeSipRegister = registerBox_->isChecked();
    in.controls.excludeSipOptions = optionsBox_->isChecked();
    in.controls.excludeSipSubNotify = subNotifyBox_->isChecked();
    in.controls.filtersEnabled = filtersEnabledBox_->isChecked();
    in.filters = activeFilters.get();
    in.search = globalFilterData.get();
    in.sessionLinks = result_->sessions.get();
    // The engine keeps the highlighted message highlighted: the same
    // message, found again in the new rows (a new load renumbers them all).
    const Message* selected = nullptr;
    if (list_->selectionModel()->hasSelection() && list_->currentIndex().isValid())
        selected = model_->MessageAtRow(list_->currentIndex().row()).get();
    std::shared_ptr<MessageList> previous = std::move(filteredMsgList);
    std::shared_ptr<MessageList> previousWindow = windowMsgList;
    FilterListOutcome out = ::FilterList(unfilteredMsgList.get(), in, selected, windowMsgList, filteredMsgList);
    if (!out.ran) {
        filteredMsgList = std::move(previous);
        return;
    }
    // The replaced rows are let go off this thread (their list is the
    // window's own, never a handed-over one).
    if (previous != unfilteredMsgList && previous != filteredMsgList) Release(previous);
    if (previousWindow != unfilteredMsgList && previousWindow != windowMsgList) Release(previousWindow);
    ++filterRuns_;
    FillListBox();
    if (out.selectRow >= 0 && out.selectRow < model_->rowCount()) {
        QSignalBlocker block(list_->selectionModel());
        list_->selectRow(static_cast<int>(out.selectRow));
        list_->scrollTo(model_->index(static_cast<int>(out.selectRow), 0), QAbstractItemView::PositionAtTop);
    }
    ShowSelectedInPane();
}

void LumetraWindow::FillListBox() {
    if (!windowMsgList) {
        dropRect_->setVisible(true);
        return;
    }
    dropRect_->setVisible(false);
    {
        // A refill is not a selection by the user; the pane is brought in
        // line with the highlighted row by whoever refilled.
        QSignalBlocker block(list_->selectionModel());
        list_->horizontalHeader()->setSortIndicatorShown(false);
        model_->SetList(windowMsgList);
    }
    displayedLabel_->setText(QString("Msgs Displayed: %1").arg(windowMsgList->GetNumMessages()));
    list_->viewport()->update();
}

void LumetraWindow::OnSelectionChanged() {
    Guarded("ListBox1_Change", [this] { DecodeCurrentMessage(); }, false);
}

void LumetraWindow::DecodeCurrentMessage() {
    if (!windowMsgList) return;
    if (!list_->selectionModel()->hasSelection()) return;
    MessagePtr m = model_->MessageAtRow(list_->currentIndex().row());
    if (!m) return;
    std::string text = m->Decode(true);
    detail_->setPlainText(QString::fromUtf8(text.data(), static_cast<int>(text.size())));
    paneMessage_ = m;
}

void LumetraWindow::ShowSelectedInPane() {
    MessagePtr m;
    if (list_->selectionModel()->hasSelection() && list_->currentIndex().isValid())
        m = model_->MessageAtRow(list_->currentIndex().row());
    if (m && m == paneMessage_.lock()) return;  // shown already: the pane keeps its scroll
    if (m) {
        DecodeCurrentMessage();
        return;
    }
    if (paneMessage_.expired() && detail_->document()->isEmpty()) return;
    detail_->clear();
    paneMessage_.reset();
}

void LumetraWindow::OnDoubleClick(const QModelIndex& index) {
    Guarded("ListBox1_DoubleClick", [&] {
        if (!windowMsgList) return;
        MessagePtr m = model_->MessageAtRow(index.row());
        if (!m) return;
        const std::string& path = m->GetSourceFilePath();
        QFileInfo info(Q(path));
        if (path.empty() || !info.isFile() || !info.isReadable()) {
            TheApp().Ui().ShowMessage("The trace file " + (path.empty() ? m->GetFileName() : path) +
                                      " could not be opened.");
            return;
        }
        if (const auto& open = Hooks().openSourceTrace) open(m);
    });
}

// ---------------------------------------------------------------- search

void LumetraWindow::SearchKeyTimer_Action() {
    Guarded("SearchKeyTimer_Action", [this] {
        searchTimer_->stop();
        if (!unfilteredMsgList) return;
        if (!globalFilterData) return;
        const std::string text = search_->text().toStdString();
        globalFilterData->UseFilterText = !text.empty();
        globalFilterData->FilterText = text;
        FilterList();
    }, false);
}

void LumetraWindow::ClearSearch_Action() {
    Guarded("ClearSearch_Action", [this] {
        if (globalFilterData) {
            globalFilterData->UseFilterText = false;
            globalFilterData->FilterText.clear();
        }
        {
            QSignalBlocker block(search_);  // the criterion is cleared already; no second run
            search_->clear();
        }
        searchTimer_->stop();
        FilterList();
    });
}

// ---------------------------------------------------------------- input

void LumetraWindow::ListBox1_DropObject(const QStringList& paths) {
    Guarded("ListBox1_DropObject", [&] {
        TheApp().DoOpenDropped(Paths(paths), linesLabel_->text() != "Lines Processed: 0");
    });
}

void LumetraWindow::ProcessCliArgs() {
    Guarded("ProcessCliArgs", [this] {
        App& app = TheApp();
        const auto& args = app.cliArgs;
        QStringList candidates;
        if (args.size() > 1) {
            app.LogDebug(qv::DateTimeText() + " Found command line arguments");
            app.LogDebug(qv::DateTimeText() + " Application Path: " + args[0]);
            for (size_t i = 1; i < args.size(); ++i) {
                app.LogDebug(qv::DateTimeText() + " Examining arg " + args[i]);
                QFileInfo info(Q(args[i]));
                if (info.exists()) {
                    candidates << info.absoluteFilePath();
                } else {
                    app.LogDebug(qv::DateTimeText() + " File " + args[i] + " not found.");
                    app.LogDebug(qv::DateTimeText() + "   Native Path: " + info.absoluteFilePath().toStdString());
                }
            }
        }
        std::vector<FileRef> files = app.ExpandToFiles(Paths(candidates));
        if (files.empty()) return;
        RunExclusiveLoad("ProcessCliArgs", [&] { app.ParseFiles(files, true); });
    });
}

// ---------------------------------------------------------------- exports

namespace {
std::string NowExportName(const char* prefix) {
    QDateTime now = QDateTime::currentDateTime();
    QDate d = now.date();
    QTime t = now.time();
    return qv::app::ExportFileName(prefix, d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second());
}
}  // namespace

bool LumetraWindow::ExportSummaryTo(const QString& path) {
    std::vector<RowTextArray> rows;
    const int n = model_->rowCount();
    rows.reserve(static_cast<size_t>(n));
    for (int r = 0; r < n; ++r) {
        if (MessagePtr m = model_->MessageAtRow(r)) rows.push_back(MessageRowTexts(*m));
    }
    if (qv::app::WriteSummaryExportFile(path.toStdString(), rows)) return true;
    TheApp().LogDebug("Export List could not write " + path.toStdString());
    TheApp().Ui().ShowMessage("The export could not be written to " + path.toStdString() + ".");
    return false;
}

bool LumetraWindow::ExportDetailsTo(const QString& path) {
    // The blocks follow the rows, also after a sort by time.
    MessageList inRowOrder;
    const int n = model_->rowCount();
    for (int r = 0; r < n; ++r) {
        if (MessagePtr m = model_->MessageAtRow(r)) inRowOrder.AddMessageWithIndex(m, r + 1);
    }
    if (qv::app::WriteDetailExportFile(path.toStdString(), inRowOrder)) return true;
    TheApp().LogDebug("Export Details could not write " + path.toStdString());
    TheApp().Ui().ShowMessage("The export could not be written to " + path.toStdString() + ".");
    return false;
}

void LumetraWindow::ExportListButton_Action() {
    Guarded("ExportListButton_Action", [this] {
        if (model_->rowCount() == 0) {
            TheApp().Ui().ShowMessage(kNoExportText);
            return;
        }
        auto path = TheDialogs().SaveFile(this, Q(NowExportName("quorvane-summary-export_")));
        if (path) ExportSummaryTo(*path);
    });
}

void LumetraWindow::ExportDetailsButton_Action() {
    Guarded("ExportDetailsButton_Action", [this] {
        if (model_->rowCount() == 0) {
            TheApp().Ui().ShowMessage(kNoExportText);
            return;
        }
        auto path = TheDialogs().SaveFile(this, Q(NowExportName("quorvane-detail-export_")));
        if (path) ExportDetailsTo(*path);
    });
}

}  // namespace qv::ui
