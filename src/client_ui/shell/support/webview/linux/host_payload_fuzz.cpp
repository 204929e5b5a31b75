// The values of "configure" and the navigation commands as the host checks
// them: proxy addresses and bypass lists, page origins and navigation
// targets. The input is split at NUL bytes into a proxy URL, a bypass list,
// an origin and a URL.
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <cstdint>
#include <cstdlib>

#include "client_ui/shell/support/webview/linux/host_proxy_address.h"
#include "client_ui/shell/support/webview/webview_url_policy.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QList<QByteArray> parts = QByteArray(reinterpret_cast<const char*>(data), static_cast<int>(size)).split('\0');
    const auto part = [&parts](int index) {
        return index < parts.size() ? QString::fromUtf8(parts[index]) : QString();
    };
    const QString proxy = part(0), bypass = part(1), origin = part(2), url = part(3);

    if (client_ui::webview::isProxyAddress(proxy)) {
        const QUrl parsed(proxy);
        check(parsed.isValid() && !parsed.host().isEmpty() && parsed.port() >= 1);
        check(parsed.scheme() == "http" || parsed.scheme() == "https" || parsed.scheme() == "socks5");
        check(parsed.userInfo().isEmpty() && !parsed.hasQuery() && !parsed.hasFragment());
    }
    // A piece of blanks between separators stays as an empty entry.
    for (const std::string& host : client_ui::webview::proxyBypassList(bypass)) {
        check(host.find(';') == std::string::npos && host.find(',') == std::string::npos);
        check(host.empty() || (host.front() != ' ' && host.back() != ' '));
    }

    if (client_ui::webview::isAllowedOrigin(origin)) {
        check(origin.startsWith(QStringLiteral("https://"), Qt::CaseInsensitive) && !origin.contains(QChar(u'\0')));
        // "https://:@host" has a user-info delimiter but no credentials: it
        // passes, as an empty user name and password do.
        const QUrl parsed(origin);
        check(parsed.userName().isEmpty() && parsed.password().isEmpty());
    }
    if (client_ui::webview::isAllowedUrl(url, QStringList{origin})) {
        if (url != QStringLiteral("about:blank")) {
            check(client_ui::webview::isAllowedOrigin(origin));
            check(QUrl(url).host().compare(QUrl(origin).host(), Qt::CaseInsensitive) == 0);
            check(QUrl(url).scheme() == QStringLiteral("https"));
        }
    }
    return 0;
}
