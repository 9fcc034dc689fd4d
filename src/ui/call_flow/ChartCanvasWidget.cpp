// The chart's canvases: painting and the mouse go to the window's handlers.
#include "ui/call_flow/CallFlowWindow.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

namespace qv::ui {

void ChartCanvasWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (onPaint) onPaint(p);
}

void ChartCanvasWidget::mousePressEvent(QMouseEvent* e) {
    const QPoint at = e->position().toPoint();
    captured_ = onPress ? onPress(at.x(), at.y()) : false;
    if (!captured_) e->ignore();
}

void ChartCanvasWidget::mouseMoveEvent(QMouseEvent* e) {
    const QPoint at = e->position().toPoint();
    if (e->buttons() != Qt::NoButton) {
        if (captured_ && onDrag) onDrag(at.x(), at.y());
    } else if (onHover) {
        onHover(at.x(), at.y());
    }
}

void ChartCanvasWidget::mouseReleaseEvent(QMouseEvent* e) {
    const QPoint at = e->position().toPoint();
    if (captured_ && onRelease) onRelease(at.x(), at.y());
    captured_ = false;
}

void ChartCanvasWidget::wheelEvent(QWheelEvent* e) {
    if (!onWheel) {
        e->ignore();
        return;
    }
    // 120 eighths of a degree make one notch; a notch scrolls the desktop's
    // lines per notch. Qt's deltas are positive away from the user and to
    // the left; the chart's lines are positive down and to the right.
    wheelRest_ += e->angleDelta();
    const int notchesX = wheelRest_.x() / 120;
    const int notchesY = wheelRest_.y() / 120;
    wheelRest_ -= QPoint(notchesX * 120, notchesY * 120);
    const int lines = QApplication::wheelScrollLines();
    const QPoint at = e->position().toPoint();
    if (notchesX != 0 || notchesY != 0) onWheel(at.x(), at.y(), -notchesX * lines, -notchesY * lines);
    e->accept();
}

}  // namespace qv::ui
