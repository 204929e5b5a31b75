#!/usr/bin/env python3
"""The web pages the embedded-page tests open, served over HTTPS.

    pages_server.py --workdir DIR [--address 127.0.0.1] [--port 443] [--tickets FILE]

Makes a test CA and a server certificate for the test host names in DIR
(ca.pem is the bundle the test mounts over the system's), listens on the
given loopback address, writes DIR/port once it accepts connections and appends every
request path to DIR/requests.log. Pages:

  /page.html            a plain blue page
  /bridge.html          asks the client through the bridge and shows the answer
  /upload.html          a file input for images; the title names the chosen file
  /message-center       the message center: renders, sets its navigation, asks
                        for request headers and a ticket
  /feedback             the feedback page (also any page of feedback.orvo.app):
                        asks for the token and the client information,
                        reports them to /feedback-report, then reports that
                        it has loaded
  /message-center/login.html        a page signing in with the ticket of its query
  /api/v1/web/login/by_ticket       the pages' sign-in: "tk-1" or a ticket of
                                    the --tickets file
  /api/v1/web/message/summary       the unread summary, saying whether a
                                    sign-in came first
  /download.bin         an attachment (a download)
  /api/v1/user/ticket/for/wvlogin   a sign-in ticket (the backend's answer)
"""
import argparse
import http.server
import json
import os
import socketserver
import ssl
import subprocess
import sys

HOSTS = ["pages.orvo.test", "msg.orvo.app", "feedback.orvo.app", "api.orvo.test", "api.orvo-remote.com"]

PLAIN = """<!doctype html><html><head><meta charset="utf-8"><title>orvo page</title>
<style>html,body{margin:0;height:100%;background:#2a7de1;color:#fff;font:20px sans-serif}</style></head>
<body><p style="padding:24px">Embedded page</p></body></html>"""

BRIDGE = """<!doctype html><html><head><meta charset="utf-8"><title>bridge</title>
<style>html,body{margin:0;height:100%;background:#f5f6f7}</style></head><body><script>
window.answers = [];
function ask(message) {
  chrome.webview.hostObjects.host.JSCallCppWithCallbackParameter(message, {
    onResponse: function (v) { window.answers.push('ok:' + v); document.title = 'answered'; },
    onError: function (v) { window.answers.push('error:' + v); document.title = 'answered'; }
  });
}
ask(JSON.stringify({functions: 'echo', externdata: {text: 'hello'}}));
</script></body></html>"""

MESSAGE_CENTER = """<!doctype html><html><head><meta charset="utf-8"><title>messages</title>
<style>html,body{margin:0;height:100%;background:#ffffff;font:14px sans-serif;color:#1f2329}
.row{margin:12px 20px;padding:14px;border-radius:6px;background:#eef3fe}</style></head><body>
<div class="row">System notice: your device list was updated.</div>
<div class="row" id="news" style="cursor:pointer">Welcome to the message center. Read the news</div>
<div class="row" id="unread">Unread messages: waiting for sign-in</div>
<div class="row" id="feedback" style="cursor:pointer">Tell us what you think</div>
<script>
window.answers = {};
const host = chrome.webview.hostObjects.host;
const api = 'https://api.orvo-remote.com/api/v1/web/';
function call(name, data, key, then) {
  host.JSCallCppWithCallbackParameter(JSON.stringify({functions: name, externdata: data || {}}), {
    onResponse: function (v) { window.answers[key || name] = 'ok:' + v; if (then) then(v); },
    onError: function (v) { window.answers[key || name] = 'error:' + v; }
  });
}
// The unread summary goes out first; the page's sign-in releases it.
window.summary = 'waiting';
const summary = new XMLHttpRequest();
summary.open('GET', api + 'message/summary');
summary.onload = function () {
  window.summary = 'loaded:' + summary.responseText;
  const data = JSON.parse(summary.responseText);
  document.getElementById('unread').textContent =
      'Unread messages: ' + data.data.no_read_num + (data.signed_in ? ' (signed in)' : ' (signed out)');
};
summary.onerror = function () { window.summary = 'error'; };
summary.ontimeout = function () { window.summary = 'timeout'; };
summary.send();
function signIn(answer) {
  const login = new XMLHttpRequest();
  login.open('POST', api + 'login/by_ticket');
  login.onloadend = function () { window.login = login.status + ':' + login.responseText; };
  login.send(JSON.parse(answer).ticket);
}
document.getElementById('news').onclick = function () {
  call('onHandleUri', {uri: 'zoremote://internal/openbrowser?url=' + encodeURIComponent('https://www.orvo-remote.com/news')});
};
document.getElementById('feedback').onclick = function () {
  call('onHandleUri', {uri: 'zoremote://internal/feedback?path=main'});
};
call('setNavConfig', {right_icon: ['markAllMessagesAsRead']});
call('syncClientStatus', {status: 'online'});
call('getHeaderParams');
call('getTicket', {}, 'getTicket', signIn);
window.ReceivedClientEvent = function (name) { window.lastClientEvent = name; };
call('sendRenderFinishEvent');
</script></body></html>"""

FEEDBACK = """<!doctype html><html><head><meta charset="utf-8"><title>feedback</title>
<style>html,body{margin:0;height:100%;background:#ffffff;font:14px sans-serif;color:#1f2329}
h3{margin:20px}textarea{margin:0 20px;width:660px;height:200px}</style></head><body>
<h3>Tell us what happened</h3><textarea></textarea>
<script>
// What the page received goes back to its server, where a test outside the
// client can read it (requests.log).
function report(name, value) {
  const request = new XMLHttpRequest();
  request.open('GET', '/feedback-report?' + name + '=' + encodeURIComponent(value));
  request.send();
  const line = document.createElement('p');
  line.style.margin = '8px 20px';
  line.textContent = name === 'token' ? 'Signed in for feedback' : 'Client information received';
  document.body.appendChild(line);
}
window.fb = {
  onToken: function (token) { window.fb.token = token; report('token', token); },
  onInfo: function (info) { window.fb.info = info; report('info', JSON.stringify(info)); },
  onUrls: function () { window.fb.urls = arguments.length; }
};
function dispatch(api, params) {
  chrome.webview.hostObjects.fbwinsdk.dispatch(JSON.stringify({domain: 'feedback', api: api, params: JSON.stringify(params)}));
}
dispatch('get_token', {on_success: 'fb.onToken'});
dispatch('get_client_extra_info', {on_success: 'fb.onInfo'});
dispatch('get_token', {on_success: 'fb.constructor'});
dispatch('get_fp_urls', {on_success: 'fb.onUrls'});
dispatch('event_call_back', {event: 'page_load_success'});
</script></body></html>"""


UPLOAD = """<!doctype html><html><head><meta charset="utf-8"><title>upload</title></head><body>
<input type="file" accept="image/png" onchange="document.title = this.files.length ? this.files[0].name : 'none'">
</body></html>"""

LOGIN = """<!doctype html><html><head><meta charset="utf-8"><title>sign-in</title></head><body><script>
const api = 'https://api.orvo-remote.com/api/v1/web/';
const ticket = new URLSearchParams(location.search).get('ticket');
window.summary = 'waiting';
const summary = new XMLHttpRequest();
summary.open('GET', api + 'message/summary');
summary.onload = () => { window.summary = 'loaded:' + summary.responseText; };
summary.onerror = () => { window.summary = 'error'; };
summary.ontimeout = () => { window.summary = 'timeout'; };
summary.send();
setTimeout(() => {
  const login = new XMLHttpRequest();
  login.open('POST', api + 'login/by_ticket');
  login.onloadend = () => { window.login = login.status; };
  login.send(ticket);
}, 300);
</script></body></html>"""

signed_in = {"value": False}
# A file of tickets the backend stand-in gave out (--tickets), one a line.
tickets_file = {"path": None}


def known_ticket(ticket):
    if ticket == "tk-1":
        return True
    if not tickets_file["path"] or not ticket:
        return False
    try:
        with open(tickets_file["path"]) as f:
            return any(line.split()[:1] == [ticket] for line in f)
    except OSError:
        return False


def make_certificates(workdir):
    ca_key, ca = os.path.join(workdir, "ca.key"), os.path.join(workdir, "ca.pem")
    key, csr, cert = (os.path.join(workdir, n) for n in ("server.key", "server.csr", "server.pem"))
    ext = os.path.join(workdir, "san.ext")
    with open(ext, "w") as f:
        f.write("subjectAltName=" + ",".join("DNS:" + h for h in HOSTS) + "\n")
        f.write("basicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\n")
    run = lambda *args: subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    run("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", ca_key, "-out", ca,
        "-days", "2", "-subj", "/CN=orvo test CA", "-addext", "basicConstraints=critical,CA:TRUE",
        "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    run("openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", csr, "-subj", "/CN=pages.orvo.test")
    run("openssl", "x509", "-req", "-in", csr, "-CA", ca, "-CAkey", ca_key, "-CAcreateserial", "-out", cert,
        "-days", "2", "-extfile", ext)
    return cert, key


class Handler(http.server.BaseHTTPRequestHandler):
    workdir = "."

    def log_message(self, *args):
        pass

    def answer(self, status, body, kind="application/json"):
        data = body.encode()
        self.send_response(status)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Access-Control-Allow-Origin", "https://msg.orvo.app")
        self.end_headers()
        self.wfile.write(data)

    def do_POST(self):
        with open(os.path.join(self.workdir, "requests.log"), "a") as log:
            log.write("POST " + self.headers.get("Host", "") + self.path + "\n")
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length).decode(errors="replace")
        if self.path == "/api/v1/web/login/by_ticket":
            ok = known_ticket(body)
            signed_in["value"] = signed_in["value"] or ok
            self.answer(200, json.dumps({"code": 0 if ok else 1101, "msg": "" if ok else "bad ticket"}))
            return
        self.send_error(404)

    def do_GET(self):
        path = self.path.split("?", 1)[0]
        with open(os.path.join(self.workdir, "requests.log"), "a") as log:
            log.write(self.headers.get("Host", "") + self.path + "\n")
        body, kind = None, "text/html; charset=utf-8"
        if path == "/page.html":
            body = PLAIN
        elif path == "/bridge.html":
            body = BRIDGE
        elif path == "/upload.html":
            body = UPLOAD
        elif path == "/message-center/login.html":
            body = LOGIN
        elif path == "/download.bin":
            data = b"orvo download " * 4096
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Disposition", 'attachment; filename="orvo-download.bin"')
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)
            return
        elif path == "/api/v1/web/message/summary":
            with open(os.path.join(self.workdir, "requests.log"), "a") as log:
                log.write("summary signed_in=%s\n" % signed_in["value"])
            self.answer(200, json.dumps({"code": 0, "data": {"no_read_num": 3}, "signed_in": signed_in["value"]}))
            return
        elif path.startswith("/message-center"):
            body = MESSAGE_CENTER
        elif path == "/feedback-report":
            body, kind = "{}", "application/json"
        elif path.startswith("/feedback") or self.headers.get("Host", "").split(":")[0] == "feedback.orvo.app":
            body = FEEDBACK
        elif path == "/api/v1/user/ticket/for/wvlogin":
            body, kind = json.dumps({"code": 0, "msg": "", "data": {"ticket": "tk-1"}}), "application/json"
        if body is None:
            self.send_error(404)
            return
        data = body.encode()
        self.send_response(200)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def handle_error(self, request, client_address):
        # TLS handshakes a client gave up on land here; keep them for reading.
        with open(os.path.join(Handler.workdir, "errors.log"), "a") as log:
            log.write("%s: %s\n" % (client_address, sys.exc_info()[1]))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--workdir", required=True)
    parser.add_argument("--address", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=443)
    parser.add_argument("--tickets", help="tickets the business backend gave out, one a line")
    args = parser.parse_args()
    tickets_file["path"] = args.tickets
    cert, key = make_certificates(args.workdir)
    Handler.workdir = args.workdir
    server = Server((args.address, args.port), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True, do_handshake_on_connect=False)
    with open(os.path.join(args.workdir, "port.tmp"), "w") as f:
        f.write(str(server.server_address[1]))
    os.rename(os.path.join(args.workdir, "port.tmp"), os.path.join(args.workdir, "port"))
    sys.stdout.flush()
    server.serve_forever()


if __name__ == "__main__":
    main()
