// How a side-panel row looks while it is pressed, and the settings gear.

#include <gtest/gtest.h>

#include <QAbstractAnimation>
#include <QImage>
#include <QLabel>
#include <QSequentialAnimationGroup>
#include <QSignalSpy>
#include <QTest>
#include <cmath>

#include "client_ui/shell/features/device_manager/device_leaf_item.h"
#include "client_ui/uikit/tests/kit_test_env.h"
#include "client_ui/uikit/theme/theme_color.h"

namespace {

using client::theme::ThemeColorToken;
using client_ui::device_manager::DeviceLeafItem;
using Kind = DeviceLeafItem::Kind;

// The darkest grey level in `area` of the row's picture.
int darkest(const QImage& image, const QRect& area) {
    int level = 255;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) level = std::min(level, qGray(image.pixel(x, y)));
    }
    return level;
}

struct Look {
    int name = 0;    // darkest level of the name
    int glyph = 0;   // darkest level of the glyph
    int ground = 0;  // the background beside the name
};

Look lookOf(DeviceLeafItem& row) {
    const QImage image = row.grab().toImage();
    QLabel* name = row.findChildren<QLabel*>().front();
    return {darkest(image, name->geometry()), darkest(image, QRect(20, row.height() / 2 - 10, 20, 20)),
            qGray(image.pixel(row.width() - 20, row.height() / 2))};
}

// A text colour with this alpha over this ground, at full coverage.
int expectedLevel(int ground, ThemeColorToken token) {
    const QColor ink = ui_kit::themeColor(token);
    const double alpha = ink.alphaF();
    return static_cast<int>(std::lround(ground * (1 - alpha) + qGray(ink.rgb()) * alpha));
}

TEST(SidePanelRows, APressedDeviceRowLightensItsNameAndGlyphUntilReleased) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    struct Case {
        const char* name;
        Kind kind;
        bool online;
        ThemeColorToken rest;
        ThemeColorToken pressed;
    } cases[] = {
        {"online device", Kind::Device, true, ThemeColorToken::kTextBlackAlpha230, ThemeColorToken::kTextBlackAlpha115},
        {"offline device", Kind::Device, false, ThemeColorToken::kTextBlackAlpha154,
         ThemeColorToken::kTextBlackAlpha115},
        {"all devices", Kind::AllDevices, true, ThemeColorToken::kTextBlackAlpha230,
         ThemeColorToken::kTextBlackAlpha115},
        {"assistance entry", Kind::RemoteAssistStart, true, ThemeColorToken::kTextBlackAlpha230,
         ThemeColorToken::kTextBlackAlpha230},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceLeafItem row(c.kind, QStringLiteral("d-1"));
        row.setFixedWidth(240);
        row.setTitle(QStringLiteral("HHHH Device"));
        row.setOnline(c.online);
        row.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&row));
        const Look rest = lookOf(row);
        EXPECT_NEAR(rest.name, expectedLevel(rest.ground, c.rest), 12);

        QTest::mousePress(&row, Qt::LeftButton, {}, QPoint(120, row.height() / 2));
        const Look pressed = lookOf(row);
        EXPECT_NE(pressed.ground, rest.ground) << "the background shows the press";
        EXPECT_NEAR(pressed.name, expectedLevel(pressed.ground, c.pressed), 12);
        if (c.rest != c.pressed) EXPECT_GT(pressed.glyph, rest.glyph + 20) << "the glyph follows the name";

        QTest::mouseRelease(&row, Qt::LeftButton, {}, QPoint(120, row.height() / 2));
        const Look released = lookOf(row);
        EXPECT_NEAR(released.name, expectedLevel(released.ground, c.rest), 12);
        EXPECT_NEAR(released.glyph, rest.glyph, 4);
    }
}

// A click counts on release over the row; a double click is one click and
// one double click, not two clicks.
TEST(SidePanelRows, ClicksCountOnReleaseOverTheRow) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    DeviceLeafItem row(Kind::Device, QStringLiteral("d-1"));
    row.setFixedWidth(240);
    row.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&row));
    QSignalSpy clicked(&row, &DeviceLeafItem::clicked);
    QSignalSpy doubleClicked(&row, &DeviceLeafItem::doubleClicked);

    QTest::mousePress(&row, Qt::LeftButton, {}, QPoint(40, 20));
    EXPECT_EQ(clicked.count(), 0);
    QTest::mouseRelease(&row, Qt::LeftButton, {}, QPoint(400, 20));
    EXPECT_EQ(clicked.count(), 0) << "released outside";

    // What a real double click delivers.
    QTest::mouseClick(&row, Qt::LeftButton, {}, QPoint(40, 20));
    QTest::mouseDClick(&row, Qt::LeftButton, {}, QPoint(40, 20));
    QTest::mouseRelease(&row, Qt::LeftButton, {}, QPoint(40, 20));
    EXPECT_EQ(doubleClicked.count(), 1);
    EXPECT_EQ(clicked.count(), 1);
    // A double click whose release went elsewhere leaves the next click whole.
    QTest::mouseDClick(&row, Qt::LeftButton, {}, QPoint(40, 20));
    QTest::mouseClick(&row, Qt::LeftButton, {}, QPoint(40, 20));
    EXPECT_EQ(clicked.count(), 2);
}

// Each click winds the gear back, pauses and turns it once; a click
// while it turns does not start it again.
TEST(SidePanelRows, TheSettingsGearTurnsOncePerClick) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    DeviceLeafItem row(Kind::Settings, QString());
    row.setFixedWidth(240);
    row.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&row));
    QTest::mouseClick(&row, Qt::LeftButton, {}, QPoint(40, 20));
    QSequentialAnimationGroup* gear = row.gearAnimation();
    ASSERT_NE(gear, nullptr);
    EXPECT_EQ(gear->totalDuration(), 80 + 50 + 300);
    ASSERT_TRUE(kit_test::waitUntil([&] { return row.rotation() < 0; })) << "wound back first";
    const int at = gear->currentTime();
    QTest::mouseClick(&row, Qt::LeftButton, {}, QPoint(40, 20));
    EXPECT_GE(gear->currentTime(), at) << "not restarted";
    ASSERT_TRUE(kit_test::waitUntil([&] { return gear->state() == QAbstractAnimation::Stopped; }));
    EXPECT_EQ(row.rotation(), 360.0);

    // The next click plays it again from the start.
    QTest::mouseClick(&row, Qt::LeftButton, {}, QPoint(40, 20));
    EXPECT_EQ(gear->state(), QAbstractAnimation::Running);
}

}  // namespace
