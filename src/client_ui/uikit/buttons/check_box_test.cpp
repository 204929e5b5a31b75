#include "client_ui/uikit/buttons/check_box.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

namespace {

TEST(CheckBox, ClickTogglesOnceAndSelectedIsChecked) {
    ui_kit::CheckBox box;
    box.setText("Remember me");
    box.resize(box.sizeHint());
    QSignalSpy toggled(&box, &ui_kit::CheckBox::toggled);
    QSignalSpy clicked(&box, &ui_kit::CheckBox::clicked);
    box.setChecked(false);
    EXPECT_EQ(toggled.count(), 0);
    box.setProperty("selected", true);
    EXPECT_TRUE(box.isChecked());
    EXPECT_EQ(toggled.count(), 1);
    QTest::mousePress(&box, Qt::LeftButton, {}, QPoint(4, 4));
    EXPECT_EQ(box.currentIconPath(), ":/uikit/check_box/checked_pressed.svg");
    QTest::mouseRelease(&box, Qt::LeftButton, {}, QPoint(4, 4));
    EXPECT_FALSE(box.isChecked());
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_EQ(box.currentIconPath(), ":/uikit/check_box/unchecked_hover.svg");

    // Released outside: nothing.
    QTest::mousePress(&box, Qt::LeftButton, {}, QPoint(4, 4));
    QTest::mouseRelease(&box, Qt::LeftButton, {}, QPoint(400, 4));
    EXPECT_FALSE(box.isChecked());
    EXPECT_EQ(clicked.count(), 1);

    box.setManualToggle(true);
    QTest::mouseClick(&box, Qt::LeftButton, {}, QPoint(4, 4));
    EXPECT_FALSE(box.isChecked());
    EXPECT_EQ(clicked.count(), 2);
}

TEST(CheckBox, DisablingCancelsAPress) {
    ui_kit::CheckBox box;
    QSignalSpy clicked(&box, &ui_kit::CheckBox::clicked);
    QTest::mousePress(&box, Qt::LeftButton, {}, QPoint(4, 4));
    box.setEnabled(false);
    EXPECT_EQ(box.currentIconPath(), ":/uikit/check_box/unchecked_disabled.svg");
    box.setEnabled(true);
    QTest::mouseRelease(&box, Qt::LeftButton, {}, QPoint(4, 4));
    EXPECT_EQ(clicked.count(), 0);
}

TEST(CheckBox, SizesAndLimits) {
    ui_kit::CheckBox box;
    EXPECT_EQ(box.sizeHint(), QSize(16, 16));  // no text: the icon alone
    box.setTextSpacing(-5);
    EXPECT_EQ(box.textSpacing(), 0);
    box.setIconSize(QSize(0, 0));
    EXPECT_EQ(box.iconSize(), QSize(1, 1));
    box.setIconSize(QSize(16, 16));
    box.setTextSpacing(6);
    box.setText("Text");
    EXPECT_GT(box.sizeHint().width(), 16 + 6);
}

}  // namespace
