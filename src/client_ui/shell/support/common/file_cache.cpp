/*
 * Keeps downloaded data as files in the user data directory, each named by a digest of its key, so
 * that a lookup needs no index. Lookups run on the caller's thread, while writes go to the global
 * thread pool and trim the cache after each successful commit. The directory is worked out once
 * and shared by both sides under a lock. Also holds the process-wide network manager and a debug
 * flag that is settled on first use.
 */
#include "client_ui/shell/support/common/file_cache.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QRunnable>
#include <QSaveFile>
#include <QThreadPool>
#include <algorithm>
#include <mutex>

#include "client_core/connection/controller_wrapper.h"
#include "client_core/main/client_core.h"
#include "shared/business/business_state/business_data_paths.h"
#include "utils/log/log_line.h"
#include "utils/system/cache_directory.h"

namespace client_ui::common {
namespace {

std::mutex directoryMutex;
QString knownDirectory;
// Not covered by a mutex, unlike knownDirectory: create, use and release it on one thread.
QNetworkAccessManager* networkManager = nullptr;
std::mutex trimMutex;

// Only the cache's own names: the user data directory holds other files.
bool isCachedFileName(const std::string& name) {
    // An MD5 digest is 16 bytes, so 32 lower-case hex digits, and "_4" makes 34 characters. Keep
    // this in step with cachedFileName, or trimming will pass over the cache's own files.
    constexpr size_t kDigestDigits = 32;
    if (name.size() != kDigestDigits + 2 || name.compare(kDigestDigits, 2, "_4") != 0) return false;
    return std::all_of(name.begin(), name.begin() + kDigestDigits,
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

void trimCache(const QString& directory) {
    // Several pool threads can finish writes together; the lock lets one trim run at a time.
    std::lock_guard lock(trimMutex);
    utils::trimCacheDirectory(directory.toStdString(), kFileCacheBytes, isCachedFileName);
}

class WriteFileRunnable : public QRunnable {
public:
    WriteFileRunnable(QString key, QByteArray data) : key_(std::move(key)), data_(std::move(data)) {}

    // QSaveFile writes a temporary file and renames it over the name only
    // when every byte was written: a reader never finds half a file.
    void run() override {
        // Runs on a pool thread, and every failure just drops the write: the caller is not told,
        // and a later lookup simply misses.
        const QString directory = userDataDirectory();
        if (directory.isEmpty()) return;
        QSaveFile file(directory + QDir::separator() + cachedFileName(key_));
        if (!file.open(QIODevice::WriteOnly)) return;
        if (file.write(data_) != data_.size()) {
            file.cancelWriting();
            return;
        }
        if (file.commit()) trimCache(directory);
    }

private:
    QString key_;
    QByteArray data_;
};

}  // namespace

QString userDataDirectory() {
    std::lock_guard lock(directoryMutex);
    if (!knownDirectory.isEmpty()) return knownDirectory;
    const std::string root = shared::business_state::getBusinessDataPaths().userDataDirectory.string();
    if (root.empty() || root.find('\0') != std::string::npos) return {};
    const QString directory = QString::fromUtf8(root.data(), static_cast<int>(root.size()));
    // Bytes that are not valid UTF-8 decode to replacement characters and do not convert back to
    // the same bytes, so such a path is refused rather than silently changed.
    if (directory.toUtf8() != QByteArray(root.data(), static_cast<int>(root.size()))) return {};
    // Remembered only once the directory exists; after a failed mkpath the path is still returned,
    // and the next call tries again.
    if (QDir().mkpath(directory)) knownDirectory = directory;
    return directory;
}

QString cachedFileName(const QString& key) {
    return QString::fromLatin1(QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Md5).toHex()) +
           QStringLiteral("_4");
}

bool cachedFileForKey(const QString& key, QString* path) {
    const QString file = userDataDirectory() + QDir::separator() + cachedFileName(key);
    // Filled in before the existence test, so a miss also tells the caller the file's path.
    if (path) *path = file;
    if (!QFile::exists(file)) return false;
    utils::markCacheFileUsed(file.toStdString());
    return true;
}

void writeFileAsync(const QString& key, const QByteArray& data) {
    QThreadPool::globalInstance()->start(new WriteFileRunnable(key, data), 0);
}

QNetworkAccessManager* sharedNetworkAccessManager() {
    if (!networkManager) networkManager = new QNetworkAccessManager();
    return networkManager;
}

void releaseSharedNetworkAccessManager() {
    if (!networkManager) return;
    // Deletion waits for the manager's event loop, but the pointer is cleared at once, so a later
    // request creates a new manager.
    networkManager->deleteLater();
    networkManager = nullptr;
}

bool isStreamerDebugMode() {
    static std::once_flag once;
    static bool debug = false;
    // The first call decides for the whole run: if the core or its controller is null then, the
    // answer stays false.
    std::call_once(once, [] {
        client_core::ClientCore* core = client_core::ClientCore::instance();
        if (core && core->streamerController() && core->streamerController()->version() == "V999.999.999") {
            ORVO_LOG_INFO("Client.common") << "streamer is debug mode";
            debug = true;
        }
    });
    return debug;
}

}  // namespace client_ui::common
