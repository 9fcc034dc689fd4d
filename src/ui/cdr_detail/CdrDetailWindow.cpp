#include "ui/cdr_detail/CdrDetailWindow.h"

#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QMenuBar>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <map>

#include "cdr/CdrSheet.h"
#include "ui/common/CutTextField.h"
#include "ui/common/Guard.h"
#include "ui/common/QtMenus.h"
#include "ui/common/WindowHelpers.h"
#include "ui/cdr_detail/CdrSheetLayout.h"

using qv::cdr::CdrDataStruct;

namespace qv::ui {

namespace {
constexpr int kWidth = 1024;
constexpr int kHeight = 768;
constexpr int kCanvasWidth = 1008;
constexpr int kScrollBarWidth = 16;

QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }

// The right edge of the sheet's outermost boxes: a window narrower than
// that (less the scroll bar beside it) shows the rest by scrolling sideways.
int SheetRight() {
    static const int right = [] {
        int r = 0;
        for (const SheetBox& b : SheetBoxes())
            if (b.parent.empty()) r = std::max(r, b.left + b.width);
        return r + 2;
    }();
    return right;
}
}  // namespace

CdrDetailWindow::CdrDetailWindow(WindowPeers& peers, QWidget* parent) : QMainWindow(parent) {
    setObjectName("CdrDetailWindow");
    setWindowTitle("CDR Details");
    setAttribute(Qt::WA_DeleteOnClose, true);
    setAttribute(Qt::WA_QuitOnClose, false);

    handlers_.AddMenuHandler("FileClose", [this] {
        Guarded("CdrDetailWindow FileClose", [this] { close(); });
        return true;
    });
    // Bound for completeness: the sheet's own bar has no such item.
    handlers_.AddMenuHandler("FilterWindowMenu", [&peers] {
        Guarded("CdrDetailWindow FilterWindowMenu", [&peers] { peers.ShowFilterEditor(); });
        return true;
    });
    menus_ = new QtMenuBar(this, qv::menus::MenuBarOnlyCopy(), &handlers_);
    menus_->InstallInto(menuBar());

    BuildControls();
    SizeWindowToScreen(this, QSize(kWidth, kHeight + menuBar()->sizeHint().height()));
    UpdateScrollRange();
}

void CdrDetailWindow::BuildControls() {
    central_ = new QWidget(this);
    central_->setObjectName("CdrDetailContent");
    // Narrower on a screen with less room: the sheet's right margin goes
    // first, its scroll bar stays at the window's edge, and what no longer
    // fits scrolls sideways. Never wider than the sheet.
    central_->setMinimumSize(64, 64);
    central_->setMaximumSize(kWidth, 32000);
    {
        QFont f = central_->font();
        f.setPixelSize(12);
        central_->setFont(f);
    }
    setCentralWidget(central_);

    canvas_ = new QWidget(central_);
    canvas_->setObjectName("CdrDetailCanvas");
    canvas_->setGeometry(0, 0, kCanvasWidth, static_cast<int>(qv::cdr::kSheetHeight));
    canvas_->setFocusPolicy(Qt::NoFocus);

    // Boxes, parents first; every position is in sheet coordinates.
    std::map<std::string, QWidget*> boxes;
    std::map<std::string, QPoint> origins;
    boxes[""] = canvas_;
    origins[""] = QPoint(0, 0);
    for (const SheetBox& b : SheetBoxes()) {
        QWidget* parent = boxes.at(b.parent);
        QWidget* box = nullptr;
        if (b.panel) {
            auto* frame = new QFrame(parent);
            frame->setFrameShape(QFrame::StyledPanel);
            frame->setFrameShadow(QFrame::Raised);
            box = frame;
        } else {
            box = new QGroupBox(Q(b.caption), parent);
        }
        box->setObjectName(Q(b.name));
        const QPoint at = QPoint(b.left, b.top) - origins.at(b.parent);
        box->setGeometry(at.x(), at.y(), b.width, b.height);
        boxes[b.name] = box;
        origins[b.name] = QPoint(b.left, b.top);
    }

    // Label/field pairs; the keyboard visits the summary, then the origination
    // and the destination details, each in its own order.
    struct Tab {
        int block;
        int order;
        QLineEdit* field;
    };
    std::vector<Tab> tabs;
    for (const SheetPair& p : SheetPairs()) {
        QWidget* parent = boxes.at(p.parent);
        const QPoint origin = origins.at(p.parent);
        auto* label = new QLabel(Q(p.caption), parent);
        label->setObjectName(Q(p.label));
        label->setGeometry(p.labelLeft - origin.x(), p.labelTop - origin.y(), p.labelWidth, p.labelHeight);
        label->setAlignment((p.labelLeftAligned ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter);
        label->setWordWrap(p.labelHeight > 20);
        label->setTextInteractionFlags(Qt::NoTextInteraction);
        if (!p.help.empty()) label->setToolTip(Q(p.help));

        auto* field = new CutTextField(parent);
        field->setObjectName(Q(p.field));
        field->setGeometry(p.fieldLeft - origin.x(), p.fieldTop - origin.y(), p.fieldWidth, 22);
        field->setReadOnly(true);
        field->setFrame(true);
        if (!p.fieldHelp.empty()) field->setToolTip(Q(p.fieldHelp));
        // Without these a reader named a field by its group's title, or not at
        // all in the untitled summary: the label beside it was tied to nothing.
        field->setAccessibleName(Q(p.spokenName));
        label->setBuddy(field);
        fields_.insert(Q(p.field), field);
        const int block = p.parent == "Placard1" ? 0 : (p.field.rfind("dest", 0) == 0 || p.field.rfind("Outgoing", 0) == 0) ? 2 : 1;
        tabs.push_back({block, p.tab, field});
    }
    std::stable_sort(tabs.begin(), tabs.end(),
                     [](const Tab& a, const Tab& b) { return a.block != b.block ? a.block < b.block : a.order < b.order; });

    scrollBar_ = new QScrollBar(Qt::Vertical, central_);
    scrollBar_->setObjectName("ScrollBar1");
    scrollBar_->setRange(0, 400);
    scrollBar_->setSingleStep(1);
    scrollBar_->setPageStep(20);
    scrollBar_->setTracking(true);
    connect(scrollBar_, &QScrollBar::valueChanged, this, [this](int v) {
        Guarded("ScrollBar1_ValueChanged", [&] { ScrollBar1_ValueChanged(v); }, false);
    });

    for (size_t i = 1; i < tabs.size(); ++i) QWidget::setTabOrder(tabs[i - 1].field, tabs[i].field);
    if (!tabs.empty()) QWidget::setTabOrder(tabs.back().field, scrollBar_);
    sideways_ = new QScrollBar(Qt::Horizontal, central_);
    sideways_->setObjectName("ScrollBar2");
    sideways_->setSingleStep(20);
    sideways_->setVisible(false);
    connect(sideways_, &QScrollBar::valueChanged, this, [this](int) {
        Guarded("ScrollBar2_ValueChanged", [&] { ScrollBar1_ValueChanged(scrollBar_->value()); }, false);
    });
}

void CdrDetailWindow::AddData(std::shared_ptr<const CdrDataStruct> record) {
    if (!record) return;
    size_t index = 0;
    for (const auto& [control, text] : qv::cdr::CdrSheetTexts(*record)) {
        const size_t field = index++;
        auto* f = qobject_cast<CutTextField*>(Field(Q(control)));
        if (!f) continue;
        // Copy takes the value whole; it is made only then.
        f->ShowText(Q(text), [record, field] { return Q(qv::cdr::CdrSheetValue(*record, field)); });
        // A value longer than its box is read from its start, as a name or number is.
        f->setCursorPosition(0);
    }
}

int CdrDetailWindow::ContentHeight() const { return central_->height(); }

void CdrDetailWindow::ScrollBar1_ValueChanged(int value) {
    canvas_->move(-sideways_->value(), static_cast<int>(qv::cdr::SheetTopForValue(value)));
}

void CdrDetailWindow::UpdateScrollRange() {
    const int h = central_->height();
    const int shown = std::min(kCanvasWidth, central_->width() - kScrollBarWidth);
    // The bar runs from 24 px below the top to 10 px below the lower edge.
    scrollBar_->setGeometry(shown, 24, kScrollBarWidth, std::max(0, h - 14));
    const bool sideways = shown < SheetRight();
    const int below = sideways ? kScrollBarWidth : 0;
    sideways_->setGeometry(0, h - kScrollBarWidth, std::max(0, shown), kScrollBarWidth);
    sideways_->setRange(0, sideways ? SheetRight() - shown : 0);
    sideways_->setPageStep(std::max(1, shown));
    sideways_->setVisible(sideways);
    // A window taller than the sheet has nothing to scroll: an empty range.
    const int64_t maximum = std::max<int64_t>(0, qv::cdr::SheetScrollMaximum(h - below));
    scrollBar_->setRange(0, static_cast<int>(maximum));
}

void CdrDetailWindow::resizeEvent(QResizeEvent* e) {
    QMainWindow::resizeEvent(e);
    Guarded("CdrDetailWindow Resized", [this] { UpdateScrollRange(); }, false);
}

void CdrDetailWindow::showEvent(QShowEvent* e) {
    QMainWindow::showEvent(e);
    Guarded("CdrDetailWindow Open", [this] { UpdateScrollRange(); }, false);
}

void CdrDetailWindow::wheelEvent(QWheelEvent* e) {
    Guarded("CdrDetailWindow MouseWheel", [&] {
        wheelRemainder_ += e->angleDelta().y();
        const int64_t steps = qv::cdr::SheetWheelSteps(wheelRemainder_);
        wheelRemainder_ += static_cast<int>(steps * 40);
        if (steps != 0) scrollBar_->setValue(scrollBar_->value() + static_cast<int>(steps));
    }, false);
    e->accept();
}

}  // namespace qv::ui
