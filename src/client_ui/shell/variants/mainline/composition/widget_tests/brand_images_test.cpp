// The product's icon is compiled into the client: the tray and every window
// show the mark (a missing image would leave the tray icon blank). A start
// by the user shows the splash, drawn with the edition's own product name.

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QSplashScreen>

#include <algorithm>
#include <optional>
#include <utility>

#include "client_ui/application/ui_text/testing/english_ui_texts.h"
#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/variants/mainline/application/window/window_manager.h"
#include "client_ui/uikit/labels/brand_splash.h"
#include "client_ui/uikit/tests/kit_test_env.h"
#include "client_ui/uikit/theme/theme_font.h"
#include "client_ui/uikit/utils/resource_registration.h"

UI_KIT_DECLARE_RESOURCES(brand);

namespace client_ui::mainline {
namespace {

// The columns of the splash's name line that hold ink, as [first, last].
std::pair<int, int> inkedColumns(const QImage& splash, int top, int bottom) {
    int first = splash.width();
    int last = -1;
    for (int y = top; y < bottom; ++y) {
        for (int x = 0; x < splash.width(); ++x) {
            if (qGray(splash.pixel(x, y)) >= 128) continue;
            first = std::min(first, x);
            last = std::max(last, x);
        }
    }
    return {first, last};
}

TEST(BrandImages, TheSplashFitsTheScreensPixelRatioAndCarriesTheEditionsName) {
    if (!kit_test::display()) GTEST_SKIP() << "no X display";
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    ASSERT_LT(screen->devicePixelRatio(), 1.5);
    EXPECT_EQ(WindowManager::splashPixmap(nullptr).size(), QSize(320, 320));
    EXPECT_EQ(WindowManager::splashPixmap(screen).size(), QSize(320, 320));
    const QPixmap doubled = ui_kit::brandSplash(320, 2.0);
    EXPECT_EQ(doubled.size(), QSize(640, 640));
    EXPECT_EQ(doubled.devicePixelRatio(), 2.0);

    QFont nameFont = ui_kit::legacyDefaultFont();
    nameFont.setPixelSize(24);
    nameFont.setBold(true);
    for (const char* edition : {"zh", "en"}) {
        SCOPED_TRACE(edition);
        std::optional<ui_text::testing::EnglishUiTexts> english;
        if (QByteArray(edition) == "en") english.emplace();
        const QImage splash = WindowManager::splashPixmap(screen).toImage();
        EXPECT_EQ(splash.pixelColor(118, 140), QColor(0x2f, 0x6b, 0xff)) << "the mark's blue";
        EXPECT_EQ(splash.pixelColor(20, 20), QColor(Qt::white));
        // The name line holds the edition's name, centred: its ink is as
        // wide as that name's in the splash's font.
        const auto [first, last] = inkedColumns(splash, 200, 260);
        const int nameWidth = QFontMetrics(nameFont).tightBoundingRect(ui_text::kKerrowin).width();
        EXPECT_NEAR(last - first + 1, nameWidth, 2) << ui_text::kKerrowin.toStdString();
        EXPECT_NEAR(first + last, 320, 4) << "centred";

        if (const QByteArray shots = qgetenv("ORVO_SHOT_DIR"); !shots.isEmpty()) {
            QSplashScreen shown(screen, QPixmap::fromImage(splash));
            shown.show();
            ASSERT_TRUE(kit_test::waitUntil([&] { return shown.isVisible(); }));
            QGuiApplication::processEvents();
            shown.grab().save(QString::fromLocal8Bit(shots) + "/startup_splash_" + edition + ".png");
        }
    }
}

TEST(BrandImages, TheIconHoldsTheMarkAtTraySizes) {
    if (!kit_test::display()) GTEST_SKIP() << "no X display";
    UI_KIT_REGISTER_RESOURCES(brand);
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
    if (const QByteArray shots = qgetenv("ORVO_SHOT_DIR"); !shots.isEmpty())
        icon.pixmap(48, 48).save(QString::fromLocal8Bit(shots) + "/window_icon_48.png");
}

}  // namespace
}  // namespace client_ui::mainline
