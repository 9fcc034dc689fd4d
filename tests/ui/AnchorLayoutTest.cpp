// The anchor rule the windows drawn to a design size share: a control keeps
// its distance to the edges it is anchored to.
#include <gtest/gtest.h>

#include <QWidget>

#include "ui/common/AnchorLayout.h"

namespace {
namespace anchor_layout_test {

using namespace qv::ui;

TEST(AnchorLayout, EachEdgeSetPlacesTheControlAsTheWindowsDid) {
    constexpr unsigned L = kAnchorLeft, T = kAnchorTop, R = kAnchorRight, B = kAnchorBottom;
    const QRect design(100, 50, 200, 30);
    // The container grows from 1000 x 600 to 1150 x 680: 150 wider, 80 taller.
    struct Case {
        const char* name;
        unsigned edges;
        QRect placed;
    } cases[] = {
        {"top left", T | L, {100, 50, 200, 30}},
        {"top right", T | R, {250, 50, 200, 30}},
        {"left and right", T | L | R, {100, 50, 350, 30}},
        {"bottom left", B | L, {100, 130, 200, 30}},
        {"bottom right", B | R, {250, 130, 200, 30}},
        {"top and bottom", L | T | B, {100, 50, 200, 110}},
        {"every edge", L | T | R | B, {100, 50, 350, 110}},
        {"right and bottom only", R | B, {250, 130, 200, 30}},
    };
    QWidget container;
    container.resize(1000, 600);
    AnchorLayout layout(QSize(1000, 600));
    std::vector<QWidget*> widgets;
    for (const Case& c : cases) {
        auto* w = new QWidget(&container);
        layout.Add(w, design, c.edges);
        EXPECT_EQ(w->geometry(), design) << c.name;  // placed at once, at its design geometry
        widgets.push_back(w);
    }
    layout.Apply(QSize(1150, 680));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(widgets[i]->geometry(), cases[i].placed) << cases[i].name;
        EXPECT_EQ(layout.Placed(design, cases[i].edges, QSize(1150, 680)), cases[i].placed) << cases[i].name;
    }
    // Back at the design size every control is where it started.
    layout.Apply(QSize(1000, 600));
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(widgets[i]->geometry(), design) << cases[i].name;
}

TEST(AnchorLayout, AControlWithoutEdgesIsPlacedOnceAndLeftAlone) {
    QWidget container;
    AnchorLayout layout(QSize(400, 300));
    auto* popup = new QWidget(&container);
    layout.Add(popup, QRect(10, 20, 50, 40), 0);
    EXPECT_EQ(popup->geometry(), QRect(10, 20, 50, 40));
    popup->move(70, 90);  // moved by the user, say
    layout.Apply(QSize(500, 400));
    EXPECT_EQ(popup->geometry(), QRect(70, 90, 50, 40));
}

}  // namespace anchor_layout_test
}  // namespace
