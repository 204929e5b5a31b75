#!/usr/bin/env python3
"""A local stand-in for the business backend (standard library + openssl).

Started by tests/support/business_backend.cpp:

    business_backend.py --workdir DIR --signing-key KEY [--plugin-key KEY]

At start it makes, in DIR, a TLS certificate for 127.0.0.1, localhost and
business.orvo.test (cert.pem, key.pem) and an RSA key pair with which it
signs replies (reply_key.pem, reply_pub.pem). It listens on 127.0.0.1
port 0, writes the port to DIR/port, and appends every request as one JSON
line to DIR/requests.log (method, path, headers, body, "sign_ok").

Every request must carry "X-Param-SIGN": HMAC-SHA256 (hex) under the signing
key (or the plugin key) of method + path + "name=value&..." of its
x-param headers (lower-case names in byte order, last value wins) + body. A
request without a valid signature is answered 401 with code 401.

Answers use the envelope {"code", "msg", "data"}. A request that carries
"X-Param-Nonce" gets it back together with "X-Param-TS" and "X-Param-Sign",
an RSA-SHA1 signature (hex) over the sorted x-param reply headers and the
body. Every reply carries a "kvot-trace-id".

Built-in routes (path without query):
  /api/v1/tool/fp/token/of/log/archive, /api/v1/tool/fp/token
        -> data {"token": "fp-token", "req_url": <base>/fp/upload, "ttl": 60}
  /fp/upload  -> stores the body in DIR/uploads/, answers
        {"fsize", "url", "md5", "mime"}; 401 without "Authorization: fp-token"
  /files/<md5>, /files/<md5>/review_status
              -> the stored upload, and its review state from
        DIR/review.json ({"<md5>": n}, 0 when absent)
  /api/...    -> code 0, msg "ok", data {}
DIR/routes.json (read on every request) maps a path to a scripted answer:
  {"/api/v1/x": {"status": 200, "code": 0, "msg": "ok", "data": {...}}}
  or {"/api/v1/x": {"status": 200, "raw": "text"}} for a body as given
  ("raw_hex": the body's bytes in hex, for one that is no text).
DIR/faults.json (read on every request) injects failures per path:
  {"/api/v1/x": {"kind": "reset"|"close"|"delay"|"status"|"non_json"|
                 "bad_signature"|"code", "count": n (-1 = always),
                 "status": 503, "delay_ms": 500, "code": 1006}}
  ("code" answers HTTP 200 with that business code, the fault's "msg" or
  "injected", and no data.)

Upgrade packages (a download server, not the signed API): GET
/packages/<name> answers the bytes of DIR/packages/<name> without any
signature check, 404 when there is no such file.
"""
import argparse
import hashlib
import hmac
import http.server
import json
import os
import socket
import ssl
import struct
import subprocess
import sys
import threading
import time
import urllib.parse
import uuid

import tls_listener


def run(*args):
    subprocess.run(list(args), check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def make_keys(workdir):
    cert, key = os.path.join(workdir, "cert.pem"), os.path.join(workdir, "key.pem")
    run("openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
        "-keyout", key, "-out", cert, "-days", "2", "-subj", "/CN=business.orvo.test",
        "-addext", "subjectAltName=DNS:business.orvo.test,DNS:localhost,IP:127.0.0.1")
    reply_key = os.path.join(workdir, "reply_key.pem")
    run("openssl", "genrsa", "-out", reply_key, "2048")
    run("openssl", "rsa", "-in", reply_key, "-pubout", "-out", os.path.join(workdir, "reply_pub.pem"))
    return cert, key, reply_key


def signed_header_text(pairs, prefix, skip):
    chosen = {}
    for name, value in pairs:
        lower = name.lower()
        if lower.startswith(prefix) and lower != skip:
            chosen[lower] = value
    return "&".join("%s=%s" % (name, chosen[name]) for name in sorted(chosen, key=lambda n: n.encode()))


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "orvo-business-backend"

    def log_message(self, fmt, *args):
        pass

    def handle_one_request(self):
        try:
            super().handle_one_request()
        except (ConnectionError, ssl.SSLError, OSError):
            self.close_connection = True

    def _read_json(self, name):
        try:
            with open(os.path.join(self.server.workdir, name)) as f:
                return json.load(f)
        except (OSError, ValueError):
            return {}

    def _take_fault(self, path):
        with self.server.lock:
            faults = self._read_json("faults.json")
            fault = faults.get(path)
            if not fault:
                return None
            count = fault.get("count", -1)
            if count == 0:
                return None
            if count > 0:
                fault["count"] = count - 1
                tmp = os.path.join(self.server.workdir, "faults.json.tmp")
                with open(tmp, "w") as f:
                    json.dump(faults, f)
                os.rename(tmp, os.path.join(self.server.workdir, "faults.json"))
            return fault

    def _signature_ok(self, body):
        pairs = list(self.headers.items())
        sent = ""
        for name, value in pairs:
            if name.lower() == "x-param-sign":
                sent = value
        text = (self.command + self.path + signed_header_text(pairs, "x-param", "x-param-sign")).encode() + body
        for key in self.server.keys:
            if hmac.compare_digest(hmac.new(key.encode(), text, hashlib.sha256).hexdigest(), sent):
                return True
        return False

    def _reset(self):
        self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        self.close_connection = True
        try:
            self.connection.close()
        except OSError:
            pass

    def _send(self, status, body, nonce=None, corrupt_signature=False):
        headers = [("Content-Type", "application/json"), ("kvot-trace-id", uuid.uuid4().hex)]
        if nonce is not None:
            headers += [("X-Param-Nonce", nonce), ("X-Param-TS", str(int(time.time())))]
            message = signed_header_text(headers, "x-param-", "x-param-sign").encode() + body
            signature = subprocess.run(["openssl", "dgst", "-sha1", "-sign", self.server.reply_key],
                                       input=message, stdout=subprocess.PIPE, check=True).stdout.hex()
            if corrupt_signature:
                signature = ("0" if signature[0] != "0" else "1") + signature[1:]
            headers.append(("X-Param-Sign", signature))
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def _answer(self, route_path, body):
        base = "https://127.0.0.1:%d" % self.server.server_address[1]
        routes = self._read_json("routes.json")
        if route_path in routes:
            route = routes[route_path]
            if "raw" in route:
                return route.get("status", 200), route["raw"].encode()
            if "raw_hex" in route:
                return route.get("status", 200), bytes.fromhex(route["raw_hex"])
            envelope = {"code": route.get("code", 0), "msg": route.get("msg", "ok")}
            if "data" in route:
                envelope["data"] = route["data"]
            return route.get("status", 200), json.dumps(envelope).encode()
        if route_path in ("/api/v1/tool/fp/token/of/log/archive", "/api/v1/tool/fp/token"):
            data = {"token": "fp-token", "req_url": base + "/fp/upload", "ttl": 60}
            return 200, json.dumps({"code": 0, "msg": "ok", "data": data}).encode()
        if route_path == "/fp/upload":
            if self.headers.get("Authorization") != "fp-token":
                return 401, json.dumps({"code": 401, "msg": "bad token"}).encode()
            uploads = os.path.join(self.server.workdir, "uploads")
            os.makedirs(uploads, exist_ok=True)
            digest = hashlib.md5(body).hexdigest()
            with open(os.path.join(uploads, digest + ".bin"), "wb") as f:
                f.write(body)
            reply = {"fsize": len(body), "url": base + "/files/" + digest, "md5": digest, "mime": "application/zip"}
            return 200, json.dumps(reply).encode()
        # --- File service of uploaded pictures (session privacy screensaver).
        # GET /files/<md5> gives the bytes that /fp/upload stored;
        # GET /files/<md5>/review_status gives {"review_status": n}, n read
        # from DIR/review.json ({"<md5>": n}; 0, passed, when absent).
        if route_path.startswith("/files/"):
            name = route_path[len("/files/"):]
            digest, _, rest = name.partition("/")
            stored = os.path.join(self.server.workdir, "uploads", digest + ".bin")
            if not all(c in "0123456789abcdef" for c in digest) or not os.path.isfile(stored):
                return 404, b"no such file"
            if rest == "review_status":
                state = self._read_json("review.json").get(digest, 0)
                return 200, json.dumps({"review_status": state}).encode()
            if rest:
                return 404, b"no such file"
            with open(stored, "rb") as f:
                return 200, f.read()
        # --- End of the file service.
        if route_path.startswith("/api/"):
            return 200, json.dumps({"code": 0, "msg": "ok", "data": {}}).encode()
        return 404, json.dumps({"code": 404, "msg": "no route"}).encode()

    # ---- Upgrade packages: plain downloads, outside the signed API. ----
    def _serve_package(self):
        name = os.path.basename(urllib.parse.urlsplit(self.path).path)
        path = os.path.join(self.server.workdir, "packages", name)
        if not name or not os.path.isfile(path):
            return self._send(404, b"no package")
        with open(path, "rb") as f:
            self._send(200, f.read())

    def _handle(self):
        if self.command == "GET" and urllib.parse.urlsplit(self.path).path.startswith("/packages/"):
            return self._serve_package()
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length > 0 else b""
        sign_ok = self._signature_ok(body)
        entry = {"method": self.command, "path": self.path, "headers": [[k, v] for k, v in self.headers.items()],
                 "body": body.decode("utf-8", "replace"), "sign_ok": sign_ok}
        route_path = urllib.parse.urlsplit(self.path).path
        # Taken before the request shows in the log: a test that sees the
        # request has also seen which fault it drew.
        fault = self._take_fault(route_path) or {}
        with self.server.lock, open(os.path.join(self.server.workdir, "requests.log"), "a") as log:
            log.write(json.dumps(entry) + "\n")
        nonce = self.headers.get("X-Param-Nonce")
        kind = fault.get("kind")
        if kind == "delay":
            time.sleep(fault.get("delay_ms", 0) / 1000.0)
        if kind == "reset":
            return self._reset()
        if kind == "close":
            self.close_connection = True
            return
        if not sign_ok:
            return self._send(401, json.dumps({"code": 401, "msg": "signature mismatch"}).encode(), nonce)
        if kind == "status":
            return self._send(fault.get("status", 503), b'{"code":-1,"msg":"injected"}', nonce)
        if kind == "code":
            reply = {"code": fault.get("code", -1), "msg": fault.get("msg", "injected")}
            return self._send(200, json.dumps(reply).encode(), nonce)
        if kind == "non_json":
            return self._send(200, b"<html>not json</html>", nonce)
        status, reply = self._answer(route_path, body)
        self._send(status, reply, nonce, corrupt_signature=(kind == "bad_signature"))

    do_GET = do_POST = do_PUT = do_PATCH = do_DELETE = do_HEAD = _handle


class Server(tls_listener.ThreadedTlsServer):
    pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--workdir", required=True)
    parser.add_argument("--signing-key", required=True)
    parser.add_argument("--plugin-key", default="")
    args = parser.parse_args()

    cert, key, reply_key = make_keys(args.workdir)
    server = Server(("127.0.0.1", 0), Handler)
    server.workdir = args.workdir
    server.keys = [k for k in (args.signing_key, args.plugin_key) if k]
    server.reply_key = reply_key
    server.lock = threading.Lock()
    server.use_tls(cert, key)

    port_file = os.path.join(args.workdir, "port")
    with open(port_file + ".tmp", "w") as f:
        f.write(str(server.server_address[1]))
    os.rename(port_file + ".tmp", port_file)
    try:
        server.serve_forever(poll_interval=0.2)
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    sys.exit(main())
