#!/usr/bin/env python3
"""A scripted control socket in place of orvo_service's.

    control_socket_standin.py PATH RECORD MODE

Listens on PATH (mode 0666), appends every request line it receives to
RECORD and answers each connection by MODE: "ok" ("OK\\n"), "other"
("NO\\n"), "silent" (reads, never answers, keeps the connection) or "close"
(closes at once without reading).
"""
import os
import socket
import sys
import threading


def serve(connection, record, mode):
    if mode == "close":
        connection.close()
        return
    data = b""
    while not data.endswith(b"\n"):
        chunk = connection.recv(64)
        if not chunk:
            break
        data += chunk
    with open(record, "ab") as f:
        f.write(data if data.endswith(b"\n") else data + b"<eof>\n")
    if mode == "ok":
        connection.sendall(b"OK\n")
    elif mode == "other":
        connection.sendall(b"NO\n")
    elif mode == "silent":
        threading.Event().wait(60)
    connection.close()


def main():
    path, record, mode = sys.argv[1:4]
    if os.path.exists(path):
        os.unlink(path)
    server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    server.bind(path)
    os.chmod(path, 0o666)
    server.listen(16)
    while True:
        connection, _ = server.accept()
        threading.Thread(target=serve, args=(connection, record, mode), daemon=True).start()


if __name__ == "__main__":
    main()
