#include "client_ui/shell/features/home/feedback_page_address.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QScreen>
#include <QUrl>
#include <QUrlQuery>

namespace client_ui::home {

FeedbackPageAddress feedbackPageAddress(const QString& baseUrl, const FeedbackPageFields& fields,
                                        const QScreen* screen) {
    QJsonObject extra;
    extra.insert(QStringLiteral("controller_version"), QString::fromStdString(fields.controllerVersion));
    extra.insert(QStringLiteral("controller_device_id"), QString::fromStdString(fields.controllerDeviceId));
    if (!fields.logCollectId.empty()) {
        extra.insert(QStringLiteral("log_collect_id"), QString::fromStdString(fields.logCollectId));
    }
    for (size_t i = 0; i < fields.controlledDeviceIds.size(); ++i) {
        extra.insert(QStringLiteral("controlled_device_id_%1").arg(i + 1),
                     QString::fromStdString(fields.controlledDeviceIds[i]));
    }
    FeedbackPageAddress address;
    address.clientExtraInfo = QString::fromUtf8(QJsonDocument(extra).toJson(QJsonDocument::Compact));
    const QString screenSize = screen
                                   ? QStringLiteral("%1x%2").arg(screen->size().width()).arg(screen->size().height())
                                   : QStringLiteral("0x0");
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("token"), QString::fromStdString(fields.token));
    query.addQueryItem(QStringLiteral("lang"), QStringLiteral("zh-CN"));
    query.addQueryItem(QStringLiteral("systemType"), QStringLiteral("pc"));
    query.addQueryItem(QStringLiteral("systemVersion"), QString::fromStdString(fields.systemVersion));
    query.addQueryItem(QStringLiteral("app_version"), QString::fromStdString(fields.controllerVersion));
    query.addQueryItem(QStringLiteral("screenSize"), screenSize);
    query.addQueryItem(QStringLiteral("clientExtraInfo"), address.clientExtraInfo);
    query.addQueryItem(QStringLiteral("skinName"), QStringLiteral("qz_win"));
    query.addQueryItem(QStringLiteral("nav"), QStringLiteral("1"));
    query.addQueryItem(QStringLiteral("js_env"), QStringLiteral("fb_windows_2"));
    QUrl url(baseUrl, QUrl::TolerantMode);
    // The page decodes its query as a form does, where a bare "+" is a
    // space; a plus of a value (a token, a version) goes encoded.
    url.setQuery(query.query(QUrl::FullyEncoded).replace(QLatin1Char('+'), QLatin1String("%2B")), QUrl::StrictMode);
    address.url = url.toString(QUrl::FullyEncoded);
    return address;
}

}  // namespace client_ui::home
