// The host's answers to WebKit's page signals: page loads become the
// "navigation_started", "navigation_finished" and "history" events, loads the
// page starts itself get their own page generation, and everything a browser
// page could otherwise open (other origins, new windows, permissions,
// downloads, context menus) is refused.

#include <QJsonArray>
#include <limits>
#include <string_view>

#include "client_ui/shell/support/webview/linux/host_runtime.h"
#include "client_ui/shell/support/webview/linux/webkitgtk_api.h"
#include "client_ui/shell/support/webview/webview_url_policy.h"
#include "utils/string/string_utils.h"

namespace client_ui::webview {
namespace {

// WebKit's enumerations (the headers are not used).
constexpr int kLoadStarted = 0;
constexpr int kLoadFinished = 3;
constexpr int kPolicyNavigationAction = 0;
constexpr int kPolicyNewWindowAction = 1;
constexpr int kCredentialPersistenceNone = 0;

constexpr std::size_t kMaxPageUrlBytes = 16384;
constexpr int kMaxMimeTypes = 32;
constexpr std::size_t kMaxMimeTypeBytes = 128;

// An address from WebKit, or the empty text when it is too long or not UTF-8.
QString pageText(const char* text, std::size_t maxBytes) {
    if (text == nullptr) return {};
    const std::string_view view(text);
    if (view.size() > maxBytes || !utils::string::isValidUtf8(view)) return {};
    return QString::fromUtf8(view.data(), static_cast<int>(view.size()));
}

HostRuntime* self(void* data) { return static_cast<HostRuntime*>(data); }

}  // namespace

// GObject signal callbacks are plain functions; `data` is the runtime.
struct HostPageSignals {
    static void loadChanged(void*, int loadEvent, void* data) { self(data)->onLoadChanged(loadEvent); }
    static int loadFailed(void*, int, void*, void*, void* data) { return self(data)->onLoadFailed() ? 1 : 0; }
    static void webProcessTerminated(void*, int, void* data) { self(data)->onWebProcessTerminated(); }
    static int decidePolicy(void*, void* decision, int type, void* data) {
        return self(data)->onDecidePolicy(decision, type) ? 1 : 0;
    }
    static int permissionRequest(void*, void* request, void* data) {
        return self(data)->onPermissionRequest(request) ? 1 : 0;
    }
    static int contextMenu(void*, void*, void*, void*, void*) { return 1; }
    static void downloadStarted(void*, void* download, void* data) { self(data)->onDownloadStarted(download); }
    static int runFileChooser(void*, void* request, void* data) {
        return self(data)->onRunFileChooser(request) ? 1 : 0;
    }
    static int authenticate(void*, void* request, void* data) { return self(data)->onAuthenticate(request) ? 1 : 0; }
    static int deleteEvent(void*, void*, void* data) { return self(data)->onDeleteEvent() ? 1 : 0; }
};

void HostRuntime::connectPageSignals() {
    using Callback = WebKitGtkApi::Callback;
    const auto connect = [this](void* object, const char* signal, Callback callback) {
        api_.g_signal_connect_data(object, signal, callback, this, nullptr, 0);
    };
    connect(webView_, "authenticate", reinterpret_cast<Callback>(&HostPageSignals::authenticate));
    connect(context_, "download-started", reinterpret_cast<Callback>(&HostPageSignals::downloadStarted));
    connect(window_, "delete-event", reinterpret_cast<Callback>(&HostPageSignals::deleteEvent));
    connect(webView_, "load-changed", reinterpret_cast<Callback>(&HostPageSignals::loadChanged));
    connect(webView_, "load-failed", reinterpret_cast<Callback>(&HostPageSignals::loadFailed));
    connect(webView_, "web-process-terminated", reinterpret_cast<Callback>(&HostPageSignals::webProcessTerminated));
    connect(webView_, "decide-policy", reinterpret_cast<Callback>(&HostPageSignals::decidePolicy));
    connect(webView_, "permission-request", reinterpret_cast<Callback>(&HostPageSignals::permissionRequest));
    connect(webView_, "run-file-chooser", reinterpret_cast<Callback>(&HostPageSignals::runFileChooser));
    connect(webView_, "context-menu", reinterpret_cast<Callback>(&HostPageSignals::contextMenu));
}

QString HostRuntime::currentPageUrl() const {
    return pageText(api_.webkit_web_view_get_uri(webView_), kMaxPageUrlBytes);
}

void HostRuntime::onLoadChanged(int loadEvent) {
    if (closing_ || !configured_ || (generation_ == 0 && !commandNavigationPending_)) return;
    if (loadEvent == kLoadStarted) {
        if (!commandNavigationPending_) {
            // Started by the page itself (a link, a form, a script, history).
            if (generation_ == std::numeric_limits<std::uint64_t>::max()) return close(true);
            ++generation_;
            cancelPendingChooser();
            installScripts();
        }
        commandNavigationPending_ = false;
        loading_ = true;
        loadFailed_ = false;
        event("navigation_started");
    } else if (loadEvent == kLoadFinished) {
        // A navigation command's page has not started yet: what ends now is
        // the load it replaced, which the client no longer waits for.
        if (commandNavigationPending_) return;
        loading_ = false;
        event("navigation_finished", QJsonObject{{"ok", !loadFailed_}, {"url", currentPageUrl()}});
        event("history", QJsonObject{{"can_go_back", api_.webkit_web_view_can_go_back(webView_) != 0}});
    }
}

bool HostRuntime::onLoadFailed() {
    loadFailed_ = true;
    return false;
}

void HostRuntime::onWebProcessTerminated() { close(true); }

bool HostRuntime::onDecidePolicy(void* decision, int decisionType) {
    if (decisionType == kPolicyNewWindowAction) {
        api_.webkit_policy_decision_ignore(decision);
        return true;
    }
    if (decisionType != kPolicyNavigationAction) return false;
    void* action = api_.webkit_navigation_policy_decision_get_navigation_action(decision);
    void* request = action != nullptr ? api_.webkit_navigation_action_get_request(action) : nullptr;
    const QString url =
        request != nullptr ? pageText(api_.webkit_uri_request_get_uri(request), kMaxPageUrlBytes) : QString();
    if (isAllowedUrl(url, allowedOrigins_)) return false;
    api_.webkit_policy_decision_ignore(decision);
    event("error", QJsonObject{{"code", "origin_rejected"}});
    return true;
}

bool HostRuntime::onPermissionRequest(void* request) {
    api_.webkit_permission_request_deny(request);
    return true;
}

void HostRuntime::onDownloadStarted(void* download) { api_.webkit_download_cancel(download); }

bool HostRuntime::onRunFileChooser(void* request) {
    // While a navigation command's page has not started, the page asking is
    // the one it replaces: its chooser would be reported under the new
    // page's number and keep the new page from opening its own.
    if (closing_ || !configured_ || commandNavigationPending_ || pendingChooser_ != nullptr ||
        chooserSerial_ == std::numeric_limits<std::uint64_t>::max()) {
        api_.webkit_file_chooser_request_cancel(request);
        return true;
    }
    pendingChooser_ = api_.g_object_ref(request);
    ++chooserSerial_;
    QJsonArray mimeTypes;
    const char* const* types = api_.webkit_file_chooser_request_get_mime_types(request);
    for (int i = 0; types != nullptr && types[i] != nullptr && i < kMaxMimeTypes; ++i) {
        const QString type = pageText(types[i], kMaxMimeTypeBytes);
        if (!type.isEmpty()) mimeTypes.append(type);
    }
    event("file_chooser", QJsonObject{{"request", static_cast<double>(chooserSerial_)},
                                      {"multiple", api_.webkit_file_chooser_request_get_select_multiple(request) != 0},
                                      {"mime_types", mimeTypes}});
    return true;
}

bool HostRuntime::onAuthenticate(void* request) {
    if (!proxyUser_.empty() && api_.webkit_authentication_request_is_for_proxy(request) &&
        !api_.webkit_authentication_request_is_retry(request)) {
        void* credential =
            api_.webkit_credential_new(proxyUser_.c_str(), proxyPassword_.c_str(), kCredentialPersistenceNone);
        api_.webkit_authentication_request_authenticate(request, credential);
        api_.webkit_credential_free(credential);
    } else {
        api_.webkit_authentication_request_authenticate(request, nullptr);
    }
    return true;
}

bool HostRuntime::onDeleteEvent() {
    close(false);
    return true;
}

}  // namespace client_ui::webview
