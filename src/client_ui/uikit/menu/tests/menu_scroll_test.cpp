/*
 * Checks how a menu list sizes itself and when and how far it scrolls. A tree of radio entries is
 * built through a change list, a MenuScrollWidget is laid over it, and the tests read the
 * viewport's scene, scroll bar and slider. Offsets run from 0 at the top down to the negative
 * minOffset, which is the viewport height minus the content height. Wheel events, slider positions
 * and direct scrollTo calls are checked against that range.
 */
#include "client_ui/uikit/controls/scroll_widgets.h"
#include "client_ui/uikit/menu/new_menu_object.h"
#include "client_ui/uikit/menu/widgets/menu_scroll_widget.h"

#include <gtest/gtest.h>

#include <utility>

#include <QApplication>
#include <QWheelEvent>

namespace {

using ui_kit::NewMenuObject;

// A "scroll_menu" node with `count` radio entries of 32 px each.
struct ScrollTree {
    ScrollTree(int count, int maxHeight) : node(nullptr, nullptr, 1.0) {
        node.type = QStringLiteral("scroll_menu");
        node.max_height = maxHeight;
        QVector<MenuItemSpec> inserts;
        for (int i = 0; i < count; ++i)
            inserts.append(
                {{{"text", QStringLiteral("%1 × 1080").arg(1000 + i)}, {"type", QStringLiteral("radio_button")}},
                 ui_kit::kInsertAfter,
                 QString()});
        node.buildMenu(inserts);
    }
    NewMenuObject node;
};

void wheel(QWidget* target, int delta) {
    // The step is given as an angle delta, with no pixel delta. sendEvent delivers synchronously,
    // so the caller can read the new offset on its next line.
    QWheelEvent event(QPointF(10, 10), target->mapToGlobal(QPoint(10, 10)), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &event);
}

TEST(MenuScrollTest, ShortListsShowWholeAndLongOnesScroll) {
    ScrollTree shortList(5, 600);
    ui_kit::MenuScrollWidget small(282, &shortList.node, nullptr);
    EXPECT_EQ(small.height(), 5 * 32 + 2);
    // 162 px fit under the 600 px limit, so no bar is made and scrollBar() is null.
    EXPECT_EQ(small.viewport()->scrollBar(), nullptr);

    // A hidden entry takes no room.
    shortList.node.children()[1]->visible = false;
    ui_kit::MenuScrollWidget smaller(282, &shortList.node, nullptr);
    EXPECT_EQ(smaller.height(), 4 * 32 + 2);

    ScrollTree longList(28, 600);  // 898 px of content
    ui_kit::MenuScrollWidget list(282, &longList.node, nullptr);
    EXPECT_EQ(list.height(), 600);
    ui_kit::VerticalScrollBar* bar = list.viewport()->scrollBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->height(), 584);
    ui_kit::VerticalScrollSlider* slider = bar->slider();
    EXPECT_NEAR(double(slider->height()) / bar->height(), 600.0 / 898, 0.01);
    ui_kit::MenuScrollScene* scene = list.viewport()->scene();
    EXPECT_EQ(scene->minOffset(), 600 - 898);

    wheel(scene, 120);  // up at the top: stays
    EXPECT_EQ(scene->y(), 0);
    wheel(scene, -120);
    EXPECT_EQ(scene->y(), -120);
    // The slider covers the same share of its range as the list does: 120 of 298 px, about 0.40.
    EXPECT_NEAR(double(slider->y()) / slider->scrollRange(), 120.0 / 298, 0.01);
    // Five more notches ask for -720 in all, but the list stops at 600 - 898 = -298.
    for (int i = 0; i < 5; ++i) wheel(scene, -120);
    EXPECT_EQ(scene->y(), -298);
    EXPECT_EQ(slider->y(), slider->scrollRange());
    slider->scrollToTrackPosition(0);  // a press on the track's top
    EXPECT_EQ(scene->y(), 0);
    slider->scrollToTrackPosition(bar->height());
    EXPECT_EQ(scene->y(), -298);

    // Asked past either end, the list stops at that end.
    for (const auto& [asked, shown] : {std::pair{1, 0}, {120, 0}, {-297, -297}, {-299, -298}, {-2000, -298}}) {
        scene->scrollTo(asked);
        EXPECT_EQ(scene->y(), shown) << asked;
    }
}

// A list scrolls once its content is taller than its maximum, and only
// for a maximum above the 16 px the scroll bar leaves out; otherwise it
// shows whole.
TEST(MenuScrollTest, TheMaximumHeightScrollsFromOnePixelShortAndAbove16) {
    ScrollTree probe(5, 600);
    ui_kit::MenuScrollWidget whole(282, &probe.node, nullptr);
    // Measured from a list that shows whole, so that the rows below sit exactly at the limit and
    // one pixel under it.
    const int content = whole.viewport()->height();
    const struct {
        int maxHeight;
        bool scrolls;
    } rows[] = {{content, false}, {content - 1, true}, {17, true}, {16, false}, {0, false}};
    for (const auto& row : rows) {
        ScrollTree tree(5, row.maxHeight);
        ui_kit::MenuScrollWidget list(282, &tree.node, nullptr);
        EXPECT_EQ(list.viewport()->scrollBar() != nullptr, row.scrolls) << row.maxHeight;
        EXPECT_EQ(list.viewport()->height(), row.scrolls ? row.maxHeight : content) << row.maxHeight;
        // whole.height() - content is what the widget adds around its viewport; scrolling must not
        // change it.
        EXPECT_EQ(list.height(), whole.height() - content + list.viewport()->height()) << row.maxHeight;
        if (row.scrolls) {
            EXPECT_EQ(list.viewport()->scene()->minOffset(), row.maxHeight - content) << row.maxHeight;
        }
    }
}

}  // namespace
