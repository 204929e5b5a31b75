#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTransform>

#include "client_ui/shell/features/device_data/ui/desktop/desktop_image_widget.h"
#include "client_ui/shell/features/device_data/ui/desktop/desktop_thumbnail.h"
#include "client_ui/shell/features/device_data/ui/quick_launch/quick_launch_item.h"
#include "client_ui/shell/support/common/bounded_reply.h"
#include "client_ui/shell/support/common/file_cache.h"
#include "client_ui/uikit/tests/kit_test_env.h"
#include "tests/support/https_server.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"

namespace {

using client_ui::device_data::cutThumbnail;
using client_ui::device_data::DesktopImageWidget;
using client_ui::device_data::ImageLoadState;
using client_ui::device_data::isFetchableThumbnailAddress;
using client_ui::device_data::QuickLaunchItem;
using client_ui::device_data::thumbnailRequestAddress;

QByteArray encoded(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// Three horizontal bands: red on top, green in the middle, blue below.
QImage bands(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        const QRgb colour = y < height / 3 ? qRgb(255, 0, 0) : y < 2 * height / 3 ? qRgb(0, 255, 0) : qRgb(0, 0, 255);
        for (int x = 0; x < width; ++x) image.setPixel(x, y, colour);
    }
    return image;
}

std::string base64(const QByteArray& bytes) { return bytes.toBase64().toStdString(); }

client_core::device_detail::DeviceDetailQuickLaunchApp iconApp(const QString& iconUrl) {
    client_core::device_detail::DeviceDetailQuickLaunchApp app;
    app.dapp_id = "a1";
    app.app_name = "Editor";
    app.icon_url = iconUrl.toStdString();
    app.available = true;
    return app;
}

TEST(DesktopThumbnail, OnlyWebAddressesAreFetchedAndOnlyTheImageServiceGetsASizeQuery) {
    client_ui::device_data::setThumbnailImageHost(QStringLiteral("img.example.net"));
    struct Case {
        const char* address;
        bool fetchable;
        const char* request;
    };
    const Case cases[] = {
        {"https://img.example.net/file/a.png", true,
         "https://img.example.net/file/a.png?fop=imageView/1/w/1200/h/584/q/95"},
        {"http://cdn.example.org/file/a.png", true, "http://cdn.example.org/file/a.png"},
        {"https://img.example.net/other/a.png", true, "https://img.example.net/other/a.png"},
        {"/etc/passwd", false, nullptr},
        {"file:///etc/passwd", false, nullptr},
        {"qrc:/device/devicelist/desktop_failed.png", false, nullptr},
        {"ftp://img.example.net/file/a.png", false, nullptr},
        {"HTTPS://img.example.net/file/a.png", false, nullptr},
        {"https://", false, nullptr},
    };
    for (const Case& c : cases) {
        const QString address = QString::fromLatin1(c.address);
        EXPECT_EQ(isFetchableThumbnailAddress(address), c.fetchable) << c.address;
        if (c.request) {
            EXPECT_EQ(thumbnailRequestAddress(address), QString::fromLatin1(c.request)) << c.address;
        }
    }
}

TEST(DesktopThumbnail, APictureIsCutFromItsCentreIntoCardAndStrip) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    // Taller than wide: the cut takes the middle band.
    auto tall = cutThumbnail(QPixmap::fromImage(bands(600, 3000)), nullptr);
    ASSERT_EQ(tall.card.size(), QSize(1200, 480));
    ASSERT_EQ(tall.strip.size(), QSize(1200, 104));
    EXPECT_EQ(tall.card.toImage().pixel(600, 10), qRgb(0, 255, 0));
    EXPECT_EQ(tall.strip.toImage().pixel(600, 50), qRgb(0, 255, 0));
    // A small picture is enlarged to cover the whole cut.
    auto small = cutThumbnail(QPixmap::fromImage(bands(12, 6)), nullptr);
    EXPECT_EQ(small.card.size(), QSize(1200, 480));
    EXPECT_EQ(small.strip.size(), QSize(1200, 104));
    // Pictures of extreme proportions, as large as the page's decoder lets
    // them through: covering the cut with the whole picture would take
    // gigabytes.
    for (const QSize size : {QSize(2400, 1), QSize(1, 2400), QSize(2400, 3)}) {
        auto thin = cutThumbnail(QPixmap::fromImage(bands(size.width(), size.height())), nullptr);
        EXPECT_EQ(thin.card.size(), QSize(1200, 480)) << size.width() << "x" << size.height();
        EXPECT_EQ(thin.strip.size(), QSize(1200, 104)) << size.width() << "x" << size.height();
    }
    // Of one wider than the cut, the cut keeps the middle 1200 columns; of
    // one only a pixel wide, the one row in its middle.
    const QImage wide =
        cutThumbnail(QPixmap::fromImage(bands(584, 1800).transformed(QTransform().rotate(90))), nullptr).card.toImage();
    EXPECT_EQ(wide.pixel(10, 10), qRgb(0, 0, 255));
    EXPECT_EQ(wide.pixel(600, 10), qRgb(0, 255, 0));
    EXPECT_EQ(wide.pixel(1190, 10), qRgb(255, 0, 0));
    EXPECT_EQ(cutThumbnail(QPixmap::fromImage(bands(1, 2400)), nullptr).card.toImage().pixel(600, 10), qRgb(0, 255, 0));
    // Of a wide one, the middle of its middle band covers the card's row 292.
    const QRgb middle = cutThumbnail(QPixmap::fromImage(bands(2400, 3)), nullptr).card.toImage().pixel(600, 292);
    EXPECT_GT(qGreen(middle), 200);
    EXPECT_LT(qRed(middle) + qBlue(middle), 60);
}

// What the picture itself paints, without its hint and buttons.
QImage painted(DesktopImageWidget& picture) {
    QImage image(picture.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    picture.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    return image;
}

// A failed load shows the failure picture, also in place of a desktop shown
// before: a page that moves to another device whose wallpaper fails must not
// go on showing the last one's.
TEST(DesktopThumbnail, AFailedLoadShowsTheFailurePictureAndNotTheLastDesktop) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    client_core::device_detail::DeviceDetailViewState state;
    state.deviceId = "pc";
    state.platform = 8;
    state.status = client_core::device_detail::DeviceDetailStatus::Online;
    state.offline = false;
    state.controllable = true;
    DesktopImageWidget picture;
    picture.setDeviceData(state);
    ASSERT_EQ(picture.loadState(), ImageLoadState::Failed) << "no wallpaper";
    const QImage failure = painted(picture);
    const QPoint middle(picture.width() / 2, picture.height() / 2);
    EXPECT_EQ(qAlpha(failure.pixel(middle)), 255) << "the failure picture covers the card";

    picture.processDesktopPixmap(QPixmap::fromImage(bands(1200, 584)));
    ASSERT_EQ(picture.loadState(), ImageLoadState::Loaded);
    EXPECT_EQ(painted(picture).pixel(middle), qRgb(0, 255, 0)) << "the desktop's middle band";

    state.deviceId = "other";
    // An address that is refused, then none at all.
    for (const char* address : {"file:///etc/passwd", ""}) {
        state.wallpaperUrl = address;
        picture.setDeviceData(state);
        ASSERT_EQ(picture.loadState(), ImageLoadState::Failed) << address;
        EXPECT_TRUE(painted(picture) == failure) << address;
        picture.processDesktopPixmap(QPixmap::fromImage(bands(1200, 584)));
    }
}

class ThumbnailLoading : public ::testing::Test {
protected:
    void SetUp() override {
        if (!kit_test::display()) GTEST_SKIP() << "no X server";
        QImage photo = bands(800, 400);
        const std::string png = base64(encoded(photo, "PNG"));
        const std::string jpeg = base64(encoded(photo, "JPEG"));
        const std::string truncated = base64(encoded(photo, "PNG").left(120));
        // A wallpaper of 81 million pixels in a few kilobytes.
        QImage huge(9000, 9000, QImage::Format_Mono);
        huge.fill(0);
        const std::string hugePng = base64(encoded(huge, "PNG"));
        const std::string bmp = base64(encoded(photo, "BMP"));
        const std::string wallpaper = base64(encoded(bands(2400, 2400), "PNG"));
        std::string wallpapers;
        for (int i = 0; i < kWallpapers; ++i) {
            wallpapers += R"("/wallpaper/)" + std::to_string(i) + R"(.png": {"status": 200, "body_base64": ")" +
                          wallpaper + R"("},)";
        }
        const std::string routes =
            "{" + wallpapers +
            R"("/pic.png": {"status": 200, "body_base64": ")" + png + R"("},)"
            R"("/pic.bmp": {"status": 200, "body_base64": ")" + bmp + R"("},)"
            R"("/gzipped.png": {"status": 200, "gzip": true, "body_base64": ")" + png + R"("},)"
            R"("/pic.jpg": {"status": 200, "body_base64": ")" + jpeg + R"("},)"
            R"("/cut.png": {"status": 200, "body_base64": ")" + truncated + R"("},)"
            R"("/huge.png": {"status": 200, "body_base64": ")" + hugePng + R"("},)"
            R"("/page.html": {"status": 200, "body": "<html><body>not a picture</body></html>"},)"
            R"("/slow.png": {"status": 200, "delay_ms": 400, "body_base64": ")" + png + R"("}})";
        server_ = std::make_unique<orvo_test::HttpsServer>(orvo_test::HttpsServer::Options{routes, false});
        if (!server_->ok()) GTEST_SKIP() << server_->error();
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.addCaCertificates(QString::fromStdString(server_->certificate().string()));
        QSslConfiguration::setDefaultConfiguration(config);
        client_ui::device_data::clearPictureCacheForTesting();
    }

    static constexpr int kWallpapers = 5;  // 23 MB each as decoded: more than the picture cache holds

    QString url(const std::string& path) const { return QString::fromStdString(server_->url(path)); }
    size_t requestCount() const { return server_->requestLog().size(); }

    // The user data directory is found once per process: one for all cases.
    static const orvo_test::TempDir& dataDir() {
        static const orvo_test::TempDir dir;
        static const orvo_test::ScopedEnvironment home{"XDG_DATA_HOME", dir.path().string()};
        return dir;
    }

    const orvo_test::TempDir& data_ = dataDir();
    std::unique_ptr<orvo_test::HttpsServer> server_;
};

TEST_F(ThumbnailLoading, DecodedPicturesAreShownAndCachedAndNothingElseReachesTheDisk) {
    struct Case {
        const char* path;
        ImageLoadState state;
    };
    const Case cases[] = {
        {"/pic.png", ImageLoadState::Loaded},
        {"/pic.jpg", ImageLoadState::Loaded},
        {"/pic.bmp", ImageLoadState::Failed},
        {"/cut.png", ImageLoadState::Failed},
        {"/huge.png", ImageLoadState::Failed},
        {"/page.html", ImageLoadState::Failed},
        {"/status/404", ImageLoadState::Failed},
    };
    for (const Case& c : cases) {
        DesktopImageWidget picture;
        QSignalSpy strips(&picture, &DesktopImageWidget::fetechPixmapFinished);
        picture.loadDesktopImage(url(c.path));
        EXPECT_EQ(picture.loadState(), ImageLoadState::Loading) << c.path;
        ASSERT_TRUE(kit_test::waitUntil([&] { return picture.loadState() != ImageLoadState::Loading; })) << c.path;
        EXPECT_EQ(picture.loadState(), c.state) << c.path;
        const bool loaded = c.state == ImageLoadState::Loaded;
        EXPECT_EQ(strips.count(), loaded ? 1 : 0) << c.path;
        if (loaded) {
            EXPECT_EQ(strips.at(0).at(0).value<QPixmap>().size(), QSize(1200, 104));
        }
        // The cache writer runs on the pool: wait for it, and for nothing.
        if (loaded) {
            EXPECT_TRUE(kit_test::waitUntil([&] { return client_ui::common::cachedFileForKey(url(c.path)); }));
        } else {
            QTest::qWait(50);
            EXPECT_FALSE(client_ui::common::cachedFileForKey(url(c.path))) << c.path << " bytes that do not decode";
        }
    }
}

TEST_F(ThumbnailLoading, AShownAddressComesFromTheCachesAndNeverAgainFromTheNetwork) {
    {
        DesktopImageWidget first;
        first.loadDesktopImage(url("/pic.png"));
        ASSERT_TRUE(kit_test::waitUntil([&] { return first.loadState() == ImageLoadState::Loaded; }));
    }
    const size_t requests = requestCount();
    DesktopImageWidget second;
    second.loadDesktopImage(url("/pic.png"));
    EXPECT_EQ(second.loadState(), ImageLoadState::Loaded) << "straight from the picture cache";
    // Another run: the disk cache answers before the network, its file
    // decoded away from the GUI thread.
    ASSERT_TRUE(kit_test::waitUntil([&] { return client_ui::common::cachedFileForKey(url("/pic.png")); }));
    client_ui::device_data::clearPictureCacheForTesting();
    DesktopImageWidget third;
    third.loadDesktopImage(url("/pic.png"));
    EXPECT_EQ(third.loadState(), ImageLoadState::Loading) << "the GUI thread decoded the cached file";
    ASSERT_TRUE(kit_test::waitUntil([&] { return third.loadState() == ImageLoadState::Loaded; }));
    EXPECT_EQ(requestCount(), requests);
    // The shown address asked again stays as it is; another one is loaded
    // over the shown picture.
    third.loadDesktopImage(url("/pic.png"));
    EXPECT_EQ(third.loadState(), ImageLoadState::Loaded);
    EXPECT_EQ(requestCount(), requests);
    third.loadDesktopImage(url("/pic.jpg"));
    EXPECT_EQ(third.loadState(), ImageLoadState::Loading);
    EXPECT_TRUE(kit_test::waitUntil([&] { return third.loadState() == ImageLoadState::Loaded; }));
}

TEST_F(ThumbnailLoading, ALocalPathIsRefusedAndNeverRead) {
    // A picture that would decode if it were read.
    const QString local = QString::fromStdString((data_.path() / "desk.png").string());
    ASSERT_TRUE(bands(60, 30).save(local));
    for (const QString& address : {local, QStringLiteral("file://") + local}) {
        DesktopImageWidget picture;
        QSignalSpy strips(&picture, &DesktopImageWidget::fetechPixmapFinished);
        picture.loadDesktopImage(address);
        EXPECT_EQ(picture.loadState(), ImageLoadState::Failed) << address.toStdString();
        EXPECT_EQ(strips.count(), 0);
        EXPECT_FALSE(client_ui::common::cachedFileForKey(address));
    }
}

TEST_F(ThumbnailLoading, ANewAddressDropsTheSlowReplyOfTheOldOne) {
    DesktopImageWidget picture;
    QSignalSpy strips(&picture, &DesktopImageWidget::fetechPixmapFinished);
    picture.loadDesktopImage(url("/slow.png"));
    picture.loadDesktopImage(url("/page.html"));
    ASSERT_TRUE(kit_test::waitUntil([&] { return picture.loadState() == ImageLoadState::Failed; }));
    QTest::qWait(600);
    EXPECT_EQ(picture.loadState(), ImageLoadState::Failed) << "the old picture never replaces the new failure";
    EXPECT_EQ(strips.count(), 0);
}

// Thumbnails and quick-launch icons are held in memory whole: a reply past
// the loader's cap is aborted while it arrives and fails like a bad picture,
// both for a body that never ends and for one announced too long (which
// sends nothing more and would otherwise hang until the transfer time-out).
// The cap counts bytes as they come: a body must reach the loaders as it
// was sent. Qt would inflate a gzip or deflate body on its own thread before
// the cap saw a byte of it (2 GB from a 2 MB bomb); the loaders ask for the
// identity encoding, and a body encoded anyway stays encoded and fails as a
// picture, even one that would show once inflated.
TEST_F(ThumbnailLoading, ACompressedReplyIsNeverInflated) {
    for (const bool icon : {false, true}) {
        for (const char* path : {"/gzip-zeros/268435456", "/deflate-zeros/268435456", "/gzipped.png"}) {
            const std::string what = std::string(icon ? "icon " : "thumbnail ") + path;
            const size_t before = requestCount();
            DesktopImageWidget picture;
            QuickLaunchItem tile(nullptr);
            if (icon) {
                tile.setAppData(iconApp(url(path)));
            } else {
                picture.loadDesktopImage(url(path));
            }
            // The stand-in compresses its 256 MiB of zeros as it sends them,
            // seconds of work on a loaded machine.
            ASSERT_TRUE(kit_test::waitUntil(
                [&] { return icon ? tile.iconState() != 0 : picture.loadState() != ImageLoadState::Loading; }, 60000))
                << what;
            EXPECT_EQ(icon ? tile.iconState() == 2 : picture.loadState() == ImageLoadState::Failed, true) << what;
            ASSERT_EQ(requestCount(), before + 1) << what;
            const std::string request = server_->requestLog().back();
            EXPECT_NE(request.find(R"(["Accept-Encoding", "identity"])"), std::string::npos) << what << ": " << request;
        }
    }
}

// Distinct wallpapers of many device pages: the picture cache keeps those
// shown last within its budget and lets the first go.
TEST_F(ThumbnailLoading, ThePictureCacheLetsTheLeastRecentlyShownGo) {
    for (int i = 0; i < kWallpapers; ++i) {
        const QString address = url("/wallpaper/" + std::to_string(i) + ".png");
        DesktopImageWidget picture;
        picture.loadDesktopImage(address);
        ASSERT_TRUE(kit_test::waitUntil([&] { return picture.loadState() != ImageLoadState::Loading; })) << i;
        ASSERT_EQ(picture.loadState(), ImageLoadState::Loaded) << i;
        EXPECT_TRUE(client_ui::device_data::cachedPicture(address, nullptr)) << i;
    }
    EXPECT_FALSE(client_ui::device_data::cachedPicture(url("/wallpaper/0.png"), nullptr));
}

TEST_F(ThumbnailLoading, RepliesPastTheCapAreAbortedWhileTheyArrive) {
    for (const bool icon : {false, true}) {
        const qint64 cap = icon ? QuickLaunchItem::kMaxIconBytes : client_ui::device_data::kMaxThumbnailBytes;
        const std::string announced = "/announce/" + std::to_string(cap + 1);
        for (const char* path : {"/endless", announced.c_str()}) {
            const QString address = url(path);
            const std::string what = std::string(icon ? "icon " : "thumbnail ") + path;
            DesktopImageWidget picture;
            QuickLaunchItem tile(nullptr);
            if (icon) {
                tile.setAppData(iconApp(address));
            } else {
                picture.loadDesktopImage(address);
            }
            const auto failed = [&] {
                return icon ? tile.iconState() == 2 : picture.loadState() == ImageLoadState::Failed;
            };
            ASSERT_TRUE(kit_test::waitUntil(failed)) << what;
            if (path == std::string("/endless")) {
                ASSERT_TRUE(kit_test::waitUntil([&] { return server_->endlessProgress().clientGone; })) << what;
                // What the cap lets in plus what the socket buffers held.
                EXPECT_LT(server_->endlessProgress().bytesSent, cap + 32 * 1024 * 1024) << what;
            }
            const QString cacheKey = icon ? QStringLiteral("QuickLaunchItem") + address : address;
            EXPECT_FALSE(client_ui::common::cachedFileForKey(cacheKey)) << what;
        }
    }
}

}  // namespace
