/*
 * Turns a picture address into a QImage, from a file on disk if one decodes and otherwise over the
 * network. load() checks the address first, then the cache, then sends a request whose end
 * onFinished handles by decoding, storing and reporting. The outcome travels by signal, and
 * refusals and cache hits are signalled before load() returns, so receivers must be connected
 * before the call.
 */
#include "client_ui/shell/features/device_data/ui/desktop_image_loader.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QUrl>

#include "utils/log/log_line.h"

namespace client_ui::device_data {
namespace {

constexpr const char* kTag = "Client.Device";
constexpr qint64 kMaxBytes = 16 * 1024 * 1024;

}  // namespace

DesktopImageLoader::DesktopImageLoader(const QString& cacheDir, QObject* parent)
    : QObject(parent), cacheDir_(cacheDir), network_(new QNetworkAccessManager(this)) {}

QString DesktopImageLoader::cachePath(const QString& address) const {
    // The hash gives a file name of fixed length without any character of the address, so
    // separators or queries in it cannot shape the path.
    const QByteArray key = QCryptographicHash::hash(address.toUtf8(), QCryptographicHash::Sha256).toHex();
    return QDir(cacheDir_).filePath(QString::fromLatin1(key) + QStringLiteral(".img"));
}

void DesktopImageLoader::load(const QString& address) {
    if (pending_) pending_->abort();
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty()) {
        ORVO_LOG_WARN(kTag) << "desktop_image result=refused reason=scheme scheme=" << scheme.toStdString();
        Q_EMIT failed(QStringLiteral("scheme"));
        return;
    }
    QFile cached(cachePath(address));
    // A cached file that decodes is used whatever its age, with no request to the server.
    if (cached.open(QIODevice::ReadOnly)) {
        QImage image;
        if (image.loadFromData(cached.readAll())) {
            Q_EMIT loaded(image);
            return;
        }
        cached.close();
        cached.remove();
    }
    QNetworkRequest request(url);
    // Qt ends a stalled transfer with OperationCanceledError, which onFinished reports as
    // "network" while the reply is still pending_.
    request.setTransferTimeout(kTimeoutMs);
    // Redirects from https down to http are not followed.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* reply = network_->get(request);
    pending_ = reply;
    connect(reply, &QNetworkReply::finished, this, [this, reply, address] { onFinished(reply, address); });
}

void DesktopImageLoader::onFinished(QNetworkReply* reply, const QString& address) {
    // The reply is the sender of the signal being handled, so it must not be deleted directly.
    reply->deleteLater();
    if (reply->error() == QNetworkReply::OperationCanceledError && pending_ != reply) return;
    if (reply->error() != QNetworkReply::NoError) {
        ORVO_LOG_WARN(kTag) << "desktop_image result=failed reason=network error=" << static_cast<int>(reply->error());
        Q_EMIT failed(QStringLiteral("network"));
        return;
    }
    // One byte more than the limit is asked for, so that an oversized body can be told from one of
    // exactly 16 MiB, which is still accepted.
    const QByteArray bytes = reply->read(kMaxBytes + 1);
    QImage image;
    if (bytes.size() > kMaxBytes || !image.loadFromData(bytes)) {
        ORVO_LOG_WARN(kTag) << "desktop_image result=failed reason=decode bytes=" << bytes.size();
        Q_EMIT failed(QStringLiteral("decode"));
        return;
    }
    QDir().mkpath(cacheDir_);
    // QSaveFile replaces the target only on commit, so a short write leaves no partial picture
    // behind. A failed store does not matter to the caller: the decoded image is still delivered.
    QSaveFile file(cachePath(address));
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size()) file.commit();
    Q_EMIT loaded(image);
}

}  // namespace client_ui::device_data
