#!/usr/bin/env python3
"""A local stand-in of the analytics backend for tests (standard library only).

    analytics_backend.py --workdir DIR --app-key KEY

Makes a self-signed certificate for 127.0.0.1 in DIR (cert.pem, key.pem),
listens on 127.0.0.1 port 0 and writes the port to DIR/port.

Routes (POST):
  /sdk/project_config  needs "X-Auth-Token: KEY"; answers {"code":0,"data":{...}}
                       whose "tessaly_url" is this server's /upload
  /upload              needs the auth user and token of that answer; takes a
                       JSON array of events, gunzipped first when
                       "X-Content-Encoding: gzip"; appends each event as one
                       JSON line to DIR/events.log

Every request is logged to DIR/requests.log (method, path, headers, body
size). DIR/faults.json, read at every request when present, scripts
failures: {"config_status": 500, "config_body": "...", "upload_status": 503}.
"""
import argparse
import gzip
import http.server
import json
import os
import subprocess
import sys
import threading
import time

import tls_listener

UPLOAD_USER = "tally-test-user"
UPLOAD_TOKEN = "tally-test-token"


def make_certificate(workdir):
    cert = os.path.join(workdir, "cert.pem")
    key = os.path.join(workdir, "key.pem")
    subprocess.run(
        ["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
         "-nodes", "-keyout", key, "-out", cert, "-days", "2", "-subj", "/CN=localhost",
         "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1"],
        check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return cert, key


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):
        pass

    def _faults(self):
        try:
            with open(os.path.join(self.server.workdir, "faults.json")) as f:
                return json.load(f)
        except (OSError, ValueError):
            return {}

    def _append(self, name, line):
        with self.server.lock, open(os.path.join(self.server.workdir, name), "a") as f:
            f.write(line + "\n")

    def _send(self, status, body):
        data = body.encode() if isinstance(body, str) else body
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length > 0 else b""
        self._append("requests.log", json.dumps({
            "method": self.command, "path": self.path,
            "headers": [[k, v] for k, v in self.headers.items()], "body_size": len(body)}))
        faults = self._faults()
        if self.path == "/sdk/project_config":
            if "config_status" in faults:
                return self._send(faults["config_status"], faults.get("config_body", "{}"))
            if self.headers.get("X-Auth-Token") != self.server.app_key:
                return self._send(401, '{"code":401}')
            base = "https://127.0.0.1:%d" % self.server.server_address[1]
            return self._send(200, json.dumps({"code": 0, "data": {
                "project_name": "orvo-test", "project_secret": "test-secret",
                "tessaly_auth_token": UPLOAD_TOKEN, "tessaly_auth_user": UPLOAD_USER,
                "tessaly_url": base + "/upload", "session_continue_interval": 1800}}))
        if self.path == "/upload":
            if "upload_status" in faults:
                return self._send(faults["upload_status"], '{"code":-1}')
            if (self.headers.get("X-Auth-User") != UPLOAD_USER
                    or self.headers.get("X-Auth-Token") != UPLOAD_TOKEN):
                return self._send(401, '{"code":401}')
            try:
                if self.headers.get("X-Content-Encoding") == "gzip":
                    body = gzip.decompress(body)
                events = json.loads(body)
                if not isinstance(events, list):
                    raise ValueError("not a list")
            except (OSError, ValueError, EOFError):
                return self._send(400, '{"code":400}')
            for event in events:
                self._append("events.log", json.dumps(event, sort_keys=True))
            return self._send(200, '{"code":0}')
        return self._send(404, '{"code":404}')


class Server(tls_listener.ThreadedTlsServer):
    pass


def exit_with_parent():
    parent = os.getppid()

    def watch():
        while os.getppid() == parent:
            time.sleep(0.5)
        os._exit(0)

    threading.Thread(target=watch, daemon=True).start()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--workdir", required=True)
    parser.add_argument("--app-key", required=True)
    args = parser.parse_args()
    server = Server(("127.0.0.1", 0), Handler)
    server.workdir = args.workdir
    server.app_key = args.app_key
    server.lock = threading.Lock()
    cert, key = make_certificate(args.workdir)
    server.use_tls(cert, key)
    exit_with_parent()
    port_file = os.path.join(args.workdir, "port")
    with open(port_file + ".tmp", "w") as f:
        f.write(str(server.server_address[1]))
    os.rename(port_file + ".tmp", port_file)
    server.serve_forever(poll_interval=0.2)


if __name__ == "__main__":
    sys.exit(main())
