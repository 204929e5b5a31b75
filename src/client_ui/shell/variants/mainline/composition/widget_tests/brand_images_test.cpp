// The product's icon and start-up splash are compiled into the client: the
// tray and every window show the mark, and a start by the user shows the
// splash (a missing image would skip it and leave the tray icon blank).

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QSplashScreen>

#include "client_ui/shell/variants/mainline/application/window/window_manager.h"
#include "client_ui/uikit/tests/kit_test_env.h"

namespace client_ui::mainline {
namespace {

TEST(BrandImages, TheSplashFitsTheScreensPixelRatioAndTheIconHoldsTheMarkAtTraySizes) {
    if (!kit_test::display()) GTEST_SKIP() << "no X display";
    const QPixmap plain = WindowManager::splashPixmap(nullptr);
    ASSERT_FALSE(plain.isNull());
    EXPECT_EQ(plain.size(), QSize(320, 320));
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    ASSERT_LT(screen->devicePixelRatio(), 1.5);
    EXPECT_EQ(WindowManager::splashPixmap(screen).size(), QSize(320, 320));
    EXPECT_EQ(QPixmap(QStringLiteral(":/brand/splash_window_square@2x.png")).size(), QSize(640, 640));

    const QIcon icon(QStringLiteral(":/brand/orvo_trans_bg.ico"));
    const QList<QSize> sizes = icon.availableSizes();
    for (int side : {16, 22, 24, 32, 48, 64, 128, 256}) {
        SCOPED_TRACE(side);
        const QImage mark = icon.pixmap(side, side).toImage();
        ASSERT_EQ(mark.size(), QSize(side, side));
        EXPECT_EQ(mark.pixelColor(side * 3 / 20, side / 2), QColor(0x2f, 0x6b, 0xff)) << "the mark's blue";
        EXPECT_EQ(mark.pixelColor(0, 0).alpha(), 0) << "round corners on a clear ground";
    }
    EXPECT_TRUE(sizes.contains(QSize(16, 16)) && sizes.contains(QSize(256, 256)));

    if (const QByteArray shots = qgetenv("ORVO_SHOT_DIR"); !shots.isEmpty()) {
        QSplashScreen splash(screen, plain);
        splash.show();
        ASSERT_TRUE(kit_test::waitUntil([&] { return splash.isVisible(); }));
        QGuiApplication::processEvents();
        splash.grab().save(QString::fromLocal8Bit(shots) + "/startup_splash.png");
        icon.pixmap(48, 48).save(QString::fromLocal8Bit(shots) + "/window_icon_48.png");
    }
}

}  // namespace
}  // namespace client_ui::mainline
