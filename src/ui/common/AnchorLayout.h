// Controls placed at fixed positions of a design size that keep their
// distance to the edges they are anchored to when their container is resized:
// anchored left and right, a control takes the change in width; right only,
// it moves with the right edge; the same for top and bottom. The windows whose
// layout is drawn to a design size share this one rule.
#pragma once

#include <QRect>
#include <QSize>
#include <vector>

class QWidget;

namespace qv::ui {

// The edges a control keeps its distance to.
enum AnchorEdge : unsigned { kAnchorLeft = 1, kAnchorTop = 2, kAnchorRight = 4, kAnchorBottom = 8 };

class AnchorLayout {
public:
    // `design`: the container's size the geometries are given for.
    explicit AnchorLayout(QSize design) : design_(design) {}

    // Places `w` at `geometry`; on each Apply it keeps to `edges` (a set of
    // AnchorEdge). A control without edges is placed once and left alone.
    void Add(QWidget* w, const QRect& geometry, unsigned edges);
    // Places every anchored control for a container of `size`.
    void Apply(QSize size) const;
    // Where a control added with `geometry` and `edges` goes in a container of `size`.
    QRect Placed(const QRect& geometry, unsigned edges, QSize size) const;

private:
    struct Anchored {
        QWidget* w;
        QRect geometry;
        unsigned edges;
    };
    QSize design_;
    std::vector<Anchored> anchored_;
};

}  // namespace qv::ui
