/*
 * Checks placement, scale factors and the cursor test on real widgets. Expected positions are
 * worked out from the primary screen's available area, so they hold for whatever screen the tests
 * run on. A QApplication has to exist before these tests create their widgets.
 */
#include "client_ui/uikit/utils/screen_utils.h"

#include <gtest/gtest.h>

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace ui_kit {
namespace {

TEST(ScreenUtilsTest, CentresAndNeverGoesAboveTheTop) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget small;
    small.resize(200, 100);
    centerOnScreen(&small);
    EXPECT_EQ(small.pos(), QPoint(area.left() + (area.width() - 200) / 2, area.top() + (area.height() - 100) / 2));

    QWidget tall;
    // Being 300 higher than the area, it would be centred 150 above the top without the limit.
    tall.resize(100, area.height() + 300);
    centerOnScreen(&tall);
    EXPECT_EQ(tall.y(), area.top());

    EXPECT_EQ(assetScaleFactor(&small, true), QGuiApplication::primaryScreen()->devicePixelRatio() >= 1.5 ? 2 : 1);
    // Without a widget the ratio is 1.0 even if the primary screen has another one.
    EXPECT_DOUBLE_EQ(devicePixelRatioOf(nullptr, false), 1.0);
    EXPECT_FALSE(isCursorOver(&small));  // not shown
}

// A new window opens centred on the window it was opened from, kept inside
// the screen's available area.
TEST(ScreenUtilsTest, CentresOnTheOpenerAndKeepsOnScreen) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // In the first row the spare width is 400 - 200, so x moves by 100 from the opener's 100 to
    // 200; y goes from 50 to 150 likewise. In the second, plain centring would end 50 pixels past
    // the right and bottom edges, so the window is pushed back to end on them.
    const struct {
        const char* name;
        QRect opener;  // empty: no opener shown
        QSize window;
        QPoint expected;
    } cases[] = {
        {"centred on the opener", QRect(area.left() + 100, area.top() + 50, 400, 300), QSize(200, 100),
         QPoint(area.left() + 200, area.top() + 150)},
        {"opener at the bottom right", QRect(area.right() - 199, area.bottom() - 99, 200, 100), QSize(300, 200),
         QPoint(area.right() + 1 - 300, area.bottom() + 1 - 200)},
        {"opener at the top left", QRect(area.topLeft(), QSize(100, 100)), QSize(300, 200), area.topLeft()},
        {"larger than the screen", QRect(area.left() + 10, area.top() + 10, 100, 100),
         area.size() + QSize(100, 100), area.topLeft()},
        {"no opener", QRect(), QSize(200, 100),
         QPoint(area.left() + (area.width() - 200) / 2, area.top() + (area.height() - 100) / 2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget opener;
        // Without a frame, the frame geometry that centring reads equals the rectangle set here.
        opener.setWindowFlags(Qt::FramelessWindowHint);
        if (!c.opener.isEmpty()) {
            opener.setGeometry(c.opener);
            opener.show();
        }
        QWidget window;
        window.setWindowFlags(Qt::FramelessWindowHint);
        // An explicit resize marks the window as resized, so centerOnWindow keeps this size and
        // does not adjust it to the contents.
        window.resize(c.window);
        centerOnWindow(&window, c.opener.isEmpty() ? nullptr : &opener);
        EXPECT_EQ(window.pos(), c.expected);
    }
}

// Hover effects ask whether the cursor is over a widget: a hidden one, or
// one in a hidden window, never has it, whatever its geometry.
TEST(ScreenUtilsTest, TheCursorIsOverShownWidgetsOnly) {
    QWidget window;
    window.setWindowFlags(Qt::FramelessWindowHint);
    window.setGeometry(100, 100, 200, 100);
    QWidget* child = new QWidget(&window);
    child->setGeometry(20, 20, 60, 40);
    window.show();
    QCursor::setPos(child->mapToGlobal(child->rect().center()));
    // Stops the test where the platform does not let the cursor be moved, since the checks below
    // would then mean nothing.
    ASSERT_EQ(QCursor::pos(), child->mapToGlobal(child->rect().center()));
    EXPECT_TRUE(isCursorOver(child));
    EXPECT_TRUE(isCursorOver(&window));

    child->hide();
    EXPECT_FALSE(isCursorOver(child)) << "a hidden widget";
    EXPECT_TRUE(isCursorOver(&window));
    child->show();
    // The child was shown again just before, so only its window's state can make it count as
    // hidden.
    window.hide();
    EXPECT_FALSE(isCursorOver(child)) << "a widget in a hidden window";
    EXPECT_FALSE(isCursorOver(&window)) << "a hidden window";

    window.show();
    // The child covers x from 20 to 79, so 150 lies to its right but still inside the window,
    // which is 200 wide.
    QCursor::setPos(window.mapToGlobal(QPoint(150, 50)));
    EXPECT_FALSE(isCursorOver(child)) << "the cursor beside it";
    EXPECT_TRUE(isCursorOver(&window));
}

}  // namespace
}  // namespace ui_kit
