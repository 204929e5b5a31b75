// The wizard's result page on a real display: the QR code decoded by
// zbarimg, the error states, and the expiry of the code on screen only.

#include <gtest/gtest.h>

#include <cstdlib>

#include <QDir>
#include <QElapsedTimer>
#include <QTimer>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "client_ui/shell/features/remote_boot/check_result_page.h"
#include "client_ui/uikit/buttons/spin_icon_widget.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/tests/child_geometry.h"
#include "client_ui/uikit/tests/kit_test_env.h"

namespace client_ui::remote_boot {
namespace {

class CheckResultPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!kit_test::display()) GTEST_SKIP() << "no X display";
        page_.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&page_, 30000));
    }
    QLabel* qr() const { return page_.findChild<QLabel*>(QStringLiteral("qrCodeLabl")); }
    QString shot(const char* name) {
        const QByteArray dir = qgetenv("ORVO_SHOT_DIR");
        const QString path = QDir(dir.isEmpty() ? temp_.path() : QString::fromLocal8Bit(dir))
                                 .filePath(QString::fromLatin1(name) + ".png");
        page_.grab().save(path);
        return path;
    }

    QTemporaryDir temp_;
    CheckResultPage page_;
};

// The page's parts at their places, in the look it opens with: the spinner
// turning in the code's frame, no error; the instructions follow the title
// down by what the title grew.
TEST_F(CheckResultPageTest, PartsStandAtTheirPlacesAndTheSpinnerShowsFirst) {
    EXPECT_EQ(page_.size(), QSize(640, 392));
    kit_test::expectChildGeometries(page_, {
                                               {"titleLabel", {40, 72, 320, 30}},
                                               {"contentLabel", {40, 118, 320, 22}},
                                               {"qrCodeWidget", {400, 72, 200, 200}},
                                               {"qrCodeLabl", {4, 4, 192, 192}},
                                               {"loadingIcon", {88, 88, 24, 24}},
                                               {"errorIcon", {84, 50, 32, 32}},
                                               {"errorLabel", {0, 86, 200, 20}},
                                               {"errorRetryBtn", {50, 120, 100, 20}},
                                           });
    auto* spinner = page_.findChild<ui_kit::SpinIconWidget*>(QStringLiteral("loadingIcon"));
    EXPECT_TRUE(spinner->isVisible());
    EXPECT_TRUE(spinner->isRunning());
    for (const char* name : {"errorIcon", "errorLabel", "errorRetryBtn"})
        EXPECT_FALSE(page_.findChild<QWidget*>(QLatin1String(name))->isVisible()) << name;
    auto* title = page_.findChild<ui_kit::ThemedLabel*>(QStringLiteral("titleLabel"));
    EXPECT_EQ(title->textPixelSize(), 24);
    EXPECT_EQ(title->fontWeight(), 700);

    page_.setContent(QStringLiteral("someone"));
    auto* content = page_.findChild<QWidget*>(QStringLiteral("contentLabel"));
    EXPECT_EQ(title->pos(), QPoint(40, 72));
    EXPECT_EQ(content->pos(), QPoint(40, 118 + title->height() - 30));

    // An error stops the spinner; a new load hides the error again.
    page_.showQrCodeError(false);
    EXPECT_FALSE(spinner->isVisible());
    EXPECT_FALSE(spinner->isRunning());
    page_.showQrCodeLoading();
    EXPECT_TRUE(spinner->isRunning());
    for (const char* name : {"errorIcon", "errorLabel", "errorRetryBtn", "qrCodeLabl"})
        EXPECT_FALSE(page_.findChild<QWidget*>(QLatin1String(name))->isVisible()) << name;
    page_.showQrCode(QStringLiteral("https://orvo.example/x"));
    EXPECT_FALSE(spinner->isVisible());
    EXPECT_FALSE(spinner->isRunning()) << "no spinner turns behind the code";
}

// The page comes up from 100 pixels below its place.
TEST_F(CheckResultPageTest, SlidesInFromBelow) {
    page_.hide();
    QWidget host;
    host.resize(640, 392);
    page_.setParent(&host);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host, 30000));
    page_.slideIn();
    EXPECT_EQ(page_.pos(), QPoint(0, 100));
    EXPECT_TRUE(page_.isVisible());
    EXPECT_TRUE(kit_test::waitUntil([&] { return page_.pos() == QPoint(0, 0); }));
    page_.setParent(nullptr);
}

TEST_F(CheckResultPageTest, ShowsAQrCodeThatDecodesToTheLink) {
    if (!QFileInfo::exists("/usr/bin/zbarimg")) GTEST_SKIP() << "zbarimg is not installed";
    page_.setContent(QStringLiteral("138****0000 <b>x</b>"));
    const QString link = QStringLiteral("https://orvo.example/wol/confirm?device=dev-1&t=5f2c9a");
    page_.showQrCode(link);
    ASSERT_TRUE(qr()->isVisible());
    const QString image = shot("remote_boot_result_qr");
    QProcess zbar;
    zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), image});
    ASSERT_TRUE(zbar.waitForFinished(20000));
    EXPECT_EQ(QString::fromUtf8(zbar.readAllStandardOutput()).trimmed(), link);
    auto* content = page_.findChild<QLabel*>(QStringLiteral("contentLabel"));
    EXPECT_TRUE(content->text().contains(QStringLiteral("&lt;b&gt;x&lt;/b&gt;"))) << "the account shows as text";
}

// The brand's logo sits in the middle of the code, at its own size.
TEST_F(CheckResultPageTest, TheCodeCarriesTheLogoInItsMiddle) {
    page_.showQrCode(QStringLiteral("https://orvo.example/wol/confirm?device=dev-1"));
    ASSERT_TRUE(qr()->isVisible());
    const QImage code = qr()->pixmap(Qt::ReturnByValue).toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_FALSE(code.isNull());
    const qreal ratio = page_.devicePixelRatioF();
    const int side = static_cast<int>(60 * ratio);
    const QImage logo = QImage(QStringLiteral(":/settings/qrcode_logo.png"))
                            .scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                            .convertToFormat(QImage::Format_ARGB32);
    ASSERT_FALSE(logo.isNull());
    const QPoint corner((code.width() - side) / 2, (code.height() - side) / 2);
    int same = 0;
    int opaque = 0;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const QColor wanted = logo.pixelColor(x, y);
            if (wanted.alpha() < 255) continue;
            ++opaque;
            const QColor shown = code.pixelColor(corner + QPoint(x, y));
            same += std::abs(shown.red() - wanted.red()) + std::abs(shown.green() - wanted.green()) +
                        std::abs(shown.blue() - wanted.blue()) <=
                    6;
        }
    }
    ASSERT_GT(opaque, side * side / 4);
    EXPECT_GT(same, opaque * 95 / 100) << same << " of " << opaque;
}

TEST_F(CheckResultPageTest, LoadingShowsATurningSpinner) {
    page_.showQrCodeLoading();
    auto* spinner = page_.findChild<ui_kit::SpinIconWidget*>(QStringLiteral("loadingIcon"));
    ASSERT_NE(spinner, nullptr);
    ASSERT_TRUE(spinner->isVisible());
    EXPECT_TRUE(spinner->isRunning());
    EXPECT_FALSE(spinner->pixmap().isNull()) << "the spinner's picture must load";
    // Something other than the white code frame is painted where it turns.
    const QImage image = spinner->grab().toImage();
    int inked = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            inked += qAlpha(image.pixel(x, y)) > 0 && image.pixelColor(x, y) != Qt::white;
    }
    EXPECT_GT(inked, 10);
    shot("remote_boot_result_loading");
}

TEST_F(CheckResultPageTest, ErrorsOfferRetryAndHideTheCode) {
    QSignalSpy retries(&page_, &CheckResultPage::sigRetryRequested);
    for (const bool expired : {true, false}) {
        page_.showQrCode(QStringLiteral("https://orvo.example/x"));
        page_.showQrCodeError(expired);
        EXPECT_FALSE(qr()->isVisible());
        EXPECT_EQ(page_.findChild<QLabel*>(QStringLiteral("errorLabel"))->text(),
                  expired ? QStringLiteral("二维码已失效") : QStringLiteral("二维码加载失败"));
        auto* retry = page_.findChild<QPushButton*>(QStringLiteral("errorRetryBtn"));
        ASSERT_TRUE(retry->isVisible());
        QTest::mouseClick(retry, Qt::LeftButton);
    }
    EXPECT_EQ(retries.count(), 2);
    shot("remote_boot_result_error");
}

// A code that failed to reload is no longer on screen: its time running out
// must not turn the load error into an expired code.
TEST_F(CheckResultPageTest, AnErrorEndsTheShownCodesExpiry) {
    page_.setQrCodeLifetimeForTesting(100);
    QSignalSpy expired(&page_, &CheckResultPage::sigQrCodeExpired);
    page_.showQrCode(QStringLiteral("https://orvo.example/x"));
    page_.showQrCodeError(false);
    // Timers fire in the order they run out: one started now with twice the
    // code's time fires after the code's expiry would have.
    bool probed = false;
    QTimer::singleShot(200, &page_, [&] { probed = true; });
    ASSERT_TRUE(kit_test::waitUntil([&] { return probed; }, 10000));
    EXPECT_EQ(expired.count(), 0);
}

TEST_F(CheckResultPageTest, ALinkTooLongForACodeShowsTheLoadErrorWithRetry) {
    // The link comes from the backend; beyond the largest symbol it cannot be drawn.
    page_.showQrCode(QStringLiteral("https://orvo.example/wol?t=") + QString(4000, QLatin1Char('a')));
    EXPECT_FALSE(qr()->isVisible()) << "a blank code stood in place of an error";
    auto* error = page_.findChild<QLabel*>(QStringLiteral("errorLabel"));
    ASSERT_TRUE(error->isVisible());
    EXPECT_EQ(error->text(), QStringLiteral("二维码加载失败"));
    EXPECT_TRUE(page_.findChild<QPushButton*>(QStringLiteral("errorRetryBtn"))->isVisible());
    shot("remote_boot_result_link_too_long");
}

TEST_F(CheckResultPageTest, ANewerCodeReplacesTheOlderCodesExpiry) {
    // Margins of 1.5 s on each side keep this true on a loaded machine.
    page_.setQrCodeLifetimeForTesting(4000);
    QSignalSpy expired(&page_, &CheckResultPage::sigQrCodeExpired);
    QElapsedTimer clock;
    clock.start();
    page_.showQrCode(QStringLiteral("https://orvo.example/first"));
    QTest::qWait(2000);
    const qint64 second = clock.elapsed();
    page_.showQrCode(QStringLiteral("https://orvo.example/second"));
    // Past the first code's time, well before the second's.
    kit_test::waitUntil([&] { return clock.elapsed() >= 4500; }, 10000);
    if (clock.elapsed() < second + 4000) { EXPECT_EQ(expired.count(), 0) << "the older code expired the newer one"; }
    EXPECT_TRUE(kit_test::waitUntil([&] { return expired.count() == 1; }, 10000));
}

}  // namespace
}  // namespace client_ui::remote_boot
