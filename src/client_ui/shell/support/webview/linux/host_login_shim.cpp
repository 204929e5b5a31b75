#include "client_ui/shell/support/webview/linux/host_login_shim.h"

namespace client_ui::webview {

// The hosts name the client's message-center pages, the origin its business
// API (production).
const char* messageCenterLoginShim() {
    return R"JS(
(function () {
  'use strict';
  if (window.top !== window) return;
  const pageHosts = ['msg.orvo.app', 'msg-test.orvo.app'];
  const apiOrigins = ['https://api.orvo-remote.com'];
  const path = location.pathname;
  if (location.protocol !== 'https:' || pageHosts.indexOf(location.hostname) < 0) return;
  if (path !== '/message-center' && path.indexOf('/message-center/') !== 0) return;
  if (window.__zrbMessageCenterLoginCompat !== undefined) return;
  Object.defineProperty(window, '__zrbMessageCenterLoginCompat', {value: true});

  const proto = XMLHttpRequest.prototype;
  const savedOpen = proto.open;
  const savedSend = proto.send;
  const savedAbort = proto.abort;
  const held = new Map();
  let loginReady = false;
  let loginFailed = false;

  function fail(request, type) {
    const entry = held.get(request);
    if (entry === undefined) return;
    held.delete(request);
    clearTimeout(entry.timer);
    savedAbort.call(request);
    request.dispatchEvent(new ProgressEvent(type));
    request.dispatchEvent(new ProgressEvent('loadend'));
  }
  function failAll(type) {
    for (const request of Array.from(held.keys())) fail(request, type);
  }
  function releaseAll() {
    for (const [request, entry] of Array.from(held.entries())) {
      held.delete(request);
      clearTimeout(entry.timer);
      savedSend.call(request, entry.body);
    }
  }

  proto.open = function (method, address) {
    if (held.has(this)) fail(this, 'abort');
    const result = savedOpen.apply(this, arguments);
    this.__zrbMessageCenterRequest = '';
    try {
      const url = new URL(String(address), location.href);
      if (apiOrigins.indexOf(url.origin) >= 0) {
        const verb = String(method).toUpperCase();
        if (verb === 'GET' && url.pathname === '/api/v1/web/message/summary') {
          this.__zrbMessageCenterRequest = 'summary';
        } else if (verb === 'POST' && url.pathname === '/api/v1/web/login/by_ticket') {
          this.__zrbMessageCenterRequest = 'login';
        }
      }
    } catch (e) {
    }
    return result;
  };

  proto.send = function (body) {
    const request = this;
    const kind = request.__zrbMessageCenterRequest;
    if (kind === 'login' && !loginReady) {
      request.addEventListener('loadend', function () {
        let code = -1;
        try {
          const answer = JSON.parse(request.responseText);
          if (answer !== null && typeof answer === 'object' && answer.code !== undefined) code = answer.code;
        } catch (e) {
        }
        if (request.status === 200 && code === 0) {
          loginReady = true;
          loginFailed = false;
          releaseAll();
        } else {
          loginFailed = true;
          failAll('error');
        }
      });
    } else if (kind === 'summary' && !loginReady && !loginFailed) {
      const wait = request.timeout > 0 ? Math.min(request.timeout, 10000) : 10000;
      held.set(request, {body: body, timer: setTimeout(function () { fail(request, 'timeout'); }, wait)});
      return;
    }
    return savedSend.apply(request, arguments);
  };

  proto.abort = function () {
    if (held.has(this)) {
      fail(this, 'abort');
      return;
    }
    return savedAbort.apply(this, arguments);
  };

  window.addEventListener('pagehide', function () { failAll('abort'); });
})();
)JS";
}

}  // namespace client_ui::webview
