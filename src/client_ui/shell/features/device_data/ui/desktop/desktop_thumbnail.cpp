#include "client_ui/shell/features/device_data/ui/desktop/desktop_thumbnail.h"

#include <QHash>
#include <QPainter>
#include <QUrl>

#include "client_ui/uikit/utils/image_render.h"

namespace client_ui::device_data {
namespace {

QString& imageHost() {
    static QString host = QStringLiteral("img.orvo-remote.com");
    return host;
}

QHash<QString, QPixmap>& pictureCache() {
    static QHash<QString, QPixmap> cache;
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
    if (host.isEmpty() || !address.contains(host + QStringLiteral("/file/"))) return address;
    return address + QStringLiteral("?fop=imageView/1/w/%1/h/%2/q/95").arg(kThumbnailWidth).arg(kThumbnailHeight);
}

bool cachedPicture(const QString& key, QPixmap* out) {
    const auto it = pictureCache().constFind(key);
    if (it == pictureCache().constEnd()) return false;
    if (out) *out = *it;
    return true;
}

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

ThumbnailParts cutThumbnail(const QPixmap& picture, const QWidget* widget) {
    const QPixmap scaled = picture.scaled(kThumbnailWidth, kThumbnailHeight, Qt::KeepAspectRatioByExpanding,
                                          Qt::SmoothTransformation);
    const int x = std::max(0, (scaled.width() - kThumbnailWidth) / 2);
    const int y = std::max(0, (scaled.height() - kThumbnailHeight) / 2);
    ThumbnailParts parts;
    parts.card = scaled.copy(x, y, kThumbnailWidth, kCardHeight);
    parts.strip = scaled.copy(x, y + kCardHeight, kThumbnailWidth, kThumbnailHeight - kCardHeight);
    const QPixmap mask = ui_kit::renderSvgPixmapForWidget(QStringLiteral(":/device/devicelist/desktop_middle_mask.svg"),
                                                          QSize(kThumbnailWidth, 224), widget);
    if (!mask.isNull() && !parts.card.isNull()) {
        QPainter painter(&parts.card);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.drawPixmap(QRect(0, parts.card.height() - 224, kThumbnailWidth, 224), mask);
    }
    return parts;
}

}  // namespace client_ui::device_data
