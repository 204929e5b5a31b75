/*
 * Charges each picture to a QCache by its pixel bytes in KiB, leaving eviction to QCache's
 * least-recently-used order.
 */
#include "client_ui/uikit/utils/picture_memory_cache.h"

#include <algorithm>
#include <limits>

namespace ui_kit {
namespace {

constexpr qint64 kKiB = 1024;

// Rounds up, then clamps, since QCache costs are int.
int kibibytes(qint64 bytes) {
    return static_cast<int>(std::min<qint64>((bytes + kKiB - 1) / kKiB, std::numeric_limits<int>::max()));
}

qint64 pixelBytes(const QPixmap& picture) {
    // Widened first so the product can't overflow int; depth is in bits, so 16x17 at 32 gives 1088
    // bytes.
    return qint64(picture.width()) * picture.height() * std::max(1, picture.depth()) / 8;
}

}  // namespace

PictureMemoryCache::PictureMemoryCache(qint64 maxBytes) : cache_(kibibytes(maxBytes)) {}

bool PictureMemoryCache::find(const QString& key, QPixmap* out) {
    // The cache keeps ownership and a later insert may delete this, hence the copy out.
    const QPixmap* found = cache_.object(key);
    if (!found) return false;
    if (out) *out = *found;
    return true;
}

void PictureMemoryCache::insert(const QString& key, const QPixmap& picture) {
    // QCache deletes a picture it does not take.
    cache_.insert(key, new QPixmap(picture), std::max(1, kibibytes(pixelBytes(picture))));
}

void PictureMemoryCache::clear() { cache_.clear(); }

qint64 PictureMemoryCache::bytes() const { return qint64(cache_.totalCost()) * kKiB; }

qint64 PictureMemoryCache::maxBytes() const { return qint64(cache_.maxCost()) * kKiB; }

}  // namespace ui_kit
