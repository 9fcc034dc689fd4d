/*
 * Shows a built chart, `msc`, on separate canvases for the diagram, the timestamps and the
 * headers. GenerateGraphButton_Action builds the chart and SetChart installs it, resetting popup,
 * editor, check boxes and scrolling. The scroll bars write the chart's offsets, and each chart
 * paint has it fill a Surface with items that are then replayed on the painter. A press on the
 * diagram toggles the details popup; one on the headers may change ticks or open the description
 * editor, and while that editor shows both kinds of press are ignored. Entry 0 of boxes_ is a
 * hidden template, not a column's box.
 */
#include "ui/call_flow/CallFlowWindow.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QKeyEvent>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>

#include "app/App.h"
#include "app/Preferences.h"
#include "app/UiHost.h"
#include "base/BackgroundReleaser.h"
#include "base/HeapTuning.h"
#include "callflow/ChartBuilder.h"
#include "callflow/PopupText.h"
#include "correlation/AddressMaps.h"
#include "model/MessageList.h"
#include "ui/common/Guard.h"
#include "ui/common/QtMenus.h"
#include "ui/common/TextFieldDrops.h"
#include "ui/common/AnchorLayout.h"
#include "ui/common/WindowHelpers.h"
#include "ui/call_flow/ChartPainter.h"
#include "ui/main_window/LumetraWindow.h"

using qv::app::App;
using qv::callflow::mscDraw;
using qv::callflow::mscMessage;

namespace qv::ui {

using qv::callflow::PaintItem;
using qv::callflow::PaintKind;
using qv::callflow::Surface;

namespace {

// The size at which the rectangles given to Place are laid out. The scroll bars end exactly on it:
// 873 + 17 = 890 across and 582 + 17 = 599 down.
constexpr int kWidth = 890;
constexpr int kHeight = 599;
constexpr int kPopupMinimum = 40;  // keeps both 4-pixel grab zones and some text
// At the 40-pixel minimum the text area is still 40 - 15 = 25 wide and 40 - 34 = 6 high, so its
// size cannot turn negative.
constexpr int kPopupTextDW = 15;   // the text area is this much narrower than the popup
constexpr int kPopupTextDH = 34;   // and this much lower
constexpr const char* kNoTraceViewerText = "The trace viewer is not available.";
constexpr const char* kNoListText = "Please open a file before Generating Graph";

QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// A canvas handler run through Guarded without a message box: painting and
// dragging are no actions of the user that could fail.
template <class F>
auto Quietly(const char* where, F f) {
    // `where` is kept as a bare pointer, so it has to outlive the handler; the callers here pass
    // string literals. The callable itself is copied in.
    return [where, f](auto&&... args) { Guarded(where, [&] { f(args...); }, false); };
}

}  // namespace

// ---------------------------------------------------------------- window

CallFlowWindow::CallFlowWindow(WindowContext context, LumetraWindow& main)
    : QMainWindow(nullptr), context_(context), main_(main), anchors_(QSize(kWidth, kHeight)) {
    setObjectName("CallFlowWindow");
    setWindowTitle("Call Flow Sequence Diagram");
    setAttribute(Qt::WA_DeleteOnClose, true);
    setAttribute(Qt::WA_QuitOnClose, false);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);

    // The menu bar gets a pointer to handlers_, and the handlers themselves are added just after
    // it is installed.
    menuBar_ = new QtMenuBar(this, qv::menus::MenuBarOnlyCopyPaste(), &handlers_);
    menuBar_->InstallInto(menuBar());
    AddMenuHandlers();

    // Must exist before BuildControls, which gives its font to each canvas so that text is drawn
    // in the font it was measured with.
    measure_ = std::make_unique<QtTextMeasure>(ChartFont());
    BuildControls();

    resizedTimer_ = new QTimer(this);
    resizedTimer_->setSingleShot(true);
    resizedTimer_->setInterval(kResizedDelayMs);
    connect(resizedTimer_, &QTimer::timeout, this, [this] { Guarded("Event_Resized", [this] { Event_Resized(); }, false); });

    // The menu bar's height is added so that the central widget, not the whole window, comes to
    // the 890 by 599 of the layout.
    SizeWindowToScreen(this, QSize(kWidth, kHeight + menuBar()->sizeHint().height()));
}

void CallFlowWindow::AddMenuHandlers() {
    handlers_.AddMenuHandler("FileClose", [this] {
        // Stands as the answer if the guarded action ends without giving one; the filter menu's
        // handler below starts from true instead.
        bool result = false;
        Guarded("CallFlowWindow._FileClose_Action", [&] { result = _FileClose_Action(); });
        return result;
    });
    handlers_.AddMenuHandler("FilterWindowMenu", [this] {
        bool result = true;
        Guarded("CallFlowWindow._FilterWindowMenu_Action", [&] { result = _FilterWindowMenu_Action(); });
        return result;
    });
}

void CallFlowWindow::BuildControls() {
    central_ = new QWidget(this);
    central_->setObjectName("CallFlowContent");
    central_->setMinimumSize(64, 64);
    central_->setMaximumSize(32000, 32000);
    central_->setAutoFillBackground(true);
    {
        QPalette pal = central_->palette();
        pal.setColor(QPalette::Window, Qt::white);
        central_->setPalette(pal);
    }
    setCentralWidget(central_);
    // Resizes of the central widget are watched in eventFilter, since the anchored layout follows
    // its size and not that of the window frame.
    central_->installEventFilter(this);
    BuildChartParts();
    BuildPopup();
    BuildDescriptionEditor();

    aliasesButton_ = new QPushButton("Aliases", central_);
    // Placed above the visible area at y -60 and, just below, disabled and hidden as well.
    Place(aliasesButton_, "DeviceAliasesButton", 8, -60, 90, 20, 0);
    aliasesButton_->setEnabled(false);
    aliasesButton_->hide();
    connect(aliasesButton_, &QPushButton::clicked, this,
            [this] { Guarded("DeviceAliasesButton_Action", [this] { DeviceAliasesButton_Action(); }); });

    // Siblings made later lie on top in Qt, so the two floating panels are raised over the
    // canvases, the editor last and therefore over the popup.
    popup_->raise();
    editor_->raise();
}

// Names the widget and hands it to the anchor layout. The rectangle is relative to the central
// widget at its design size, and `edges` says which sides it is tied to; 0, as for the popup and
// the editor, ties it to none.
void CallFlowWindow::Place(QWidget* w, const char* name, int x, int y, int width, int height, unsigned edges) {
    w->setObjectName(name);
    anchors_.Add(w, QRect(x, y, width, height), edges);
}

void CallFlowWindow::BuildChartParts() {
    auto canvas = [&](const char* name, int x, int y, int w, int h, unsigned edges) {
        auto* c = new ChartCanvasWidget(central_);
        c->setFont(measure_->Font());
        c->setFocusPolicy(Qt::NoFocus);
        Place(c, name, x, y, w, h, edges);
        return c;
    };
    constexpr unsigned L = kAnchorLeft, T = kAnchorTop, R = kAnchorRight, B = kAnchorBottom;

    canvas_ = canvas("Canvas1", 110, 70, 768, 514, L | T | R | B);
    canvas_->onPaint = Quietly("Canvas1_Paint", [this](QPainter& p) { Canvas1_Paint(p); });
    // The diagram has no drag handler and answers false to a press, whereas the popup, which is
    // dragged, answers true.
    canvas_->onPress = [this](int x, int y) {
        Guarded("Canvas1_MouseDown", [&] { Canvas1_MouseDown(x, y); });
        return false;
    };
    canvas_->onWheel = Quietly("Canvas1_MouseWheel",
                             [this](int x, int y, int dx, int dy) { Canvas1_MouseWheel(x, y, dx, dy); });

    vertScroll_ = new QScrollBar(Qt::Vertical, central_);
    Place(vertScroll_, "vertScroll", 873, 70, 17, 514, T | R | B);
    horizScroll_ = new QScrollBar(Qt::Horizontal, central_);
    Place(horizScroll_, "horizScroll", 110, 582, 768, 17, L | R | B);
    // A bar's value counts steps, not pixels: one step is a line of the chart vertically and
    // kHorizontalStep horizontally. The range stays 0 to 0 until UpdateResize computes it from a
    // chart.
    for (QScrollBar* bar : {vertScroll_, horizScroll_}) {
        bar->setRange(0, 0);
        bar->setSingleStep(1);
        bar->setPageStep(20);
        bar->setTracking(true);
        bar->setFocusPolicy(Qt::StrongFocus);
    }
    connect(vertScroll_, &QScrollBar::valueChanged, this,
            [this] { Guarded("vertScroll_ValueChanged", [this] { vertScroll_ValueChanged(); }, false); });
    connect(horizScroll_, &QScrollBar::valueChanged, this,
            [this] { Guarded("horizScroll_ValueChanged", [this] { horizScroll_ValueChanged(); }, false); });

    timestamps_ = canvas("TimestampCanvas", 0, 70, 110, 530, L | T | B);
    timestamps_->onPaint = Quietly("TimestampCanvas_Paint", [this](QPainter& p) { TimestampCanvas_Paint(p); });

    header_ = canvas("HeaderCanvas", 110, 8, 781, 62, L | T | R);
    header_->onPaint = Quietly("HeaderCanvas_Paint", [this](QPainter& p) { HeaderCanvas_Paint(p); });
    header_->onPress = [this](int x, int y) {
        Guarded("HeaderCanvas_MouseDown", [&] { HeaderCanvas_MouseDown(x, y); });
        return false;
    };
    // Element 0 of the column check boxes: the hidden template.
    auto* templateBox = new QCheckBox(header_);
    templateBox->setObjectName("ColumnCheckbox");
    // The window position (159, 28) becomes (49, 20) here, because the parent strip starts at
    // (110, 8).
    templateBox->setGeometry(159 - 110, 28 - 8, 20, 20);
    templateBox->setFocusPolicy(Qt::NoFocus);
    templateBox->setChecked(false);
    templateBox->hide();
    // Has to be the first entry: AddCheckbox copies from the front, and the loops over columns
    // start at index 1.
    boxes_.push_back(templateBox);

    logo_ = canvas("LogoCanvas", 0, 0, 110, 70, L | T);
    logo_->onPaint = Quietly("LogoCanvas_Paint", [this](QPainter& p) { LogoCanvas_Paint(p); });
    combineButton_ = new QPushButton("Combine >>", logo_);
    combineButton_->setObjectName("CombineButton");
    combineButton_->setGeometry(10, 23, 91, 20);
    combineButton_->setAutoDefault(false);
    connect(combineButton_, &QPushButton::clicked, this,
            [this] { Guarded("CombineButton_Action", [this] { CombineButton_Action(); }); });

    title_ = canvas("TitleCanvas", 110, 0, 781, 8, L | T | R);
    title_->onPaint = Quietly("TitleCanvas_Paint", [this](QPainter& p) { TitleCanvas_Paint(p); });
}

void CallFlowWindow::BuildPopup() {

    // The details popup floats over the chart; its children keep their offsets.
    popup_ = new ChartCanvasWidget(central_);
    Place(popup_, "MessageDetailsCanvas", 178, 145, 637, 414, 0);
    // Moves must arrive with no button held, because hovering is what sets the resize flags that a
    // later press and drag rely on.
    popup_->setMouseTracking(true);
    popup_->onPaint = Quietly("MessageDetailsCanvas_Paint", [this](QPainter& p) { MessageDetailsCanvas_Paint(p); });
    popup_->onHover = Quietly("MessageDetailsCanvas_MouseMove", [this](int x, int y) { MessageDetailsCanvas_MouseMove(x, y); });
    popup_->onPress = [this](int x, int y) {
        bool captured = true;
        Guarded("MessageDetailsCanvas_MouseDown", [&] { captured = MessageDetailsCanvas_MouseDown(x, y); }, false);
        return captured;
    };
    popup_->onDrag = Quietly("MessageDetailsCanvas_MouseDrag", [this](int x, int y) { MessageDetailsCanvas_MouseDrag(x, y); });
    popup_->onRelease = Quietly("MessageDetailsCanvas_MouseUp", [this](int x, int y) { MessageDetailsCanvas_MouseUp(x, y); });
    popupText_ = new QPlainTextEdit(popup_);
    popupText_->setObjectName("MessageDetailsText");
    // At the first popup size this gives 637 - 15 = 622 by 414 - 34 = 380 pixels;
    // PlacePopupGeometry keeps the same margins afterwards.
    popupText_->setGeometry(8, 26, 637 - kPopupTextDW, 414 - kPopupTextDH);
    popupText_->setReadOnly(true);
    popupText_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    popupText_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    popupText_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    popupText_->hide();
    auto popupButton = [this](const char* text, const char* name, int x, int w) {
        auto* b = new QPushButton(text, popup_);
        b->setObjectName(name);
        // y 4 is the first row below the popup's top grab zone, so the buttons leave that zone
        // free; they end at 24, just above the text at 26.
        b->setGeometry(x, 4, w, 20);
        b->setFlat(true);  // the popup's bezel buttons
        b->setAutoDefault(false);
        return b;
    };
    closeButton_ = popupButton("Close", "DetailsCloseButton", 9, 80);
    traceButton_ = popupButton("Show in Trace", "DetailsShowInTraceButton", 101, 115);
    connect(closeButton_, &QPushButton::clicked, this,
            [this] { Guarded("DetailsCloseButton_Action", [this] { DetailsCloseButton_Action(); }); });
    connect(traceButton_, &QPushButton::clicked, this,
            [this] { Guarded("DetailsShowInTraceButton_Action", [this] { DetailsShowInTraceButton_Action(); }); });
    QWidget::setTabOrder(popupText_, closeButton_);
    QWidget::setTabOrder(closeButton_, traceButton_);
    popup_->hide();
}

void CallFlowWindow::BuildDescriptionEditor() {
    // The column description editor.
    editor_ = new QWidget(central_);
    Place(editor_, "EditDescriptionCanvas", 196, 32, 400, 92, 0);
    aliasRect_ = new QFrame(editor_);
    aliasRect_->setObjectName("AliasEntryRectangle");
    aliasRect_->setGeometry(0, 0, 400, 92);
    aliasRect_->setStyleSheet("QFrame#AliasEntryRectangle { background: white; border: 1px solid black; }");
    editorLabel_ = new QLabel("Untitled", aliasRect_);
    editorLabel_->setObjectName("EditDescriptionLabel");
    // The positions in this editor are written as window coordinates minus its origin (196, 32),
    // so the label lands at (15, 9) and the field below it at (9, 34).
    editorLabel_->setGeometry(211 - 196, 41 - 32, 360, 20);
    editorField_ = new QLineEdit(aliasRect_);
    TakeDropsAsCopies(editorField_);
    editorField_->setObjectName("EditDescriptionTextField");
    editorField_->setGeometry(205 - 196, 66 - 32, 382, 22);
    editorCancel_ = new QPushButton("Cancel", aliasRect_);
    editorCancel_->setObjectName("EditDescriptionCancel");
    editorCancel_->setGeometry(421 - 196, 95 - 32, 80, 20);
    editorCancel_->setAutoDefault(false);
    editorOk_ = new QPushButton("OK", aliasRect_);
    editorOk_->setObjectName("EditDescriptionOk");
    editorOk_->setGeometry(506 - 196, 95 - 32, 80, 20);
    editorOk_->setDefault(true);
    QWidget::setTabOrder(editorField_, editorOk_);
    QWidget::setTabOrder(editorOk_, editorCancel_);
    connect(editorOk_, &QPushButton::clicked, this,
            [this] { Guarded("EditDescriptionOk_Action", [this] { EditDescriptionOk_Action(); }); });
    connect(editorCancel_, &QPushButton::clicked, this,
            [this] { Guarded("EditDescriptionCancel_Action", [this] { EditDescriptionCancel_Action(); }); });
    // Return is the editor's default button, Escape its cancel button.
    connect(editorField_, &QLineEdit::returnPressed, this,
            [this] { Guarded("EditDescriptionOk_Action", [this] { EditDescriptionOk_Action(); }); });
    // Each control that can hold the focus is watched, so Escape cancels whichever of them has it.
    for (QWidget* w : std::initializer_list<QWidget*>{editorField_, editorOk_, editorCancel_}) w->installEventFilter(this);
    editor_->hide();
}

bool CallFlowWindow::event(QEvent* e) {
    switch (e->type()) {
        case QEvent::Show:
            // A window gets a Show event each time it reappears, so the flag keeps Event_Open to
            // the first one.
            if (!opened_) {
                opened_ = true;
                Guarded("Event_Open", [this] { Event_Open(); }, false);
            }
            break;
        case QEvent::WindowActivate:
            Guarded("Event_Activate", [this] { Event_Activate(); }, false);
            break;
        default:
            break;
    }
    // The handlers above only add to the event; Qt's own handling still has to run.
    return QMainWindow::event(e);
}

bool CallFlowWindow::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape &&
        (watched == editorField_ || watched == editorOk_ || watched == editorCancel_)) {
        Guarded("EditDescriptionCancel_Action", [this] { EditDescriptionCancel_Action(); });
        // Returning true consumes the key, so neither the field nor the window acts on the same
        // Escape again.
        return true;
    }
    if (watched == central_ && e->type() == QEvent::Resize) {
        // Qt reports each step of a resize; the end of one is the step after
        // which no other follows for a moment.
        anchors_.Apply(central_->size());
        Guarded("Event_Resizing", [this] { Event_Resizing(); }, false);
        // start() restarts a running timer, so Event_Resized runs once, after the last step. The
        // timer is made after this filter is installed, hence the test for it.
        if (resizedTimer_) resizedTimer_->start();
    }
    return QMainWindow::eventFilter(watched, e);
}

CallFlowWindow::~CallFlowWindow() {
    // The column check boxes (one widget per column: tens of thousands on a
    // big trace) go first, so that the pages handed back once the chart has
    // gone take theirs along.
    RemoveColumnCheckboxes();
    // Moving the pointer out leaves msc null, so the chart's release no longer depends on this
    // window.
    LetChartGo(std::move(msc));
}

// Gives up this window's hold on a chart and passes it to the application's releaser. A null chart
// is ignored, and as the function is noexcept it can be called from the destructor.
void CallFlowWindow::LetChartGo(std::shared_ptr<mscDraw> chart) noexcept {
    if (!chart) return;
    // Freed in pieces among what lives on, the chart's memory would stay
    // with the process; the pages are handed back once it has gone (not in a
    // heap of large pages, which the hand-back would split).
    struct Going {
        std::shared_ptr<mscDraw> chart;
        explicit Going(std::shared_ptr<mscDraw> c) : chart(std::move(c)) {}
        Going(Going&&) noexcept = default;
        Going& operator=(Going&&) = delete;
        ~Going() {
            // A moved-from holder has a null pointer and does nothing, so only the last holder in
            // the chain of moves releases the chart.
            if (!chart) return;
            // The reference goes before the pages are handed back; in the other order the chart's
            // memory would still be in use.
            chart.reset();
            if (!qv::HeapInLargePages()) qv::ReturnFreedHeapPages();
        }
    };
    try {
        // If this throws, the temporary is destroyed during unwinding and its destructor lets the
        // chart go on this thread.
        context_.app.Releaser().Release(Going(std::move(chart)));
    } catch (...) {
        // Nothing could be handed over (out of memory): the chart goes here.
    }
}

void CallFlowWindow::Log(const char* row) const { context_.app.LogDebug(row); }

// Borrowed from the main window's result and asked for again on each use, because a changed alias
// brings a new map; do not keep the pointer. It can be null when there is no map.
const IpAddrDescriptionMap* CallFlowWindow::Aliases() const { return main_.Result().deviceAliases.get(); }

// update() only asks for a repaint and Qt merges the requests, so calling this several times in a
// row does not paint several times.
void CallFlowWindow::RepaintAll() {
    update();
    for (QWidget* w : std::initializer_list<QWidget*>{canvas_, timestamps_, header_, title_, logo_, horizScroll_,
                                                      vertScroll_, popup_, editor_})
        w->update();
}

// ---------------------------------------------------------------- the chart

void CallFlowWindow::SetChart(std::shared_ptr<mscDraw> chart) {
    // Runs while msc is still the old chart, because it removes the highlight from the selected
    // row of that chart.
    ClosePopupAndEditor();
    RemoveColumnCheckboxes();
    // The new chart is in place before the old one is let go. A null chart is accepted: no column
    // boxes are added then, and only the template remains.
    LetChartGo(std::exchange(msc, std::move(chart)));
    selectedMessage = 0;
    if (msc)
        for (size_t c = 0; c < msc->devices.size(); ++c) AddCheckbox();
    // A new chart starts unscrolled; the ranges are its own from the start.
    vertScroll_->setValue(0);
    // A bar that was scrolled sends valueChanged here, and its handler writes a zero offset into
    // msc, so the new chart must already be installed.
    horizScroll_->setValue(0);
    UpdateResize();
    RepaintAll();
}

void CallFlowWindow::ClosePopupAndEditor() {
    // Must come before msc is replaced, since selectedMessage is a row number of the current
    // chart.
    if (msc) msc->UnhighlightMessage(selectedMessage);
    popup_->hide();
    popupText_->hide();
    editor_->hide();
    descriptionBoxShowing = false;
}

void CallFlowWindow::RemoveColumnCheckboxes() {
    // Starts at 1 to spare the template, and deleting a box also takes it off the header strip.
    // The pointers left in the vector are dropped by the resize that follows.
    for (size_t k = 1; k < boxes_.size(); ++k) delete boxes_[k];
    boxes_.resize(1);
}

QCheckBox* CallFlowWindow::ColumnCheckbox(int64_t index) const {
    // Null for an index out of range; index 0 is valid and gives the template, so callers that
    // mean a column have to exclude it.
    if (index < 0 || index >= ColumnCheckboxCount()) return nullptr;
    return boxes_[size_t(index)];
}

QCheckBox* CallFlowWindow::AddCheckbox() {
    QCheckBox* templateBox = boxes_.front();
    auto* box = new QCheckBox(header_);
    box->setObjectName("ColumnCheckbox");
    // The template's position is only a starting point: the next header paint moves the box to its
    // column or hides it.
    box->setGeometry(templateBox->geometry());
    box->setFocusPolicy(templateBox->focusPolicy());
    box->setChecked(false);
    box->show();
    boxes_.push_back(box);
    return box;
}

void CallFlowWindow::PositionCheckbox(int64_t index, int64_t left) {
    QCheckBox* box = ColumnCheckbox(index);
    // Index 0 is refused so that the template never becomes visible.
    if (!box || index == 0) return;
    // Window coordinates, as the chart gives them; the boxes live on the header strip.
    box->move(int(left) - header_->x(), int(qv::callflow::kCheckboxTop) - header_->y());
    if (!box->isVisible()) box->show();
}

std::vector<bool> CallFlowWindow::Ticks() const {
    // Sized like boxes_ so that an index means the same in both; entry 0, the template's, stays
    // false.
    std::vector<bool> ticks(boxes_.size(), false);
    for (size_t k = 1; k < boxes_.size(); ++k) ticks[k] = boxes_[k]->isChecked();
    return ticks;
}

void CallFlowWindow::ApplyTicks(const std::vector<bool>& ticks) {
    // A box beyond the end of `ticks` is unticked, so a shorter vector is accepted.
    for (size_t k = 1; k < boxes_.size(); ++k) boxes_[k]->setChecked(k < ticks.size() && ticks[k]);
}

// Sets the scroll limits from the chart and the present canvas size. It makes a bar visible when
// it is needed but does not hide one; a bar with maximum 0 simply cannot move.
void CallFlowWindow::UpdateResize() {
    if (!msc) return;
    const auto ranges = qv::callflow::ComputeScrollRanges(*msc, canvas_->width(), canvas_->height());
    if (ranges.verticalNeeded) vertScroll_->setVisible(true);
    // QScrollBar takes an int, so the 64-bit limit is capped. Lowering the maximum below the
    // current value makes Qt clamp the value and send valueChanged, which brings the chart's
    // offset along.
    vertScroll_->setMaximum(int(std::min<int64_t>(ranges.verticalMaximum, INT32_MAX)));
    if (ranges.horizontalNeeded) horizScroll_->setVisible(true);
    horizScroll_->setMaximum(int(std::min<int64_t>(ranges.horizontalMaximum, INT32_MAX)));
}

// ---------------------------------------------------------------- painting

void CallFlowWindow::Canvas1_Paint(QPainter& p) {
    Log("Canvas1 Paint");
    if (msc) {
        // The chart draws nothing on screen itself: it fills the surface's item list, and the
        // replay uses the same text measure, so positions computed from text widths match what is
        // drawn.
        Surface s(canvas_->width(), canvas_->height(), *measure_);
        msc->DrawDiagram(s);
        ReplayPaintList(p, s.items, *measure_);
    }
    Log("Canvas1 Paint Done");
}

void CallFlowWindow::TimestampCanvas_Paint(QPainter& p) {
    Log("Timestamp Canvas Paint");
    if (msc) {
        Surface s(timestamps_->width(), timestamps_->height(), *measure_);
        msc->DrawTimestamps(s);
        ReplayPaintList(p, s.items, *measure_);
    }
    Log("Timestamp Canvas Paint Done");
}

void CallFlowWindow::HeaderCanvas_Paint(QPainter& p) {
    Log("Header Canvas Paint");
    if (msc) {
        Surface s(header_->width(), header_->height(), *measure_);
        // Unlike the other two strips, the header also needs the alias map, so a changed
        // description shows at its next paint.
        msc->DrawHeader(s, Aliases());
        ReplayPaintList(p, s.items, *measure_);
        // Boxes of columns out of view are hidden; the others follow their columns.
        std::vector<bool> placed(boxes_.size(), false);
        for (const PaintItem& i : s.items) {
            if (i.kind != PaintKind::PlaceCheckbox) continue;
            PositionCheckbox(i.box, int64_t(i.x));
            // Box numbers come from the chart's items, so they are checked against the boxes that
            // exist before being used as an index.
            if (i.box > 0 && size_t(i.box) < placed.size()) placed[size_t(i.box)] = true;
        }
        // With five column boxes and items for boxes 2 and 3 only, boxes 1, 4 and 5 are hidden. A
        // box comes back through PositionCheckbox once its column is drawn again.
        for (size_t k = 1; k < boxes_.size(); ++k)
            if (!placed[k] && boxes_[k]->isVisible()) boxes_[k]->hide();
    }
    Log("Header Canvas Paint Done");
}

void CallFlowWindow::LogoCanvas_Paint(QPainter& p) {
    const int w = logo_->width(), h = logo_->height();
    p.setPen(QPen(Qt::black, 0));
    // Draws the lower and right borders on the last pixels: for the 110 by 70 corner, at y 69 and
    // x 109.
    p.drawLine(0, h - 1, w - 1, h - 1);
    p.drawLine(w - 1, 0, w - 1, h - 1);
}

void CallFlowWindow::TitleCanvas_Paint(QPainter& p) { p.fillRect(title_->rect(), Qt::white); }

void CallFlowWindow::MessageDetailsCanvas_Paint(QPainter& p) {
    p.fillRect(popup_->rect(), Qt::white);
    p.setPen(QPen(Qt::black, 0));
    p.setBrush(Qt::NoBrush);
    // Qt's drawRect outline reaches one pixel past the given width and height, so 1 is taken off
    // each to keep the right and lower lines inside the popup.
    p.drawRect(0, 0, popup_->width() - 1, popup_->height() - 1);
}

// ---------------------------------------------------------------- scrolling

void CallFlowWindow::vertScroll_ValueChanged() {
    Log("vertScroll Changed");
    if (msc) {
        msc->topOffset = -int64_t(vertScroll_->value()) * msc->spaceBetweenLines;
        canvas_->update();
        // The timestamps share the vertical offset and must move with the diagram; the header does
        // not depend on it.
        timestamps_->update();
    }
    Log("vertScroll Changed Done");
}

void CallFlowWindow::horizScroll_ValueChanged() {
    Log("horizScroll Changed");
    if (msc) {
        msc->leftOffset = -int64_t(horizScroll_->value()) * qv::callflow::kHorizontalStep;
        canvas_->update();
        // The column headers share the horizontal offset, so they are repainted with the diagram,
        // while the timestamps can stay as they are.
        header_->update();
    }
    Log("horizScroll Changed Done");
}

bool CallFlowWindow::Canvas1_MouseWheel(int, int, int deltaX, int deltaY) {
    // While the popup is open the chart stays where it is, so the popup keeps pointing at the row
    // it was opened for. Otherwise setValue clamps the sum to the bar's range.
    if (!popup_->isVisible()) {
        horizScroll_->setValue(horizScroll_->value() + deltaX);
        vertScroll_->setValue(vertScroll_->value() + deltaY);
    }
    canvas_->update();
    timestamps_->update();
    return false;
}

// ---------------------------------------------------------------- window events

void CallFlowWindow::Event_Open() {
    Log("Open");
    if (msc) {
        UpdateResize();
        RepaintAll();
    }
    Log("Open Done");
}

void CallFlowWindow::Event_Activate() {
    // Coming back to the window recomputes the ranges and repaints, in case something changed
    // while another window was in front.
    Log("Activate");
    if (msc) {
        UpdateResize();
        RepaintAll();
    }
    Log("Activate Done");
}

void CallFlowWindow::Event_Resizing() {
    Log("Resizing");
    if (msc) {
        UpdateResize();
        RepaintAll();
    }
    Log("Resizing Done");
}

void CallFlowWindow::Event_Resized() {
    // Runs once a resize has settled, repeating for the final size what Event_Resizing did at each
    // step.
    Log("Resized");
    if (msc) {
        UpdateResize();
        RepaintAll();
    }
    Log("Resized Done");
}

bool CallFlowWindow::_FileClose_Action() {
    // With WA_DeleteOnClose, Qt deletes the window later from the event loop, so this handler and
    // its caller can still finish.
    close();
    return false;
}

bool CallFlowWindow::_FilterWindowMenu_Action() {
    context_.peers.ShowFilterEditor();
    return true;
}

// ---------------------------------------------------------------- chart presses

bool CallFlowWindow::Canvas1_MouseDown(int x, int y) {
    if (!descriptionBoxShowing) {
        // Converts the press from canvas to central-widget coordinates, in which the popup is
        // placed; at the design layout it adds 8 + 62 = 70 down and 110 across.
        int top = y + header_->y() + header_->height();
        int left = x + timestamps_->width();
        // Keep the popup 20 pixels clear of the lower and right edges.
        int over = central_->height() - (top + popup_->height() + 20);
        // Example at 890 by 599 with a 637 by 414 popup: a press at (300, 200) gives left 410 and
        // top 270. 599 - (270 + 414 + 20) is -105, so top becomes 165; 890 - (410 + 637 + 20) is
        // -177, so left becomes 233.
        if (over < 0) top += over;
        over = central_->width() - (left + popup_->width() + 20);
        if (over < 0) left += over;
        popup_->move(left, top);
        if (msc) {
            const int64_t row = msc->RowAt(y);
            // A press while the popup is open only closes it, wherever it lands; choosing another
            // row takes a second press.
            if (popup_->isVisible()) {
                msc->UnhighlightMessage(selectedMessage);
                popup_->hide();
                popupText_->hide();
            } else if (msc->HasRow(row)) {
                // The row number is kept so that the close, toggle and trace actions can find the
                // same row later. A press below the last row fails HasRow and changes nothing.
                selectedMessage = row;
                msc->HighlightMessage(row);
                popupText_->setPlainText(Q(qv::callflow::PopupText(msc->GetRowDecode(row))));
                popup_->show();
                // The text area was hidden on its own when the popup closed, so showing the popup
                // would not bring it back.
                popupText_->show();
                popup_->raise();
            }
        }
    }
    canvas_->update();
    return false;
}

// ---------------------------------------------------------------- the popup

void CallFlowWindow::MessageDetailsCanvas_MouseMove(int x, int y) {
    // Tests four pixels at each edge: in a popup 637 wide, x 0 to 3 is west and x 634 to 636 is
    // east. The flags stay set after the hover and decide whether the following drag resizes or
    // moves.
    resizeWest = x < 4;
    resizeEast = x > popup_->width() - 4;
    resizeNorth = y < 4;
    resizeSouth = y > popup_->height() - 4;
    // Assumed true until the chain below finds no edge and no corner, when its last branch clears
    // it.
    inResizeArea = true;
    const bool ns = resizeNorth || resizeSouth, ew = resizeEast || resizeWest;
    Qt::CursorShape shape = Qt::ArrowCursor;
    if (ns && !ew) shape = Qt::SizeVerCursor;
    else if (ew && !ns) shape = Qt::SizeHorCursor;
    else if ((resizeNorth && resizeEast) || (resizeSouth && resizeWest)) shape = Qt::SizeBDiagCursor;
    else if ((resizeNorth && resizeWest) || (resizeSouth && resizeEast)) shape = Qt::SizeFDiagCursor;
    else inResizeArea = false;
    popup_->setCursor(shape);
}

bool CallFlowWindow::MessageDetailsCanvas_MouseDown(int x, int y) {
    // Two reference points start out equal: the Last pair stays at the press for the whole drag,
    // and the Curr pair follows the pointer.
    msgTextLastX = msgTextCurrX = x;
    msgTextLastY = msgTextCurrY = y;
    if (!inResizeArea) popup_->setCursor(Qt::ClosedHandCursor);
    return true;
}

void CallFlowWindow::PlacePopupGeometry(int left, int top, int width, int height) {
    popup_->setGeometry(left, top, width, height);
    // The text area keeps its place in the popup and only its size changes, by the fixed margins.
    popupText_->resize(width - kPopupTextDW, height - kPopupTextDH);
}

void CallFlowWindow::MessageDetailsCanvas_MouseDrag(int x, int y) {
    // Coordinates are relative to the popup. When its left or top edge follows the pointer, the
    // origin moves too, so the distance is measured from the press point: pressed at 100 and now
    // at 110, the popup moves 10 right and the pointer is at 100 again. Right and lower edges
    // leave the origin alone, so the distance is from the previous event.
    const int64_t dLastX = msgTextLastX - x, dLastY = msgTextLastY - y;
    const int64_t dCurrX = msgTextCurrX - x, dCurrY = msgTextCurrY - y;
    msgTextCurrX = x;
    msgTextCurrY = y;
    QRect r = popup_->geometry();
    int left = r.left(), top = r.top(), width = r.width(), height = r.height();
    if (inResizeArea) {
        // Moving the top edge changes position and height by opposite amounts, so the lower edge
        // stays put: 5 pixels up means top - 5 and height + 5.
        if (resizeNorth) top -= int(dLastY), height += int(dLastY);
        if (resizeSouth) height -= int(dCurrY);
        if (resizeWest) left -= int(dLastX), width += int(dLastX);
        // Steps add up because Curr is renewed each time: from 635 to 640 and then to 650, the
        // width grows by 5 and then by 10.
        if (resizeEast) width -= int(dCurrX);
        // The popup never gets smaller than its grab zones and a little text.
        if (width < kPopupMinimum) {
            // Takes back the part of the move that the minimum forbids, which keeps the right edge
            // fixed: at a computed width of 30, left goes back by 10 and the width becomes 40.
            if (resizeWest) left -= kPopupMinimum - width;
            width = kPopupMinimum;
        }
        if (height < kPopupMinimum) {
            if (resizeNorth) top -= kPopupMinimum - height;
            height = kPopupMinimum;
        }
    } else {
        top -= int(dLastY);
        left -= int(dLastX);
    }
    PlacePopupGeometry(left, top, width, height);
    // A positive difference means the pointer went left or up. For other moves the repaint is left
    // to what Qt does itself when the geometry changes.
    if (dLastX > 0 || dLastY > 0 || dCurrX > 0 || dCurrY > 0) {
        canvas_->update();
        popup_->update();
        popupText_->update();
        horizScroll_->update();
        vertScroll_->update();
    }
}

void CallFlowWindow::MessageDetailsCanvas_MouseUp(int, int) {
    popup_->setCursor(Qt::ArrowCursor);
    canvas_->update();
    horizScroll_->update();
    vertScroll_->update();
}

void CallFlowWindow::DetailsCloseButton_Action() {
    Log("Details Close Button Action");
    // The highlight belongs to the chart, so hiding the popup alone would leave the row marked.
    if (msc) msc->UnhighlightMessage(selectedMessage);
    popup_->hide();
    popupText_->hide();
    canvas_->update();
    Log("Details Close Button Action Done");
}

void CallFlowWindow::DetailsShowInTraceButton_Action() {
    // selectedMessage is 0 after a new chart and may name no row, so it is checked before the row
    // is read.
    if (!msc || !msc->HasRow(selectedMessage)) return;
    const mscMessage row = msc->GetRow(selectedMessage);
    // No title is passed along. The message box below appears only when the peers report that
    // nothing was opened.
    if (context_.peers.OpenTraceAtLine(row.filePath, row.fileLineNum, std::nullopt)) return;
    context_.app.Ui().ShowMessage(kNoTraceViewerText);
}

// ---------------------------------------------------------------- header

bool CallFlowWindow::HeaderCanvas_MouseDown(int x, int y) {
    if (descriptionBoxShowing || !msc) return false;
    // The press works on a copy of the ticks, and ApplyTicks carries the result back into the
    // boxes, whatever the outcome kind is.
    std::vector<bool> ticks = Ticks();
    const auto out = qv::callflow::HeaderPress(*msc, x, y, ticks);
    ApplyTicks(ticks);
    if (out.kind == qv::callflow::HeaderPressOutcome::OpenEditor) {
        const std::string& name = msc->devices[size_t(out.column)];
        descriptionBoxShowing = true;
        const IpAddrDescriptionMap* aliases = Aliases();
        const std::string current = aliases ? aliases->GetDescriptionForIp(name) : std::string();
        // The press's strip x is taken as a window x, as the layout always did,
        // but the whole editor, buttons included, stays inside the window.
        const int right = central_->width() - editor_->width();
        // With the window 890 wide and the editor 400, the limit is 490: a press at 600 puts the
        // editor at 490, one at 200 leaves it at 200. In a window narrower than the editor the
        // outer max gives 0.
        editor_->move(std::max(0, std::min(x, right)), editor_->y());
        // Remembered for the OK button, which stores the description under this name and not under
        // a column number.
        selectedHeaderIp = name;
        editorLabel_->setText(Q("Description for " + name));
        editorField_->setText(Q(current));
        editor_->show();
        editor_->raise();
        editorField_->setFocus();
    } else if (out.kind == qv::callflow::HeaderPressOutcome::Repaint) {
        update();
        canvas_->update();
        header_->update();
    }
    return false;
}

void CallFlowWindow::CombineButton_Action() {
    if (!msc) return;
    std::vector<bool> ticks = Ticks();
    const auto out = qv::callflow::CombineTicked(*msc, ticks);
    // A non-empty text means the ticked columns were not combined; it is shown and the boxes keep
    // their ticks.
    if (!out.message.empty()) {
        context_.app.Ui().ShowMessage(out.message);
        return;
    }
    // Box 0, the template, is never removed here.
    if (out.removedBox > 0 && out.removedBox < ColumnCheckboxCount()) {
        delete boxes_[size_t(out.removedBox)];
        // Later boxes move down by one: after box 3 goes, the old box 4 is box 3. ApplyTicks must
        // come after this, so that it writes to the new numbering.
        boxes_.erase(boxes_.begin() + out.removedBox);
    }
    ApplyTicks(ticks);
    update();
    canvas_->update();
    header_->update();
}

void CallFlowWindow::EditDescriptionOk_Action() {
    // A new alias map is handed to the windows (refused while a load runs).
    context_.app.SetDeviceAlias(selectedHeaderIp, editorField_->text().toStdString());
    // The editor closes whatever became of the alias, and clearing the flag lets the diagram and
    // the headers take presses again.
    editor_->hide();
    descriptionBoxShowing = false;
    editor_->update();
    header_->update();
    canvas_->update();
}

void CallFlowWindow::EditDescriptionCancel_Action() {
    // Leaves the alias map untouched and drops the typed text; the field is filled anew when the
    // editor next opens.
    editor_->hide();
    descriptionBoxShowing = false;
    editor_->update();
    header_->update();
    canvas_->update();
}

void CallFlowWindow::DeviceAliasesButton_Action() { context_.peers.ShowDeviceAliases(); }

// ---------------------------------------------------------------- main window

void GenerateGraphButton_Action(App& app, LumetraWindow& main, const std::function<CallFlowWindow&()>& open) {
    // Without a list there is nothing to draw, so the button that led here is disabled as well.
    if (!main.windowMsgList) {
        app.Ui().ShowMessage(kNoListText);
        main.GenerateGraphButton()->setEnabled(false);
        return;
    }
    // True is used both when no preference store has been set up and as the default passed for a
    // missing entry.
    bool removeDuplicates = true;
    if (app::PreferencesModule::Preferences)
        removeDuplicates = app::PreferencesModule::Preferences->GetBool("RemoveDuplicateMessageInMsd", true);
    // The list as displayed now, in one pass: nothing can refilter it meanwhile.
    std::shared_ptr<mscDraw> chart = qv::callflow::BuildChart(*main.windowMsgList, removeDuplicates);
    // The rows read their messages' texts after the next open too.
    chart->KeepTexts(main.Result().texts);
    // The window is asked for only after the chart is complete, so a failure while building
    // neither opens a window nor disturbs the chart of one already open.
    CallFlowWindow& window = open();
    window.SetChart(std::move(chart));
    BringToFront(&window);
}

bool SaveCallFlowScreenshot(CallFlowWindow& window, const QString& path) {
    CallFlowWindow* w = &window;
    // False without a chart or without rows, as there would be no message to open the popup on.
    if (!w->msc || w->msc->RowCount() == 0) return false;
    // A smaller popup leaves the flow around it in view.
    w->MessageDetailsCanvas()->resize(430, 240);
    // The popup was resized directly and not through PlacePopupGeometry, so the text area is
    // fitted here: 415 by 206.
    w->MessageDetailsText()->resize(430 - kPopupTextDW, 240 - kPopupTextDH);
    QApplication::processEvents();
    // Takes the fourth row, or the last one of a shorter chart: with two rows, row 1.
    const int64_t row = std::min<int64_t>(3, w->msc->RowCount() - 1);
    // Goes through the real press handler, aiming 10 pixels past the start of the row in an
    // unscrolled chart. As a press toggles the popup, it has to be closed beforehand.
    w->Canvas1_MouseDown(330, int(row * w->msc->spaceBetweenLines + 10));
    QApplication::processEvents();
    return w->grab().save(path);
}

}  // namespace qv::ui
