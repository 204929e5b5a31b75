#include "client_ui/uikit/utils/screen_utils.h"

#include <gtest/gtest.h>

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
    tall.resize(100, area.height() + 300);
    centerOnScreen(&tall);
    EXPECT_EQ(tall.y(), area.top());

    EXPECT_EQ(assetScaleFactor(&small, true), QGuiApplication::primaryScreen()->devicePixelRatio() >= 1.5 ? 2 : 1);
    EXPECT_DOUBLE_EQ(devicePixelRatioOf(nullptr, false), 1.0);
    EXPECT_FALSE(isCursorOver(&small));  // not shown
}

}  // namespace
}  // namespace ui_kit
