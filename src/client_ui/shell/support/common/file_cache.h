#pragma once

// Small services many windows share: the user data directory and a cache of
// downloaded files in it, named by the MD5 of a key text followed by "_4",
// with a writer on Qt's global thread pool; one network access manager for
// the process; and whether the bound streaming engine is a debug build.
//
// Threading: GUI thread, except the cache writer's own work on the pool.
// A cached file appears under its name only once it is complete: the
// writer writes a temporary file beside it and renames it into place. The
// cache's files take at most kFileCacheBytes together: after each write the
// least recently asked for (cachedFileForKey) are removed.

#include <QByteArray>
#include <QString>
#include <QtGlobal>

class QNetworkAccessManager;

namespace client_ui::common {

// The user's data folder, created on first use; empty when it has none.
// A folder that cannot be created is returned but asked again next time.
QString userDataDirectory();

constexpr qint64 kFileCacheBytes = 128 * 1024 * 1024;

// "<32 hex digits of MD5(key)>_4".
QString cachedFileName(const QString& key);
// Whether the complete cached file of `key` exists; its path in `path`. A
// file found counts as used now.
bool cachedFileForKey(const QString& key, QString* path = nullptr);
void writeFileAsync(const QString& key, const QByteArray& data);

QNetworkAccessManager* sharedNetworkAccessManager();
void releaseSharedNetworkAccessManager();

// Whether the streaming engine's version is exactly "V999.999.999".
bool isStreamerDebugMode();

}  // namespace client_ui::common
