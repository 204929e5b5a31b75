/*
 * Decides whether a custom proxy address is acceptable and splits its bypass text into hosts,
 * keeping no state between calls.
 */
#include "client_ui/shell/support/webview/linux/host_proxy_address.h"

#include <QRegularExpression>
#include <QUrl>

namespace client_ui::webview {

bool isProxyAddress(const QString& text) {
    const QUrl url(text, QUrl::StrictMode);
    // QUrl::port() gives -1 when the address names no port, so the lower bound refuses a missing
    // port as well as port 0.
    if (!url.isValid() || url.host().isEmpty() || url.port() < 1 || !url.userInfo().isEmpty()) return false;
    if (!url.path().isEmpty() || url.hasQuery() || url.hasFragment()) return false;
    const QString scheme = url.scheme();
    return scheme == "http" || scheme == "https" || scheme == "socks5";
}

std::vector<std::string> proxyBypassList(const QString& bypass) {
    std::vector<std::string> hosts;
    for (const QString& piece : bypass.split(QRegularExpression("[;,]"), Qt::SkipEmptyParts))
        hosts.push_back(piece.trimmed().toStdString());
    return hosts;
}

}  // namespace client_ui::webview
