#!/usr/bin/env python3
"""A tiny HTTP CONNECT proxy for tests (standard library only).

    connect_proxy.py --workdir DIR [--user name:password]

Listens on 127.0.0.1 port 0 and writes the port to DIR/port. Each CONNECT
target is appended as a line to DIR/connects.log. With --user, a CONNECT
without the matching Proxy-Authorization (Basic) is answered 407.
"""
import argparse
import base64
import os
import select
import socket
import socketserver
import sys
import threading
import time


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        client = self.request
        head = b""
        # A client may answer a 407 on the same connection (as HTTP/1.1
        # allows), so requests are read until one is let through.
        while True:
            while b"\r\n\r\n" not in head:
                chunk = client.recv(4096)
                if not chunk:
                    return
                head += chunk
                if len(head) > 65536:
                    return
            header_text, _, rest = head.partition(b"\r\n\r\n")
            lines = header_text.decode("latin-1").split("\r\n")
            method, target, _ = (lines[0].split(" ") + ["", "", ""])[:3]
            headers = {}
            for line in lines[1:]:
                name, _, value = line.partition(":")
                headers[name.strip().lower()] = value.strip()
            if method != "CONNECT":
                client.sendall(b"HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n")
                return
            if self.server.credentials:
                expected = "Basic " + base64.b64encode(self.server.credentials.encode()).decode()
                if headers.get("proxy-authorization") != expected:
                    client.sendall(b"HTTP/1.1 407 Proxy Authentication Required\r\n"
                                   b"Proxy-Authenticate: Basic realm=\"test\"\r\nContent-Length: 0\r\n\r\n")
                    head = rest
                    continue
            break
        with self.server.log_lock, open(self.server.log_path, "a") as log:
            log.write(target + "\n")
        host, _, port = target.rpartition(":")
        try:
            upstream = socket.create_connection((host.strip("[]"), int(port)), timeout=10)
        except (OSError, ValueError):
            client.sendall(b"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n")
            return
        upstream.settimeout(None)
        client.sendall(b"HTTP/1.1 200 Connection Established\r\n\r\n")
        if rest:
            upstream.sendall(rest)
        sockets = [client, upstream]
        try:
            while True:
                readable, _, _ = select.select(sockets, [], [], 30)
                if not readable:
                    return
                for s in readable:
                    data = s.recv(65536)
                    if not data:
                        return
                    (upstream if s is client else client).sendall(data)
        except OSError:
            return
        finally:
            upstream.close()


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 1024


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
    parser.add_argument("--user")
    args = parser.parse_args()
    server = Server(("127.0.0.1", 0), Handler)
    server.credentials = args.user
    server.log_path = os.path.join(args.workdir, "connects.log")
    server.log_lock = threading.Lock()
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
