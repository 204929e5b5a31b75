/*
 * Checks the hint and the preview on a real display: text, clamping, geometry, label colour and
 * hiding. The preview test drives one window through several showPreview calls, so its later
 * checks depend on the state the earlier calls left. Position checks are guarded by the screen's
 * size, because a small screen clamps the window.
 */
#include "client_ui/shell/features/video_ui/mini_overlay/mini_opacity_widgets.h"

#include "client_ui/application/ui_text/testing/english_ui_texts.h"
#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/uikit/tests/kit_test_env.h"
#include "client_ui/uikit/theme/theme_color.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <cmath>

namespace client_ui::video_ui {
namespace {

// The colour a label paints in its left padding, on a clear image.
QColor paddingColor(QWidget* label) {
    QImage image(label->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // DrawChildren without DrawWindowBackground keeps the window's own background out of the
    // image, so the sampled pixel holds what the label itself paints. One pixel in from the left
    // lies inside the 6 pixel padding, clear of the text.
    label->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image.pixelColor(1, label->height() / 2);
}

class MiniOpacityTest : public ::testing::Test {
protected:
    void SetUp() override {
        // GTEST_SKIP in SetUp also keeps the test body from running.
        if (!kit_test::display()) GTEST_SKIP() << "no X display";
    }
    ui_text::testing::EnglishUiTexts english_;
};

TEST_F(MiniOpacityTest, ThePreviewShowsTheClampedOpacityNearTheScreensCorner) {
    MiniOpacityPreviewWindow preview(nullptr);
    struct Case {
        double opacity;
        int percent;
        double windowOpacity;
    };
    // Below the range, not a number, a half that rounds up, and above the range.
    const Case cases[] = {{0.05, 10, 0.1}, {std::nan(""), 100, 1.0}, {0.555, 56, 0.555}, {7.0, 100, 1.0}};
    for (const Case& c : cases) {
        preview.showPreview(1, c.opacity);
        EXPECT_EQ(preview.label()->text(), miniOpacityText(c.percent)) << c.opacity;
        // The tolerance is needed because Qt keeps a window's opacity in steps of 1/255, so 0.555
        // comes back as about 0.553.
        EXPECT_NEAR(preview.windowOpacity(), c.windowOpacity, 0.01) << c.opacity;
    }
    EXPECT_EQ(preview.size(), QSize(418, 324));
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // From 418 pixels on, the left edge does not clamp the window, so the picture's x offset is
    // exactly 417 - 365 = 52.
    if (area.width() >= 418) {
        EXPECT_EQ(preview.x(), area.right() - 417);
        EXPECT_EQ(preview.picturePosition(), QPoint(52, 86));
    }
    EXPECT_EQ(preview.label()->pos(), preview.picturePosition() + QPoint(64, 64));
    EXPECT_EQ(paddingColor(preview.label()), ui_kit::themeColor(client::theme::kFillBlackAlpha115))
        << "white text on a dark, see-through box";
    EXPECT_TRUE(preview.hideTimer()->isActive());
    EXPECT_EQ(preview.hideTimer()->interval(), 3000) << "shown for three seconds";

    // From a macOS session to another platform: the picture and height
    // follow, each standing its own height above the screen's foot.
    preview.showPreview(4, 0.5);
    EXPECT_TRUE(preview.picturePath().contains("_mac@2x"));
    EXPECT_EQ(preview.height(), 342);
    const int macY = preview.y();
    preview.showPreview(8, 0.5);
    EXPECT_FALSE(preview.picturePath().contains("_mac"));
    EXPECT_EQ(preview.height(), 324);
    // 342 is the taller of the two windows, so one guard serves both positions.
    if (area.height() >= 342) {
        EXPECT_EQ(macY, area.bottom() - 214 - 127);
        EXPECT_EQ(preview.y(), area.bottom() - 196 - 127);
    }
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&preview));
    // Saves a picture of the whole screen only when the variable names a directory; unset or
    // empty, the step is skipped.
    if (const QByteArray shots = qgetenv("ORVO_SHOT_DIR"); !shots.isEmpty()) {
        QTest::qWait(100);
        QGuiApplication::primaryScreen()->grabWindow(0).save(QString("%1/mini_opacity_preview.png").arg(QString(shots)));
    }
    preview.hidePreview();
    EXPECT_FALSE(preview.isVisible());
}

TEST_F(MiniOpacityTest, TheHintShowsThePercentageAndHidesItself) {
    MiniOpacityHintLabel hint(nullptr);
    hint.showOpacity(35);
    EXPECT_EQ(hint.text(), ui_text::kOpacity + "35%");
    EXPECT_EQ(hint.hideTimer()->interval(), 3000) << "shown for three seconds";
    EXPECT_TRUE(hint.hideTimer()->isSingleShot());
    EXPECT_TRUE(hint.isVisible());
    // adjustSize fits the width to the text, but the fixed height holds.
    EXPECT_EQ(hint.height(), 24);
    EXPECT_EQ(paddingColor(&hint), ui_kit::themeColor(client::theme::kFillBlackAlpha115));
    EXPECT_TRUE(hint.testAttribute(Qt::WA_TransparentForMouseEvents));
    // Shortens the wait from three seconds to 10 ms while still going through the timer's real
    // connection to hide.
    hint.hideTimer()->setInterval(10);
    hint.hideTimer()->start();
    EXPECT_TRUE(kit_test::waitUntil([&] { return !hint.isVisible(); }));
}

}  // namespace
}  // namespace client_ui::video_ui
