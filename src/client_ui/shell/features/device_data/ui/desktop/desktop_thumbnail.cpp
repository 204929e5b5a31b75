/*
 * Builds the request address of a thumbnail and cuts the loaded picture into the card and strip
 * pixmaps that the page paints. Placeholders and thumbnails lie in one cache under one key space,
 * resource paths beside addresses. The cache and the host setting are function-local statics,
 * built on first use and changed without a lock, so calls have to stay on the GUI thread.
 */
#include "client_ui/shell/features/device_data/ui/desktop/desktop_thumbnail.h"

#include <QPainter>
#include <QUrl>
#include <algorithm>

#include "client_ui/uikit/utils/image_render.h"
#include "client_ui/uikit/utils/picture_memory_cache.h"

namespace client_ui::device_data {

ui_kit::PictureLimits thumbnailLimits() {
    ui_kit::PictureLimits limits = ui_kit::pictureLimits(ui_kit::PictureUse::Thumbnail);
    // Replaces only the byte limit; the other limits stay those of the Thumbnail preset.
    limits.maxBytes = kMaxThumbnailBytes;
    return limits;
}
namespace {

QString& imageHost() {
    static QString host = QStringLiteral("img.orvo-remote.com");
    return host;
}

ui_kit::PictureMemoryCache& pictureCache() {
    static ui_kit::PictureMemoryCache cache(kPictureCacheBytes);
    return cache;
}

}  // namespace

QString thumbnailImageHost() { return imageHost(); }
void setThumbnailImageHost(const QString& host) { imageHost() = host; }

bool isFetchableThumbnailAddress(const QString& address) {
    if (!address.startsWith(QLatin1String("https://")) && !address.startsWith(QLatin1String("http://"))) return false;
    const QUrl url(address, QUrl::TolerantMode);
    return url.isValid() && !url.host().isEmpty();
}

QString thumbnailRequestAddress(const QString& address) {
    const QString host = thumbnailImageHost();
    // The empty host is tested first because the pattern would otherwise shrink to "/file/" and
    // match addresses of other hosts.
    if (host.isEmpty() || !address.contains(host + QStringLiteral("/file/"))) return address;
    return address + QStringLiteral("?fop=imageView/1/w/%1/h/%2/q/95").arg(kThumbnailWidth).arg(kThumbnailHeight);
}

bool cachedPicture(const QString& key, QPixmap* out) { return pictureCache().find(key, out); }

void storePicture(const QString& key, const QPixmap& pixmap) { pictureCache().insert(key, pixmap); }

void clearPictureCacheForTesting() { pictureCache().clear(); }

QPixmap placeholderPixmap(const QString& resourcePath) {
    QPixmap pixmap;
    if (cachedPicture(resourcePath, &pixmap)) return pixmap;
    pixmap = QPixmap(resourcePath).scaled(kPictureWidth, kPictureHeight, Qt::IgnoreAspectRatio,
                                          Qt::SmoothTransformation);
    storePicture(resourcePath, pixmap);
    return pixmap;
}

namespace {

// The centred part of a picture of `size` with the thumbnail's proportions.
// It is cut before scaling: scaling the whole picture until it covers the
// thumbnail would make one of extreme proportions (400 x 1, say) hundreds
// of megabytes large, or too large to make at all.
QRect centredCoverWindow(const QSize& size) {
    const qint64 width = size.width();
    const qint64 height = size.height();
    // Compares the proportions by cross products, in 64 bits because a large side times 1200 can
    // exceed an int. For 1920 x 1080 it is 1,121,280 against 1,296,000, so the height is cut: 1920
    // * 584 / 1200 gives 934 rows, starting at row 73.
    if (width * kThumbnailHeight > height * kThumbnailWidth) {
        const auto part = static_cast<int>(std::max<qint64>(1, height * kThumbnailWidth / kThumbnailHeight));
        return QRect(static_cast<int>((width - part) / 2), 0, part, size.height());
    }
    // The lower bound of 1 keeps the window from being empty: a 1 x 400 picture gives 584 / 1200 =
    // 0 rows.
    const auto part = static_cast<int>(std::max<qint64>(1, width * kThumbnailHeight / kThumbnailWidth));
    return QRect(0, static_cast<int>((height - part) / 2), size.width(), part);
}

}  // namespace

ThumbnailParts cutThumbnail(const QPixmap& picture, const QWidget* widget) {
    // The window already has the target proportions up to rounding, so ignoring the aspect ratio
    // distorts next to nothing and gives exactly the 1200 x 584 that the two cuts below count on.
    const QPixmap scaled = picture.copy(centredCoverWindow(picture.size()))
                               .scaled(kThumbnailWidth, kThumbnailHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    ThumbnailParts parts;
    parts.card = scaled.copy(0, 0, kThumbnailWidth, kCardHeight);
    parts.strip = scaled.copy(0, kCardHeight, kThumbnailWidth, kThumbnailHeight - kCardHeight);
    const QPixmap mask = ui_kit::renderSvgPixmapForWidget(QStringLiteral(":/device/devicelist/desktop_middle_mask.svg"),
                                                          QSize(kThumbnailWidth, 224), widget);
    // A null picture gives null parts, and a painter cannot start on a null pixmap.
    if (!mask.isNull() && !parts.card.isNull()) {
        QPainter painter(&parts.card);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        // The mask covers rows 256 to 479 of the card, its lowest 224.
        painter.drawPixmap(QRect(0, parts.card.height() - 224, kThumbnailWidth, 224), mask);
    }
    return parts;
}

}  // namespace client_ui::device_data
