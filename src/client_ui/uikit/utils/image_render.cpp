/*
 * Turns SVG files, text and pixmaps into images, keeping no state between calls. Both SVG paths
 * load the file anew on each call and check that it parsed before they draw. QR text goes from
 * UTF-8 bytes to segments to a module grid, which is then painted square by square. Blurring
 * converts the pixmap to a premultiplied image, optionally halved first, and converts the result
 * back.
 */
#include "client_ui/uikit/utils/image_render.h"

#include "client_ui/uikit/utils/screen_utils.h"
#include "utils/log/log.h"

#include <QPainter>
#include <QSvgRenderer>
#include <QWidget>

#include <qrcodegen.hpp>

#include <cmath>
#include <stdexcept>
#include <vector>

// Qt's own image blur, exported by QtWidgets (the blur of QGraphicsBlurEffect).
Q_DECL_IMPORT void qt_blurImage(QPainter* painter, QImage& blurImage, qreal radius, bool quality, bool alphaOnly,
                                int transposed = 0);

namespace ui_kit {
namespace {

constexpr const char* kTag = "Client.UIKit";

std::vector<qrcodegen::QrSegment> qrSegments(const QByteArray& utf8) {
    // makeSegments picks the compact numeric and alphanumeric modes but reads
    // a C string; a text with a NUL inside goes in byte mode whole.
    if (utf8.contains('\0'))
        return {qrcodegen::QrSegment::makeBytes(std::vector<std::uint8_t>(utf8.begin(), utf8.end()))};
    return qrcodegen::QrSegment::makeSegments(utf8.constData());
}

}  // namespace

QPixmap renderSvgPixmap(const QString& path, const QSize& size, double dpr) {
    if (path.isEmpty() || size.width() <= 0 || size.height() <= 0 || dpr <= 0) return QPixmap();
    QSvgRenderer renderer(path);
    if (!renderer.isValid()) return QPixmap();
    // Rounds to the nearest pixel instead of cutting off: a side of 15 at ratio 1.5 is 22.5 and
    // becomes 23.
    QPixmap pixmap(int(std::lround(size.width() * dpr)), int(std::lround(size.height() * dpr)));
    pixmap.fill(Qt::transparent);
    {
        // The painter works in plain pixels because the ratio is still 1 here: 20 x 20 at 1.5
        // fills a 30 x 30 rectangle. Setting the ratio first would make the painter scale by it a
        // second time.
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        renderer.render(&painter, QRectF(0, 0, pixmap.width(), pixmap.height()));
    }
    pixmap.setDevicePixelRatio(dpr);
    return pixmap;
}

QPixmap renderSvgPixmapForWidget(const QString& path, const QSize& size, const QWidget* widget) {
    return renderSvgPixmap(path, size, widget ? devicePixelRatioOf(widget, true) : 1.0);
}

bool renderSvgInto(QPainter* painter, const QString& path, const QRectF& rect) {
    // Written as !(x > 0) so that a NaN width or height is refused too; x <= 0 would let it
    // through.
    if (!painter || path.isEmpty() || !(rect.width() > 0) || !(rect.height() > 0)) return false;
    QSvgRenderer renderer(path);
    if (!renderer.isValid()) return false;
    renderer.render(painter, rect);
    return true;
}

QImage makeQrImage(const QString& text, int moduleSize) {
    if (moduleSize < 1 || text.isEmpty()) return QImage();
    const QByteArray utf8 = text.toUtf8();
    try {
        const qrcodegen::QrCode code =
            qrcodegen::QrCode::encodeSegments(qrSegments(utf8), qrcodegen::QrCode::Ecc::HIGH);
        const int modules = code.getSize();
        // 29 modules at moduleSize 4 give a side of 116 pixels. QImage reports a failed allocation
        // by being null, not by throwing, so the catch below would not see it.
        QImage image(modules * moduleSize, modules * moduleSize, QImage::Format_RGB888);
        if (image.isNull()) {
            ORVO_LOG_WARN(kTag) << "qr_image result=failed reason=image_alloc modules=" << modules;
            return QImage();
        }
        // The white fill supplies the light modules, so the loop paints only the dark ones.
        image.fill(Qt::white);
        QPainter painter(&image);
        for (int y = 0; y < modules; ++y) {
            for (int x = 0; x < modules; ++x) {
                if (code.getModule(x, y))
                    painter.fillRect(x * moduleSize, y * moduleSize, moduleSize, moduleSize, Qt::black);
            }
        }
        return image;
    } catch (const std::exception&) {
        // The library throws for a text beyond the largest symbol; nothing of
        // it may reach the event loop.
        ORVO_LOG_WARN(kTag) << "qr_image result=failed reason=encode bytes=" << utf8.size();
        return QImage();
    }
}

QPixmap blurredPixmap(const QPixmap& source, int radius, bool halfResolution) {
    if (radius <= 0 || source.isNull()) return source;
    QPixmap input = source;
    if (halfResolution) {
        // The radius stays the same on the halved image, so the blur reaches about twice as far
        // once scaled back. A side of 1 halves to 0, which gives a null pixmap, and the source is
        // returned unblurred.
        input = source.scaled(source.width() / 2, source.height() / 2, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        if (input.isNull()) return source;
    }
    QImage sourceImage = input.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage blurred(input.size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, and the blur is composed over them, so they are cleared
    // first.
    blurred.fill(Qt::transparent);
    {
        QPainter painter(&blurred);
        qt_blurImage(&painter, sourceImage, radius, true, false);
    }
    QPixmap result = QPixmap::fromImage(blurred);
    if (halfResolution) result = result.scaled(source.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return result;
}

QColor greyLineColor() { return QColor(100, 100, 100); }

}  // namespace ui_kit
