// The main window's geometry: the strip between the list and the detail
// pane, which the user drags, and the placing of the controls when the window
// is resized (the list takes the change in height, the pane keeps its own).
#include "ui/main_window/LumetraWindow.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>

namespace qv::ui {

namespace {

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

}  // namespace

void LumetraWindow::MakeSplitter() {
    splitter_ = new SplitterStrip(this, central_);
    splitter_->setGeometry(20, 344, 960, 7);
}

void LumetraWindow::ApplyAnchors() {
    const int w = central_->width();
    const int h = central_->height();
    const int dw = w - kDesignWidth;
    anchors_.Apply(central_->size());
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

}  // namespace qv::ui
