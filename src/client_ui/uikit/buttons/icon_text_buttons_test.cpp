#include "client_ui/uikit/buttons/icon_text_buttons.h"
#include "client_ui/uikit/buttons/svg_label.h"
#include "client_ui/uikit/labels/single_line_label.h"
#include "client_ui/uikit/tests/kit_test_env.h"

#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QSignalSpy>

namespace {

TEST(IconTextButton, StateDrivesTheSheetsAndTheClick) {
    ui_kit::IconTextButton button;
    button.setup(0, "device/alldevice/lineedit_close", "Refresh");
    EXPECT_EQ(button.property("buttonState").toString(), "normal");
    EXPECT_TRUE(button.styleSheet().startsWith("QWidget[iconTextButton=\"true\"]{background-color:rgba(0, 0, 0, 0);"));
    EXPECT_TRUE(button.styleSheet().contains("[buttonState=\"hover\"]{background-color:rgba(0, 0, 0, 15);"));
    EXPECT_EQ(button.layout()->contentsMargins(), QMargins(2, 2, 8, 2));
    EXPECT_LT(button.icon()->x(), button.label()->x());

    QSignalSpy clicked(&button, &ui_kit::IconTextButton::sigButtonClicked);
    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(button.property("buttonState").toString(), "clicked");
    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(500, 5));
    EXPECT_EQ(clicked.count(), 0);
    EXPECT_EQ(button.property("buttonState").toString(), "clicked");
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_EQ(button.property("buttonState").toString(), "hover");

    button.setButtonEnabled(false);
    EXPECT_TRUE(button.label()->styleSheet().contains("color:rgba(0, 0, 0, 89);"));
    EXPECT_EQ(button.icon()->currentImage(), ":/device/alldevice/lineedit_close_disabled.svg");
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_EQ(button.property("buttonState").toString(), "disabled");
}

TEST(MenuEntryButton, ChecksOpensAndSwallowsTheClosingClick) {
    ui_kit::MenuEntryButton::setBlockMsForTesting(50);
    ui_kit::MenuEntryButton button;
    button.setText("");
    EXPECT_EQ(button.size(), QSize(30, 30));
    button.setText("Display");
    EXPECT_GT(button.width(), 36);
    QSignalSpy opened(&button, &ui_kit::MenuEntryButton::btnClicked);
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(button.isChecked());
    EXPECT_EQ(opened.count(), 1);
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(5, 5));  // unchecks: no signal
    EXPECT_EQ(opened.count(), 1);
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(opened.count(), 2);
    button.releaseAfterMenu();
    EXPECT_FALSE(button.isChecked());
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(5, 5));  // the click that closed the menu
    EXPECT_FALSE(button.isChecked());
    EXPECT_EQ(opened.count(), 2);
    EXPECT_TRUE(kit_test::waitUntil([&] { return !button.isBlocked(); }));
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(opened.count(), 3);
    ui_kit::MenuEntryButton::setBlockMsForTesting(100);
}

}  // namespace
