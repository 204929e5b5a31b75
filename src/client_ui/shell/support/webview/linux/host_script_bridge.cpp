// The page's way to the client: a script injected into every top-level page
// gives it the bridge's functions; they hand each message in an event to a
// second script, in a script world of its own, which alone
// reaches the host's message handler and posts the message there with the
// page's token. Accepted messages travel on as "bridge" events. The token
// and the scripts are new for every page.
//
// Why two worlds: WebKit rebuilds whatever is posted to a handler inside the
// host, at a cost of what the value holds (a typed array of 4 MB takes
// gigabytes), before the host sees it. A page reaching the handler could so
// stall the host; in the bridge's world only texts the bridge checked are
// posted, and what a page puts into the event costs its own process.

#include <QUuid>
#include <string_view>

#include "client_ui/shell/support/webview/linux/host_login_shim.h"
#include "client_ui/shell/support/webview/linux/host_page_post.h"
#include "client_ui/shell/support/webview/linux/host_runtime.h"
#include "client_ui/shell/support/webview/linux/webkitgtk_api.h"
#include "client_ui/shell/support/webview/webview_url_policy.h"

namespace client_ui::webview {
namespace {

constexpr int kInjectTopFrame = 1;
constexpr int kInjectAtDocumentStart = 0;
constexpr int kMaxBridgeMessagesPerPage = 1024;

// %1: the page's generation. Runs in the page's world; what it keeps of the
// page's built-ins it takes before any script of the page runs.
constexpr const char* kBridgeScript = R"JS((function () {
  'use strict';
  if (window.top !== window) return;
  const page = '%1';
  const dispatch = EventTarget.prototype.dispatchEvent;
  const BridgeEvent = CustomEvent;
  function post(callback, message) {
    dispatch.call(window, new BridgeEvent('zrbbridgepost', {detail: {callback: callback, message: message}}));
  }
  const callbacks = new Map();
  let counter = 0;
  function send(message, callback) {
    if (typeof message !== 'string' || message.length > 65536) throw new Error('Invalid bridge message');
    let id = '0';
    if (callback !== undefined && callback !== null) {
      if (callbacks.size >= 64 || counter >= Number.MAX_SAFE_INTEGER) throw new Error('Bridge callback limit');
      counter += 1;
      id = String(counter);
      callbacks.set(id, callback);
    }
    post(id, message);
  }
  Object.defineProperty(window, '__zrbBridgeReply', {
    value: function (forPage, id, success, value) {
      if (forPage !== page) return;
      const key = String(id);
      const callback = callbacks.get(key);
      if (callback === undefined) return;
      callbacks.delete(key);
      const handler = success ? callback.onResponse : callback.onError;
      if (typeof handler === 'function') handler.call(callback, value);
    },
    writable: false,
    configurable: false,
  });
  const host = Object.freeze({JSCallCppWithCallbackParameter: function (message, callback) { send(message, callback); }});
  const fbwinsdk = Object.freeze({dispatch: function (message) { send(message); return ''; }});
  const chrome = window.chrome || (window.chrome = {});
  chrome.webview = Object.freeze({hostObjects: Object.freeze({host: host, fbwinsdk: fbwinsdk,
                                                              sync: Object.freeze({host: host, fbwinsdk: fbwinsdk})})});
})();)JS";

// %1: the page's token. Runs in the bridge's world. Events are dispatched at
// once, so each post reaches the handler in the order the page sent it; the
// event's detail reaches this world as a copy, made in the page's process.
constexpr const char* kBridgeWorldScript = R"JS((function () {
  'use strict';
  if (window.top !== window) return;
  const handler = window.webkit.messageHandlers.zrb;
  const post = handler.postMessage.bind(handler);
  const token = '%1';
  window.addEventListener('zrbbridgepost', function (event) {
    const posted = event.detail;
    if (posted === null || typeof posted !== 'object') return;
    const callback = posted.callback;
    const message = posted.message;
    if (typeof callback !== 'string' || callback.length > 20) return;
    if (typeof message !== 'string' || message.length > 65536) return;
    post({token: token, callback: callback, message: message});
  }, true);
})();)JS";

HostRuntime* self(void* data) { return static_cast<HostRuntime*>(data); }

}  // namespace

struct HostBridgeSignals {
    static void scriptMessage(void*, void* result, void* data) { self(data)->onScriptMessage(result); }
};

void HostRuntime::connectBridge() {
    api_.g_signal_connect_data(contentManager_, "script-message-received::zrb",
                               reinterpret_cast<WebKitGtkApi::Callback>(&HostBridgeSignals::scriptMessage), this,
                               nullptr, 0);
}

void HostRuntime::installScripts() {
    token_ = QUuid::createUuid().toString(QUuid::WithoutBraces);
    bridgeCount_ = 0;
    api_.webkit_user_content_manager_remove_all_scripts(contentManager_);
    const QString generation = QString::number(generation_);
    // The bridge's world first, so that its listener is in place before the
    // page can post.
    const std::string worldSource = QString::fromUtf8(kBridgeWorldScript).arg(token_).toStdString();
    void* worldScript = api_.webkit_user_script_new_for_world(worldSource.c_str(), kInjectTopFrame,
                                                              kInjectAtDocumentStart, kBridgeWorld, nullptr, nullptr);
    api_.webkit_user_content_manager_add_script(contentManager_, worldScript);
    api_.webkit_user_script_unref(worldScript);
    const std::string source = QString::fromUtf8(kBridgeScript).arg(generation).toStdString() +
                               messageCenterLoginShim();
    void* script =
        api_.webkit_user_script_new(source.c_str(), kInjectTopFrame, kInjectAtDocumentStart, nullptr, nullptr);
    api_.webkit_user_content_manager_add_script(contentManager_, script);
    api_.webkit_user_script_unref(script);
}

void HostRuntime::onScriptMessage(void* result) {
    if (closing_ || !configured_ || generation_ == 0 || bridgeCount_ >= kMaxBridgeMessagesPerPage) return;
    if (!isAllowedUrl(currentPageUrl(), allowedOrigins_)) return;
    char* json = api_.jsc_value_to_json(api_.webkit_javascript_result_get_js_value(result), 0);
    if (json == nullptr) return;
    const std::string text(json);
    api_.g_free(json);
    const std::optional<HostMessage> bridge = bridgeEventOfPost(text, token_, generation_);
    if (!bridge) return;
    ++bridgeCount_;
    send(*bridge);
}

}  // namespace client_ui::webview
