#pragma once

// The desktop thumbnail of a device page: the shared picture cache, the
// request address with its size query for the image service, the check of
// the address and the cut of a loaded picture into the card picture and the
// strip under it (the bottom bar's background).
//
// Only http and https addresses are fetched: an address is outside input
// from the backend, and anything else (a local path, file:, qrc:) is refused
// rather than read from this machine. Downloaded bytes reach the disk cache
// only once they decoded.
//
// Threading: GUI thread only.

#include <QPixmap>
#include <QString>

#include "client_ui/uikit/utils/picture_decoder.h"

class QWidget;

namespace client_ui::device_data {

// The picture is 600 x 240; thumbnails are asked for and cut at twice its
// size plus the bar's doubled height: 1200 x 584.
constexpr int kPictureWidth = 600;
constexpr int kPictureHeight = 240;
constexpr int kThumbnailWidth = 2 * kPictureWidth;
constexpr int kThumbnailHeight = 2 * kPictureHeight + 104;
constexpr int kCardHeight = 2 * kPictureHeight;
// Larger replies are aborted while they arrive, never decoded.
constexpr qint64 kMaxThumbnailBytes = 16 * 1024 * 1024;

// What a downloaded or cached thumbnail may be: a picture of the page's
// kind, of at most kMaxThumbnailBytes.
ui_kit::PictureLimits thumbnailLimits();

// The host name of the image service whose "<host>/file/" addresses take a
// size query. A setting; empty turns the size query off.
QString thumbnailImageHost();
void setThumbnailImageHost(const QString& host);

// Whether the address may be fetched: http or https with a host.
bool isFetchableThumbnailAddress(const QString& address);
// The address to download: with "?fop=imageView/1/w/1200/h/584/q/95" for
// addresses of the image service, else unchanged.
QString thumbnailRequestAddress(const QString& address);

// Process-wide cache of placeholders (by resource path, already scaled to
// the picture) and decoded thumbnails (by address), at most
// kPictureCacheBytes of pixels; the least recently shown go first.
constexpr qint64 kPictureCacheBytes = 64 * 1024 * 1024;
bool cachedPicture(const QString& key, QPixmap* out);
void storePicture(const QString& key, const QPixmap& pixmap);
// For tests: forgets every entry.
void clearPictureCacheForTesting();

// A resource scaled to the picture's size through the cache.
QPixmap placeholderPixmap(const QString& resourcePath);

struct ThumbnailParts {
    QPixmap card;   // 1200 x 480, the middle mask painted over its bottom
    QPixmap strip;  // 1200 x 104
};
// Covers 1200 x 584 keeping the aspect ratio, cuts the centred window and
// splits it. `widget` picks the screen the masks are rendered for.
ThumbnailParts cutThumbnail(const QPixmap& picture, const QWidget* widget);

}  // namespace client_ui::device_data
