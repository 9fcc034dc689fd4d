/*
 * Works out each control's place from its recorded design geometry, not from where it stands now,
 * so repeated Apply calls add up no drift.
 */
#include "ui/common/AnchorLayout.h"

#include <QWidget>

namespace qv::ui {

void AnchorLayout::Add(QWidget* w, const QRect& geometry, unsigned edges) {
    w->setGeometry(geometry);
    // The widget is not owned: it must still exist at every later Apply.
    if (edges) anchored_.push_back({w, geometry, edges});
}

QRect AnchorLayout::Placed(const QRect& geometry, unsigned edges, QSize size) const {
    const int dw = size.width() - design_.width();
    const int dh = size.height() - design_.height();
    QRect r = geometry;
    const bool left = edges & kAnchorLeft, right = edges & kAnchorRight;
    const bool top = edges & kAnchorTop, bottom = edges & kAnchorBottom;
    // With dw 100, a control at left 300, width 80 becomes 180 wide.
    if (left && right) r.setWidth(geometry.width() + dw);
    else if (right) r.moveLeft(geometry.left() + dw);
    if (top && bottom) r.setHeight(geometry.height() + dh);
    else if (bottom) r.moveTop(geometry.top() + dh);
    return r;
}

void AnchorLayout::Apply(QSize size) const {
    for (const Anchored& a : anchored_) a.w->setGeometry(Placed(a.geometry, a.edges, size));
}

}  // namespace qv::ui
