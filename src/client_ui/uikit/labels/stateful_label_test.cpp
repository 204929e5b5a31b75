#include "client_ui/uikit/labels/stateful_label.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

namespace {

using namespace client::theme;

void enter(QWidget* w) {
    QEvent event(QEvent::Enter);
    QApplication::sendEvent(w, &event);
}
void leave(QWidget* w) {
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(w, &event);
}

TEST(StatefulLabel, ColourFollowsHoverPressAndSelection) {
    ui_kit::StatefulLabel label("Tag");
    enter(&label);
    EXPECT_TRUE(label.styleSheet().isEmpty() || label.styleSheet().contains("color:rgba(0, 0, 0, 230);"));
    label.setHoverTextColor(kTextBrandHover);
    label.setPressedTextColor(kTextBrandPressed);
    EXPECT_TRUE(label.styleSheet().contains("color:rgba(11, 102, 221, 255);"));
    QTest::mousePress(&label, Qt::LeftButton);
    EXPECT_TRUE(label.styleSheet().contains("color:rgba(23, 64, 176, 255);"));
    QTest::mouseRelease(&label, Qt::LeftButton);
    EXPECT_EQ(label.interactionState(), 1);
    QTest::mousePress(&label, Qt::RightButton);
    EXPECT_EQ(label.interactionState(), 1);

    label.setSelectedTextColor(kTextRed201);
    label.setSelected(true);
    leave(&label);
    QTest::mousePress(&label, Qt::LeftButton);
    EXPECT_TRUE(label.styleSheet().contains("color:rgba(201, 64, 50, 255);"));
    label.setSelected(false);
    EXPECT_EQ(label.interactionState(), 1);  // the hover before the selection
}

TEST(StatefulLabel, CornersPaddingsAndToolTip) {
    ui_kit::StatefulLabel label;
    label.setTopLeftRadius(-3);
    EXPECT_EQ(label.topLeftRadius(), 0);
    label.setBorderRadius(6);
    EXPECT_TRUE(label.styleSheet().contains("border-radius:6px;"));
    label.setTopRightRadius(4);
    EXPECT_TRUE(label.styleSheet().contains(
        "border-top-left-radius:0px;border-top-right-radius:4px;border-bottom-left-radius:0px;"
        "border-bottom-right-radius:0px;"));
    label.setHorizontalPadding(12);
    EXPECT_TRUE(label.styleSheet().contains("padding:0px 12px 0px 12px;"));
    EXPECT_FALSE(label.styleSheet().contains("QToolTip"));
    label.setTooltipTextColor(kTextPrimary);
    EXPECT_TRUE(label.styleSheet().endsWith("QToolTip{color:rgba(0, 0, 0, 229);}"));
    EXPECT_FALSE(ui_kit::isWindows11OrLater());
    EXPECT_FALSE(ui_kit::isWindows11ByBuild());
}

}  // namespace
