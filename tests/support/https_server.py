#!/usr/bin/env python3
"""A scriptable local HTTPS server for tests (standard library only).

Started by tests/support/https_server.cpp; usable by hand as well:

    https_server.py --workdir DIR [--routes routes.json] [--plain]

It makes a self-signed certificate for 127.0.0.1/localhost in DIR with the
openssl command (cert.pem, key.pem), listens on 127.0.0.1 port 0, and
writes the chosen port to DIR/port once it accepts connections. Every
request is appended as one JSON line to DIR/requests.log (with the client's
port, one per connection, and whether its TLS handshake resumed a session).

Built-in routes (any method):
  /status/<code>        answers with that status and the body "status <code>"
  /echo                 JSON of method, path, headers (as a list) and body
  /gzip?body=<text>     the text gzip-encoded, Content-Encoding: gzip
  /redirect/<n>         302 to /redirect/<n-1>; /redirect/0 answers "done"
  /delay/<ms>           waits, then answers "slept"
  /bytes/<n>            n bytes of "x"
  /gzip-zeros/<n>       n zero bytes, gzip-encoded (a small body that
                        inflates to n bytes), Content-Encoding: gzip
  /deflate-zeros/<n>    the same zlib-wrapped, Content-Encoding: deflate
  /redirect-to?location=<url>
                        302 to the given address, whatever its scheme
  /unsized/<n>          n bytes of "x" without a length, ended by closing
  /endless              "x" without end and without a length, until the
                        client goes away; DIR/endless_sent holds the bytes
                        sent so far, followed by " gone" once it went away
  /announce/<n>         announces a body of n bytes, sends none and holds the
                        connection until the client closes it (30 s at most)
  /headers              duplicate, empty and space-padded header lines
  /reset                closes the connection without an answer (RST)
  /close                closes the connection without an answer (FIN)

A routes file maps exact paths to scripted answers and takes precedence:
  {"/api/login": {"status": 200, "body": "{...}", "headers": [["X-A", "1"]],
                  "delay_ms": 0, "gzip": false, "reset": false}}
("body_base64" in place of "body" answers binary bytes.)
"""
import argparse
import base64
import gzip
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
import zlib

import tls_listener


def make_certificate(workdir):
    cert = os.path.join(workdir, "cert.pem")
    key = os.path.join(workdir, "key.pem")
    if not (os.path.exists(cert) and os.path.exists(key)):
        subprocess.run(
            ["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
             "-nodes", "-keyout", key, "-out", cert, "-days", "2", "-subj", "/CN=localhost",
             "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1"],
            check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return cert, key


def gzip_zeros(count, wbits=31):
    """A gzip member (or with wbits 15 a zlib stream) of `count` zero bytes,
    compressed a chunk at a time."""
    compressor = zlib.compressobj(9, zlib.DEFLATED, wbits)
    chunk = bytes(1 << 20)
    parts = []
    while count > 0:
        piece = chunk if count >= len(chunk) else bytes(count)
        parts.append(compressor.compress(piece))
        count -= len(piece)
    parts.append(compressor.flush())
    return b"".join(parts)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "orvo-test-server"

    def log_message(self, fmt, *args):
        pass

    def _read_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length > 0 else b""

    def _record(self, body):
        entry = {"method": self.command, "path": self.path,
                 "headers": [[k, v] for k, v in self.headers.items()],
                 "body": body.decode("utf-8", "replace"),
                 "client_port": self.client_address[1],
                 "tls_session_reused": getattr(self.connection, "session_reused", None)}
        with self.server.log_lock, open(self.server.log_path, "a") as log:
            log.write(json.dumps(entry) + "\n")
        return entry

    def _send(self, status, body=b"", headers=(), gzip_body=False):
        if gzip_body:
            body = gzip.compress(body)
            headers = list(headers) + [("Content-Encoding", "gzip")]
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def _reset(self):
        # SO_LINGER with a zero time-out turns close() into a TCP reset.
        self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        self.close_connection = True
        try:
            self.connection.close()
        except OSError:
            pass

    def _send_unsized(self, count):
        self.send_response(200)
        self.send_header("Connection", "close")
        self.end_headers()
        self.close_connection = True
        self.wfile.write(b"x" * count)

    def _send_endless(self):
        self.send_response(200)
        self.send_header("Connection", "close")
        self.end_headers()
        self.close_connection = True
        chunk = b"x" * 65536
        sent = 0
        sent_path = os.path.join(self.server.workdir, "endless_sent")

        # Answers of two requests may overlap (a client that went away is
        # noticed only at the next write): each keeps a file of its own
        # to write before the rename, and only a failed write ends one.
        def note(text):
            own = "%s.%d.tmp" % (sent_path, threading.get_ident())
            with open(own, "w") as f:
                f.write(text)
            os.replace(own, sent_path)

        while True:
            try:
                self.wfile.write(chunk)
            except (ConnectionError, ssl.SSLError, OSError):
                break
            sent += len(chunk)
            note(str(sent))
        note("%d gone" % sent)

    def _announce(self, length):
        self.send_response(200)
        self.send_header("Content-Length", str(length))
        self.end_headers()
        self.wfile.flush()
        self.close_connection = True
        self.connection.settimeout(30)
        try:
            self.connection.recv(1)
        except (ConnectionError, ssl.SSLError, OSError):
            pass

    def _handle(self):
        body = self._read_body()
        entry = self._record(body)
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(url.query)
        parts = [p for p in url.path.split("/") if p]
        route = self.server.routes.get(url.path)
        if route is not None:
            time.sleep(route.get("delay_ms", 0) / 1000.0)
            if route.get("reset"):
                return self._reset()
            body_bytes = (base64.b64decode(route["body_base64"]) if "body_base64" in route
                          else route.get("body", "").encode())
            return self._send(route.get("status", 200), body_bytes,
                              [tuple(h) for h in route.get("headers", [])], route.get("gzip", False))
        head = parts[0] if parts else ""
        arg = parts[1] if len(parts) > 1 else ""
        if head == "status":
            return self._send(int(arg), ("status " + arg).encode())
        if head == "echo":
            return self._send(200, json.dumps(entry).encode(), [("Content-Type", "application/json")])
        if head == "gzip":
            return self._send(200, query.get("body", [""])[0].encode(), gzip_body=True)
        if head == "redirect":
            n = int(arg or 0)
            if n <= 0:
                return self._send(200, b"done")
            return self._send(302, b"", [("Location", "/redirect/%d" % (n - 1))])
        if head == "delay":
            time.sleep(int(arg) / 1000.0)
            return self._send(200, b"slept")
        if head == "bytes":
            return self._send(200, b"x" * int(arg))
        if head == "gzip-zeros":
            return self._send(200, gzip_zeros(int(arg)), [("Content-Encoding", "gzip")])
        if head == "deflate-zeros":
            return self._send(200, gzip_zeros(int(arg), 15), [("Content-Encoding", "deflate")])
        if head == "redirect-to":
            return self._send(302, b"", [("Location", query.get("location", [""])[0])])
        if head == "unsized":
            return self._send_unsized(int(arg))
        if head == "endless":
            return self._send_endless()
        if head == "announce":
            return self._announce(int(arg))
        if head == "headers":
            self.send_response(200)
            self.send_header("X-Twice", "one")
            self.send_header("X-Twice", "two")
            # Raw lines: send_header would normalise what the test needs.
            self._headers_buffer.append(b"X-Empty:\r\n")
            self._headers_buffer.append(b"X-Padded:  \tpadded value \r\n")
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if head == "reset":
            return self._reset()
        if head == "close":
            self.close_connection = True
            return
        return self._send(404, b"no route")

    def handle_one_request(self):
        try:
            super().handle_one_request()
        except (ConnectionError, ssl.SSLError, OSError):
            self.close_connection = True

    do_GET = do_POST = do_PUT = do_PATCH = do_DELETE = do_HEAD = do_OPTIONS = _handle


class Server(tls_listener.ThreadedTlsServer):
    pass


def exit_with_parent():
    """Ends the process when the test that started it is gone (killed by a
    time-out or a crash), so no server outlives its test."""
    parent = os.getppid()

    def watch():
        while os.getppid() == parent:
            time.sleep(0.5)
        os._exit(0)

    threading.Thread(target=watch, daemon=True).start()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--workdir", required=True)
    parser.add_argument("--routes")
    parser.add_argument("--plain", action="store_true", help="serve HTTP without TLS")
    args = parser.parse_args()

    server = Server(("127.0.0.1", 0), Handler)
    server.routes = {}
    if args.routes:
        with open(args.routes) as f:
            server.routes = json.load(f)
        # A route whose binary body does not decode fails the start, not a
        # request the test then sees as any network failure.
        for path, route in server.routes.items():
            if isinstance(route, dict) and "body_base64" in route:
                try:
                    base64.b64decode(route["body_base64"], validate=True)
                except ValueError as error:
                    sys.exit(f"https_server: route {path}: body_base64 does not decode: {error}")
    server.workdir = args.workdir
    server.log_path = os.path.join(args.workdir, "requests.log")
    server.log_lock = threading.Lock()
    if not args.plain:
        cert, key = make_certificate(args.workdir)
        server.use_tls(cert, key)

    exit_with_parent()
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
