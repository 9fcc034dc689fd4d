// The main window's construction: its controls, made and placed from one
// table, their handlers, and the window's events.
#include "ui/main_window/LumetraWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPointer>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include "app/App.h"
#include "decoders/q931/CallReference.h"
#include "filtering/ActiveFilterList.h"
#include "filtering/FilterData.h"
#include "ui/common/Guard.h"
#include "ui/common/LoadState.h"
#include "ui/common/NamedComboBox.h"
#include "ui/common/QtMenus.h"
#include "ui/common/RowCopy.h"
#include "ui/common/TextFieldDrops.h"
#include "ui/common/WindowHelpers.h"
#include "ui/main_window/SearchRun.h"

using qv::filtering::FilterData;
using qv::filtering::activeFilterList;
using qv::q931::CallRefArray;

namespace qv::ui {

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
    // What a screen reader calls a control that shows no words of its own.
    const char* spokenName = nullptr;
    Qt::Alignment alignment = {};
    QLabel* LumetraWindow::*label = nullptr;
    QCheckBox* LumetraWindow::*check = nullptr;
    QPushButton* LumetraWindow::*button = nullptr;
    QWidget* (LumetraWindow::*make)() = nullptr;

    constexpr ControlRow Checked() const { return With([](ControlRow& r) { r.checked = true; }); }
    constexpr ControlRow Disabled() const { return With([](ControlRow& r) { r.enabled = false; }); }
    constexpr ControlRow Tip(const char* t) const { return With([t](ControlRow& r) { r.toolTip = t; }); }
    constexpr ControlRow Spoken(const char* n) const { return With([n](ControlRow& r) { r.spokenName = n; }); }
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

LumetraWindow::LumetraWindow(WindowContext context)
    : QMainWindow(nullptr), app_(context.app), peers_(context.peers), anchors_(QSize(kDesignWidth, kDesignHeight)) {
    // The filter set exists before any control whose handler refilters.
    activeFilters = std::make_shared<activeFilterList>();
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
    result_ = app_.Shown() ? app_.Shown() : qv::app::EmptyLoadResult();
    AddMenuHandlers();

    // The listeners stay for the run; a window that is gone is not told.
    QPointer<LumetraWindow> self(this);
    LoadState::OnBusyChanged([self] {
        if (!self) return;
        // A load and its hand-over may write the messages a search or a
        // copy still reads.
        if (LoadState::Busy()) {
            self->StopSearchRun();
            SettleRowCopies();
        }
        if (self->bar1_) self->bar1_->RefreshEnabled();
        if (self->bar2_) self->bar2_->RefreshEnabled();
    });
    LoadState::OnLoadEnded([self] {
        // The refilters asked for during the load run once, now.
        if (self && self->refilterGate_.TakePending()) self->FilterList();
    });

    SizeWindowToScreen(this, QSize(kDesignWidth, kDesignHeight + menuBar()->sizeHint().height()));
}

const std::vector<ControlRow>& LumetraWindow::ControlRows() {
    using R = ControlRow;
    using K = R::Kind;
    constexpr unsigned kLeft = kAnchorLeft, kTop = kAnchorTop, kRight = kAnchorRight, kBottom = kAnchorBottom;
    constexpr unsigned TL = kTop | kLeft, TR = kTop | kRight, BL = kBottom | kLeft, BR = kBottom | kRight;
    using W = LumetraWindow;
    // In creation order, which is also the order the controls stack in.
    static const std::vector<ControlRow> rows = {
        // R{kind, object name, text, x, y, width, height, edges}, then what else the control needs.
        R{K::Made, "ListBox1", "", 20, 42, 960, 302, kLeft | kTop | kRight}
            .MadeBy(&W::MakeMessageList)
            .Spoken("Messages"),
        R{K::Made, "EditField1", "", 20, 351, 960, 245, kLeft | kRight | kBottom}
            .MadeBy(&W::MakeDetailPane)
            .Spoken("Message Details"),
        R{K::Made, "SearchBox", "", 734, 9, 174, 21, TR}
            .MadeBy(&W::MakeSearchBox)
            .Spoken("Search"),  // the label beside it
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

QWidget* LumetraWindow::MakeDetailPane() {
    detail_ = new MessagePane(central_);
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
    // Files let go of a few pixels above the list are meant for it.
    TakeDropsAsCopies(search_, [this](const std::vector<FileRef>& paths) { ListBox1_DropObject(paths); });
    // Typing refilters once the keys pause.
    searchTimer_ = new QTimer(this);
    searchTimer_->setObjectName("SearchKeyTimer");
    searchTimer_->setSingleShot(true);
    searchTimer_->setInterval(500);
    return search_;
}

QWidget* LumetraWindow::MakeCallListPopup() {
    callListPopup_ = new NamedComboBox(central_);
    callListPopup_->setAccessibleName("Calls Shown");  // unlabelled: read out by what it chooses
    callListPopup_->addItems({"All Calls", "Calls with Abnormal Disconnect", "Calls with Any Abnormal Cause"});
    callListPopup_->setCurrentIndex(0);
    callListPopup_->setEnabled(false);
    callListPopup_->setVisible(false);
    return callListPopup_;
}

void LumetraWindow::BuildControls() {
    central_ = new QWidget(this);
    central_->setMaximumSize(32000, 32000);
    // Less high and less wide where the screen has less room (a netbook's, a
    // virtual machine's first screen, one beside a dock): the list gives up
    // the height, and the window its width down to the free area's; the
    // controls, which need the design's width, then scroll into reach.
    setCentralWidget(ScrollingContent(this, central_, QSize(kDesignWidth, kDesignHeight),
                                      QSize(kDesignWidth, kSmallestHeight), QSize(0, menuBar()->sizeHint().height())));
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
        if (c.spokenName) w->setAccessibleName(c.spokenName);
        if (!c.edges) continue;
        // The list and the pane are placed by the split rule, not by their edges.
        const bool split = w == list_ || w == detail_;
        anchors_.Add(w, QRect(c.x, c.y, c.width, c.height), split ? 0 : c.edges);
    }
    MakeSplitter();

    // Tab order of the layout.
    QWidget* order[] = {list_, detail_, search_, clearSearch_, keepaliveBox_, sccpBox_, q931Box_, mgcpbhBox_,
                        mgcpBox_, h245Box_, sipBox_, filtersEnabledBox_, newFilterButton_, graphButton_,
                        registerBox_, openFiltersButton_, callListButton_, optionsBox_, clearFiltersButton_,
                        exportListButton_, exportDetailsButton_, subNotifyBox_};
    for (size_t i = 1; i < std::size(order); ++i) QWidget::setTabOrder(order[i - 1], order[i]);
    ConnectControls();
}

void LumetraWindow::ConnectControls() {
    // Every box refilters on every change of its value, also one made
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
    connect(callListButton_, &QPushButton::clicked, this,
            [this] { Guarded("OpenCallListButton_Action", [this] { peers_.ShowCallList(); }); });
    connect(graphButton_, &QPushButton::clicked, this,
            [this] { Guarded("GenerateGraphButton_Action", [this] { peers_.GenerateDiagram(); }); });
    connect(newFilterButton_, &QPushButton::clicked, this,
            [this] { Guarded("NewFilterButton_Action", [this] { NewFilterButton_Action(); }); });
    connect(openFiltersButton_, &QPushButton::clicked, this,
            [this] { Guarded("OpenFiltersButton_Action", [this] { OpenFiltersButton_Action(); }); });
    connect(clearFiltersButton_, &QPushButton::clicked, this,
            [this] { Guarded("ClearFiltersButton_Action", [this] { ClearFiltersButton_Action(); }); });
}

bool LumetraWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == central_ && event->type() == QEvent::Resize) {
        ApplyAnchors();
    } else if (watched == search_) {
        if (event->type() == QEvent::FocusIn) SetMenuBarForSearchFocus(true);
        else if (event->type() == QEvent::FocusOut) SetMenuBarForSearchFocus(false);
        else if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Down) {
            list_->FocusFromField();
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void LumetraWindow::resizeEvent(QResizeEvent* e) { QMainWindow::resizeEvent(e); }

void LumetraWindow::closeEvent(QCloseEvent* e) {
    e->accept();
    QApplication::exit(0);
}

}  // namespace qv::ui
