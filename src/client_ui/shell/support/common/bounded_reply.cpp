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

// Qt holds back downloadProgress for a moment after each report, so the
// last bytes of a body that a caller drains as it comes may first be
// counted by the report the reply sends as it finishes, before its
// finished signal: too late to abort, not too late to mark.
void markWhenPast(QNetworkReply* reply, qint64 bytes, qint64 maxBytes) {
    if (reply->isRunning()) {
        abortWhenPast(reply, bytes, maxBytes);
    } else if (bytes > maxBytes && reply->error() == QNetworkReply::NoError) {
        reply->setProperty(kTooLargeProperty, true);
    }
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
        markWhenPast(reply, std::max(received, total), maxBytes);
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
