// The session window's overlays on a desktop of two monitors whose primary
// lies right of the other (Xorg's dummy driver, no window manager, no
// compositing manager): what they take from the screen comes from where they
// stand. Needs root for Xorg; skips without it.
#include "client_ui/shell/features/video_ui/mini_overlay/mini_opacity_widgets.h"

#include "client_ui/application/ui_text/testing/english_ui_texts.h"
#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/uikit/widgets/windows/translucent_window_shape.h"
#include "tests/support/private_home.h"
#include "tests/support/two_screen_xorg.h"
#include "tests/support/xorg_dummy_display.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QScreen>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// Handed to runOnTwoScreens in main. The test checks it for null and for ok() before it touches a
// screen, and skips otherwise.
std::unique_ptr<orvo_test::XorgDummyDisplay> gDisplay;

class OverlayApplication : public QApplication {
public:
    using QApplication::QApplication;
    // The window-shape code sees each event before its receiver does, which is why this program
    // needs an application class of its own.
    bool notify(QObject* receiver, QEvent* event) override {
        ui_kit::onTranslucentWindowEvent(receiver, event);
        return QApplication::notify(receiver, event);
    }
};

// Each channel may differ by 3, which absorbs rounding in the blend: 127 against 128 passes, 127
// against 131 fails. Alpha is not compared.
bool sameColour(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) <= 3 && std::abs(a.green() - b.green()) <= 3 &&
           std::abs(a.blue() - b.blue()) <= 3;
}

// The point must lie on a screen, as screenAt returns null elsewhere. grabWindow counts from the
// screen's own corner, so on a screen starting at x 1000 the global x 1060 becomes 60.
QColor shownAt(const QPoint& global) {
    QScreen* screen = QGuiApplication::screenAt(global);
    const QPoint local = global - screen->geometry().topLeft();
    return screen->grabWindow(0, local.x(), local.y(), 1, 1).toImage().pixelColor(0, 0);
}

TEST(OpacityPreviewOnTwoScreens, BlendsItsPictureWithWhatLiesBeneathIt) {
    if (!gDisplay || !gDisplay->ok()) GTEST_SKIP() << (gDisplay ? gDisplay->error() : "no display");
    QScreen* primary = QGuiApplication::primaryScreen();
    ASSERT_GT(primary->geometry().x(), 0) << "the primary screen is to stand right of the other";
    // With a compositing manager running, the blend could come from the manager, and the test
    // would say nothing about the window's own blending.
    ASSERT_FALSE(ui_kit::compositingActive());
    const QRect area = primary->availableGeometry();
    QWidget beneath(nullptr, Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    beneath.setStyleSheet(QStringLiteral("background:#00ff00"));
    // QRect's right() is the last column inside it, so right minus 499 with a width of 500 ends
    // exactly at the area's edge.
    beneath.setGeometry(area.right() - 499, area.bottom() - 399, 500, 400);
    beneath.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&beneath));
    const QPoint inPicture(60, 60);
    client_ui::video_ui::MiniOpacityPreviewWindow preview(nullptr);
    preview.showPreview(0, 0.5);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&preview));
    const QPoint global = preview.mapToGlobal(preview.picturePosition() + inPicture);
    ASSERT_TRUE(beneath.geometry().contains(global));
    const QColor whole = QImage(preview.picturePath()).pixelColor(inPicture * 2);
    // Half of the picture over pure green at opacity 0.5: a picture pixel of (100, 50, 200) is
    // expected as (50, 152, 100). The picture file is read at twice the window position, so (60,
    // 60) comes from (120, 120).
    const QColor expected(whole.red() / 2, (whole.green() + 255) / 2, whole.blue() / 2);
    // The window may be exposed before its pixels are on the screen, so the colour is polled for
    // up to three seconds.
    QDeadlineTimer deadline(3000);
    while (!sameColour(shownAt(global), expected) && !deadline.hasExpired()) QTest::qWait(10);
    EXPECT_TRUE(sameColour(shownAt(global), expected))
        << shownAt(global).name().toStdString() << " instead of " << expected.name().toStdString();
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests needs neither a display nor a private home, so it returns before either is
    // set up.
    if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
    orvo_test::usePrivateHomeForProcess();
    // The application is built inside the callback because QApplication connects to the display as
    // it is constructed. The English texts must outlive the test run, so they live beside it.
    return orvo_test::runOnTwoScreens(gDisplay, orvo_test::PrimaryMonitor::Right, [&] {
        OverlayApplication application(argc, argv);
        const ui_text::testing::EnglishUiTexts english;
        return RUN_ALL_TESTS();
    });
}
