#include "client_ui/shell/support/webview/webview_url_policy.h"

#include <QUrl>

namespace client_ui::webview {
namespace {

constexpr int kHttpsPort = 443;

bool hasNul(const QString& text) { return text.contains(QChar(u'\0')); }

// Scheme, host, user info and port of a page address, strictly parsed.
bool isHttpsAuthority(const QUrl& url) {
    if (!url.isValid() || url.scheme() != QLatin1String("https")) return false;
    if (url.host(QUrl::FullyDecoded).isEmpty()) return false;
    if (!url.userName().isEmpty() || !url.password().isEmpty()) return false;
    return url.port() == -1 || url.port() == kHttpsPort;
}

}  // namespace

bool isAllowedOrigin(const QString& origin) {
    if (hasNul(origin)) return false;
    const QUrl url(origin, QUrl::StrictMode);
    if (!isHttpsAuthority(url)) return false;
    const QString path = url.path(QUrl::FullyDecoded);
    if (!path.isEmpty() && path != QLatin1String("/")) return false;
    return !url.hasQuery() && !url.hasFragment();
}

bool isAllowedUrl(const QString& url, const QStringList& allowedOrigins) {
    if (hasNul(url)) return false;
    if (url == QLatin1String("about:blank")) return true;
    const QUrl target(url, QUrl::StrictMode);
    if (!isHttpsAuthority(target)) return false;
    const QString host = target.host(QUrl::FullyDecoded);
    for (const QString& origin : allowedOrigins) {
        if (!isAllowedOrigin(origin)) continue;
        if (QUrl(origin, QUrl::TolerantMode).host(QUrl::FullyDecoded) == host) return true;
    }
    return false;
}

}  // namespace client_ui::webview
