#include "client_ui/uikit/buttons/skinnable_text_button.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

namespace {

TEST(SkinnableTextButton, StateImagesFromOneName) {
    ui_kit::SkinnableTextButton button;
    button.resize(80, 32);
    button.setBackgroundName("settings/auth/btn_confirm");
    EXPECT_EQ(button.backgroundPathForState(button.paintState()), ":/settings/auth/btn_confirm_normal.svg");
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(&button, &enter);
    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(button.paintState(), 2);
    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(button.paintState(), 1);  // still hovered after the click
    button.setEnabled(false);
    EXPECT_EQ(button.backgroundPathForState(button.paintState()), ":/settings/auth/btn_confirm_disabled.svg");
    button.setTextPixelSize(0);
    EXPECT_EQ(button.property("textPixelSize").toInt(), 14);
}

TEST(SkinnableTextButton, SvgBackgroundDrawnCentredAtItsSize) {
    ui_kit::SkinnableTextButton button;
    button.resize(60, 30);
    button.setNormalBackgroundPath(":/uikit/combobox_bg_normal.svg");  // 120 x 32: drawn at its own size, centred
    const QImage image = button.grab().toImage();
    EXPECT_EQ(image.pixelColor(30, 15), QColor(Qt::white));  // the image's white fill at the centre
}

}  // namespace
