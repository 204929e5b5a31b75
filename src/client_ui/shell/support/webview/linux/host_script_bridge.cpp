// The page's way to the client: a script injected into every top-level page
// posts messages with the page's token; accepted messages travel on as
// "bridge" events. The token and the script are new for every page.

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

// %1: the page's token, %2: its generation.
constexpr const char* kBridgeScript = R"JS((function () {
  'use strict';
  if (window.top !== window) return;
  const post = window.webkit.messageHandlers.zrb.postMessage.bind(window.webkit.messageHandlers.zrb);
  const token = '%1';
  const page = '%2';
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
    post({token: token, callback: id, message: message});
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
    const std::string source =
        QString::fromUtf8(kBridgeScript).arg(token_, QString::number(generation_)).toStdString() +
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
