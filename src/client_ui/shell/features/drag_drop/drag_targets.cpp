/*
 * Checks untrusted drag data before it is used: a raw TARGETS property on one side, the URLs and
 * names of dropped items on the other.
 */
#include "client_ui/shell/features/drag_drop/drag_targets.h"

#include <QDir>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

#include <cstring>

namespace client_ui::drag_drop {

bool targetsOfferFileList(uint8_t format, uint32_t type, uint32_t bytesAfter, const void* value, size_t valueBytes,
                          uint32_t uriListAtom) {
    constexpr uint32_t kAtomType = 4;
    if (format != 32 || type != kAtomType || bytesAfter != 0 || value == nullptr) return false;
    // Twelve bytes are three atoms and pass; ten bytes are refused as a broken atom.
    if (valueBytes == 0 || valueBytes % 4 != 0 || valueBytes / 4 > kMaxTargetAtoms) return false;
    const auto* bytes = static_cast<const unsigned char*>(value);
    for (size_t offset = 0; offset < valueBytes; offset += 4) {
        uint32_t atom = 0;
        // Copied because the buffer has no promised alignment for 32-bit reads.
        std::memcpy(&atom, bytes + offset, sizeof atom);
        if (atom == uriListAtom) return true;
    }
    return false;
}

QStringList localDropPaths(const QMimeData* mime) {
    QStringList paths;
    if (mime == nullptr || !mime->hasUrls()) return paths;
    for (QUrl url : mime->urls()) {
        if (!url.isLocalFile()) continue;
        const QString host = url.host(QUrl::FullyDecoded);
        if (!host.isEmpty() && host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) != 0) continue;
        // With a host left in, toLocalFile() would return a network-style path such as
        // "//localhost/tmp/a" instead of "/tmp/a".
        url.setHost(QString());
        const QString path = url.toLocalFile();
        if (path.isEmpty() || path.contains(QChar(0)) || QDir::isRelativePath(path)) continue;
        paths.append(path);
    }
    return paths;
}

QString droppedItemName(const QString& path) {
    // "/tmp/docs/" becomes "/tmp/docs" and yields "docs". A lone "/" is kept by the size test and
    // yields an empty name.
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/'))) trimmed.chop(1);
    return QFileInfo(trimmed).fileName();
}

}  // namespace client_ui::drag_drop
