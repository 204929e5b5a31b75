#pragma once

// Decoded pictures kept in memory by a key text (an address, a resource
// path), bounded by the bytes of their pixels: an insert that takes the
// cache past its budget drops the least recently used pictures first. Each
// distinct wallpaper of a device page costs up to 23 MB as decoded, so a
// cache that only grew held hundreds of megabytes after a few pages.
//
// Threading: the thread that owns it (QPixmap: the GUI thread).

#include <QCache>
#include <QPixmap>
#include <QString>

namespace ui_kit {

class PictureMemoryCache {
public:
    explicit PictureMemoryCache(qint64 maxBytes);

    // The picture under `key`, which becomes the most recently used.
    bool find(const QString& key, QPixmap* out);
    // A picture larger than the whole budget is not kept.
    void insert(const QString& key, const QPixmap& picture);
    void clear();

    // What the pictures kept take, in bytes (counted in whole KiB).
    qint64 bytes() const;
    qint64 maxBytes() const;

private:
    QCache<QString, QPixmap> cache_;  // costs in KiB
};

}  // namespace ui_kit
