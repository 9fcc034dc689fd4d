// What a user does with a list's headings and scroll bar, delivered as mouse
// events to the list's window, so Qt's own grabs and hit tests apply.
#pragma once

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QWidget>
#include <QWindow>

namespace uitest {

// The user drags the right edge of `section`'s heading `dx` pixels right.
inline void DragColumnEdge(QHeaderView* header, int section, int dx) {
    QWidget* top = header->window();
    QWindow* window = top->windowHandle();
    const QPoint edge = header->viewport()->mapTo(
        top, QPoint(header->sectionViewportPosition(section) + header->sectionSize(section) - 1, header->height() / 2));
    const int before = header->sectionSize(section);
    QTest::mousePress(window, Qt::LeftButton, {}, edge);
    QTest::mouseMove(window, edge + QPoint(dx / 2, 0));
    QTest::mouseMove(window, edge + QPoint(dx, 0));
    QTest::mouseRelease(window, Qt::LeftButton, {}, edge + QPoint(dx, 0));
    ASSERT_NEAR(header->sectionSize(section), before + dx, 2);
}

// The user drags a horizontal scroll bar's handle to the bar's right end.
inline void DragHandleToTheRightEnd(QScrollBar* bar) {
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.orientation = Qt::Horizontal;
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.sliderPosition = option.sliderValue = bar->value();
    option.pageStep = bar->pageStep();
    option.singleStep = bar->singleStep();
    const QRect handle = bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, bar);
    QWidget* top = bar->window();
    const QPoint from = bar->mapTo(top, handle.center());
    const QPoint to = bar->mapTo(top, QPoint(bar->width() - 1, handle.center().y()));
    QWindow* window = top->windowHandle();
    QTest::mousePress(window, Qt::LeftButton, {}, from);
    QTest::mouseMove(window, (from + to) / 2);
    QTest::mouseMove(window, to);
    QTest::mouseRelease(window, Qt::LeftButton, {}, to);
}

}  // namespace uitest
