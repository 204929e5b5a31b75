/*
 * Runs an image loader against a local HTTPS server and a temporary cache directory. Pictures are
 * encoded in memory and served as base64 routes, and the loader's two signals and the file at its
 * cache path show the outcome. Addresses with other schemes, or none, must be refused without a
 * picture.
 */
#include "client_ui/shell/features/device_data/ui/desktop_image_loader.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QSignalSpy>
#include <QSslConfiguration>

#include "client_ui/uikit/tests/kit_test_env.h"
#include "tests/support/https_server.h"
#include "tests/support/temp_dir.h"

namespace {

using client_ui::device_data::DesktopImageLoader;

QByteArray encoded(const char* format) {
    QImage image(32, 20, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// Base64 lets binary picture bytes travel inside JSON, and its alphabet needs no escaping there.
std::string route(const QByteArray& bytes) {
    return "{\"status\": 200, \"body_base64\": \"" + bytes.toBase64().toStdString() + "\"}";
}

// The server's certificate is trusted as the client trusts the backend's.
void trust(const orvo_test::HttpsServer& server) {
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.addCaCertificates(QString::fromStdString(server.certificate().string()));
    // This default is process-wide, so it has to be set before the load whose connection relies on
    // it.
    QSslConfiguration::setDefaultConfiguration(config);
}

TEST(DesktopImageLoader, DecodesPicturesAndCachesOnlyWhatDecoded) {
    const QByteArray png = encoded("PNG");
    const QByteArray jpeg = encoded("JPG");
    orvo_test::HttpsServer server({"{\"/a.png\": " + route(png) + ", \"/b.jpg\": " + route(jpeg) +
                                   ", \"/cut.png\": " + route(png.left(png.size() / 2)) +
                                   ", \"/page.png\": {\"status\": 200, \"body\": \"<html>hi</html>\"}}"});
    if (!server.ok()) GTEST_SKIP() << server.error();
    trust(server);
    orvo_test::TempDir cache;
    DesktopImageLoader loader(QString::fromStdString(cache.path().string()));
    struct Case {
        const char* path;
        bool decodes;
    };
    // The last two answer with status 200 under a .png name, yet one body stops halfway and the
    // other is HTML, so only decoding can tell them apart.
    for (const Case& c : {Case{"/a.png", true}, Case{"/b.jpg", true}, Case{"/cut.png", false}, Case{"/page.png", false}}) {
        const QString address = QString::fromStdString(server.url(c.path));
        // The loader is shared by all cases; fresh spies start each count at zero.
        QSignalSpy loaded(&loader, &DesktopImageLoader::loaded);
        QSignalSpy failed(&loader, &DesktopImageLoader::failed);
        loader.load(address);
        ASSERT_TRUE(kit_test::waitUntil([&] { return loaded.count() + failed.count() > 0; }, 15000)) << c.path;
        EXPECT_EQ(loaded.count(), c.decodes ? 1 : 0) << c.path;
        // Nothing waits between the signal and this check, so the cache file must already be there
        // once loaded is seen.
        EXPECT_EQ(QFile::exists(loader.cachePath(address)), c.decodes) << c.path;
        if (c.decodes) EXPECT_EQ(loaded.at(0).at(0).value<QImage>().size(), QSize(32, 20)) << c.path;
    }
}

TEST(DesktopImageLoader, RefusesAddressesThatAreNotHttp) {
    orvo_test::TempDir cache;
    DesktopImageLoader loader(QString::fromStdString(cache.path().string()));
    for (const char* address : {"file:///etc/passwd", "/etc/passwd", "ftp://127.0.0.1/a.png", "qrc:/a.png", ""}) {
        QSignalSpy failed(&loader, &DesktopImageLoader::failed);
        QSignalSpy loaded(&loader, &DesktopImageLoader::loaded);
        loader.load(QString::fromLatin1(address));
        // No event loop runs after load(), so the refusal has to be emitted before load() returns.
        ASSERT_EQ(failed.count(), 1) << address;
        EXPECT_EQ(failed.at(0).at(0).toString(), QStringLiteral("scheme")) << address;
        EXPECT_EQ(loaded.count(), 0) << address;
    }
}

}  // namespace
