#include "client_ui/uikit/utils/image_render.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>

namespace ui_kit {
namespace {

QString writeSvg(const orvo_test::TempDir& dir) {
    const QString path = QString::fromStdString((dir.path() / "square.svg").string());
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(
        "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'>"
        "<rect width='10' height='10' fill='#ff0000'/></svg>");
    return path;
}

TEST(ImageRenderTest, SvgPixmapFollowsTheRatio) {
    orvo_test::TempDir dir;
    const QString svg = writeSvg(dir);
    const QPixmap pixmap = renderSvgPixmap(svg, QSize(20, 20), 1.5);
    ASSERT_FALSE(pixmap.isNull());
    EXPECT_EQ(pixmap.size(), QSize(30, 30));
    EXPECT_DOUBLE_EQ(pixmap.devicePixelRatio(), 1.5);
    EXPECT_EQ(pixmap.toImage().pixelColor(15, 15), QColor(255, 0, 0));

    EXPECT_TRUE(renderSvgPixmap(svg, QSize(20, 20), 0).isNull());
    for (const QSize empty : {QSize(0, 20), QSize(20, 0), QSize(-1, 20), QSize(20, -1)})
        EXPECT_TRUE(renderSvgPixmap(svg, empty, 1).isNull()) << empty.width() << " x " << empty.height();
    EXPECT_TRUE(renderSvgPixmap(svg, QSize(20, 20), -1).isNull());
    EXPECT_EQ(renderSvgPixmap(svg, QSize(1, 1), 1).size(), QSize(1, 1)) << "the smallest picture";
    EXPECT_TRUE(renderSvgPixmap(QString(), QSize(20, 20), 1).isNull());
    EXPECT_TRUE(renderSvgPixmap(svg + ".missing", QSize(20, 20), 1).isNull());

    QImage target(10, 10, QImage::Format_ARGB32);
    QPainter painter(&target);
    EXPECT_TRUE(renderSvgInto(&painter, svg, QRectF(0, 0, 10, 10)));
    // Any room above zero is drawn into, a fraction of a pixel too.
    for (const QRectF room : {QRectF(0, 0, 1, 10), QRectF(0, 0, 10, 1), QRectF(0, 0, 0.5, 10), QRectF(0, 0, 10, 0.5)})
        EXPECT_TRUE(renderSvgInto(&painter, svg, room)) << room.width() << " x " << room.height();
    for (const QRectF room : {QRectF(0, 0, 0, 10), QRectF(0, 0, 10, 0), QRectF(0, 0, -1, 10), QRectF(0, 0, 10, -1)})
        EXPECT_FALSE(renderSvgInto(&painter, svg, room)) << room.width() << " x " << room.height();
    EXPECT_FALSE(renderSvgInto(&painter, QString(), QRectF(0, 0, 10, 10)));
    EXPECT_FALSE(renderSvgInto(&painter, svg + ".missing", QRectF(0, 0, 10, 10)));
    EXPECT_FALSE(renderSvgInto(nullptr, svg, QRectF(0, 0, 10, 10)));
}

// The image has no quiet zone; a decoder needs one, so the test adds it.
QString decodeQr(const QImage& image, const orvo_test::TempDir& dir) {
    const QString zbar = QStandardPaths::findExecutable(QStringLiteral("zbarimg"));
    if (zbar.isEmpty()) return QStringLiteral("<no zbarimg>");
    QImage framed(image.width() + 80, image.height() + 80, QImage::Format_RGB888);
    framed.fill(Qt::white);
    QPainter(&framed).drawImage(40, 40, image);
    const QString path = QString::fromStdString((dir.path() / "qr.png").string());
    framed.save(path);
    QProcess process;
    process.start(zbar, {QStringLiteral("--raw"), QStringLiteral("-q"), path});
    process.waitForFinished(30000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

TEST(ImageRenderTest, QrImageEncodesTheText) {
    orvo_test::TempDir dir;
    // 23 alphanumeric characters take version 3 (29 modules) at level HIGH.
    const QString text = QStringLiteral("HTTPS://EXAMPLE.COM/ABC");
    const QImage image = makeQrImage(text, 4);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(116, 116));
    EXPECT_EQ(image.format(), QImage::Format_RGB888);
    // Finder pattern in the corner: dark from the first pixel, no quiet zone.
    EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(5, 5), QColor(Qt::white));
    const QString decoded = decodeQr(image, dir);
    if (decoded == QStringLiteral("<no zbarimg>")) GTEST_SKIP() << "zbarimg not installed";
    EXPECT_EQ(decoded, text);
    // Outside the alphanumeric set the text goes in as UTF-8 bytes.
    EXPECT_FALSE(makeQrImage(QStringLiteral("远程协助 ID 123"), 3).isNull());
}

// Digits take the compact numeric mode; a text with a NUL inside goes in
// whole, as bytes, rather than cut at the NUL.
TEST(ImageRenderTest, QrImageModeFollowsTheText) {
    const struct {
        const char* name;
        QString text;
        int modules;
    } cases[] = {
        {"20 digits, numeric", QStringLiteral("12345678901234567890"), 25},
        {"10 bytes with a NUL", QStringLiteral("0123") + QChar(0) + QStringLiteral("56789"), 25},
        {"4 digits", QStringLiteral("0123"), 21},
    };
    for (const auto& c : cases) EXPECT_EQ(makeQrImage(c.text, 1).size(), QSize(c.modules, c.modules)) << c.name;
}

TEST(ImageRenderTest, QrImageRefusesWhatItCannotEncode) {
    EXPECT_TRUE(makeQrImage(QString(), 4).isNull());
    EXPECT_TRUE(makeQrImage(QStringLiteral("abc"), 0).isNull());
    // Level HIGH holds at most 1273 bytes: the library's exception must not
    // escape.
    EXPECT_TRUE(makeQrImage(QString(1274, QLatin1Char('z')), 2).isNull());
    EXPECT_FALSE(makeQrImage(QString(1273, QLatin1Char('z')), 1).isNull());
}

TEST(ImageRenderTest, BlurSoftensEdgesAndKeepsTheSize) {
    QPixmap source(40, 40);
    source.fill(Qt::white);
    QPainter(&source).fillRect(0, 0, 20, 40, Qt::black);
    EXPECT_EQ(blurredPixmap(source, 0, false).toImage(), source.toImage());
    for (bool half : {false, true}) {
        const QImage blurred = blurredPixmap(source, 6, half).toImage();
        EXPECT_EQ(blurred.size(), source.size()) << half;
        const int edge = qGray(blurred.pixel(20, 20));
        EXPECT_GT(edge, 20) << half;
        EXPECT_LT(edge, 235) << half;
    }
    EXPECT_TRUE(blurredPixmap(QPixmap(), 5, true).isNull());
    // A picture with no half to blur comes back as it was.
    QPixmap dot(1, 1);
    dot.fill(Qt::red);
    const QPixmap kept = blurredPixmap(dot, 5, true);
    EXPECT_EQ(kept.size(), QSize(1, 1));
    EXPECT_EQ(kept.toImage(), dot.toImage());
}

}  // namespace
}  // namespace ui_kit
