#include "client_ui/shell/support/common/bounded_reply.h"

#include <algorithm>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QVariant>

namespace client_ui::common {
namespace {

constexpr const char* kTooLargeProperty = "orvoBodyTooLarge";

qint64 announcedLength(const QNetworkReply* reply) {
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    return length.isValid() ? length.toLongLong() : -1;
}

void abortWhenPast(QNetworkReply* reply, qint64 bytes, qint64 maxBytes) {
    if (bytes <= maxBytes || !reply->isRunning()) return;
    reply->setProperty(kTooLargeProperty, true);
    reply->abort();
}

}  // namespace

QNetworkReply* getBounded(QNetworkAccessManager* manager, QNetworkRequest request, qint64 maxBytes) {
    request.setRawHeader("Accept-Encoding", "identity");
    QNetworkReply* reply = manager->get(request);
    limitReplyBody(reply, maxBytes);
    return reply;
}

void limitReplyBody(QNetworkReply* reply, qint64 maxBytes) {
    if (!reply) return;
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply,
                     [reply, maxBytes] { abortWhenPast(reply, announcedLength(reply), maxBytes); });
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply, maxBytes](qint64 received, qint64 total) {
        abortWhenPast(reply, std::max(received, total), maxBytes);
    });
    // Qt holds back downloadProgress for a moment after the headers: a body
    // of no announced length that comes in that moment shows only here.
    QObject::connect(reply, &QNetworkReply::readyRead, reply,
                     [reply, maxBytes] { abortWhenPast(reply, reply->bytesAvailable(), maxBytes); });
    abortWhenPast(reply, std::max(announcedLength(reply), reply->bytesAvailable()), maxBytes);
}

bool bodyTooLarge(const QNetworkReply* reply) { return reply && reply->property(kTooLargeProperty).toBool(); }

void abandonReply(QNetworkReply* reply, QObject* receiver) {
    if (!reply) return;
    QObject::disconnect(reply, nullptr, receiver, nullptr);
    reply->abort();
    reply->deleteLater();
}

}  // namespace client_ui::common
