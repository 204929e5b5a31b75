#pragma once

// The checks of a custom network proxy given by "configure". Pure; any
// thread.

#include <QString>
#include <string>
#include <vector>

namespace client_ui::webview {

// "http", "https" or "socks5" with a host and an explicit port, and nothing
// else: no user information, path, query or fragment.
bool isProxyAddress(const QString& url);

// The hosts that bypass the proxy: the text split at every ";" and ",",
// empty pieces dropped, each remaining piece trimmed.
std::vector<std::string> proxyBypassList(const QString& bypass);

}  // namespace client_ui::webview
