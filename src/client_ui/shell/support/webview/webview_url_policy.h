#pragma once

// Which origins a page may be given and where a page may navigate. Both are
// pure and may run on any thread; they answer false for anything doubtful.

#include <QString>
#include <QStringList>

namespace client_ui::webview {

// "https://" with a host, optionally port 443 and a trailing "/", and
// nothing else: no user info, path, query or fragment; no NUL character.
bool isAllowedOrigin(const QString& origin);

// "about:blank", or an https URL (port unset or 443, no user info; any path,
// query and fragment) whose host equals the host of one well-formed entry
// of `allowedOrigins`. Sub-domains of an allowed host do not match.
bool isAllowedUrl(const QString& url, const QStringList& allowedOrigins);

}  // namespace client_ui::webview
