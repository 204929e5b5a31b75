"""The signalling service's push channel, as the business backend uses it.

A device's room on the engine's relay is where its orvo_server listens; the
backend hands the relay one push for a room token and the relay passes it to
that room's controlled side, whose orvo_server forwards it to the GUI client.

Frames (the relay's wire format): u32 little-endian length of what follows,
one type byte, the payload. A push is type 6 with u32 token length, token and
the push text; the relay answers type 19 with "delivered", "no_room" or
"malformed".

RelayPusher sends pushes one at a time on its own thread, in the order they
were queued, so that a request handler never waits for the relay.

RelayWatcher holds a watch on the relay (type 7, answered type 20 "watching")
and hands on its room events: "controller_joined TOKEN" when a controller
logs in to a room, "controller_left TOKEN" when it leaves again. It comes
back after the relay restarted.
"""
import queue
import socket
import struct
import threading
import time

PUSH, WATCH_ROOMS, PUSH_RESULT, ROOM_EVENT = 6, 7, 19, 20
TIMEOUT_SECONDS = 5
RECONNECT_SECONDS = 0.5


def relay_address(text):
    """(host, port) of a signalling server text ("HOST:PORT", optionally
    after "ws://", "wss://" or "tcp://" and before a "/path"), or None."""
    for scheme in ("ws://", "wss://", "tcp://"):
        if text.startswith(scheme):
            text = text[len(scheme):]
    host, _, port = text.split("/", 1)[0].rpartition(":")
    host = host.strip("[]")
    if not host or not port.isdigit() or not 0 < int(port) < 65536:
        return None
    return host, int(port)


def frame(kind, payload):
    return struct.pack("<IB", len(payload) + 1, kind) + payload


def read_frame(sock):
    """(type, payload) of the next frame, or None when the connection ends."""
    header = _read_exactly(sock, 5)
    if header is None:
        return None
    length, kind = struct.unpack("<IB", header)
    payload = _read_exactly(sock, length - 1) if length > 1 else b""
    return None if payload is None else (kind, payload)


def _read_exactly(sock, count):
    data = b""
    while len(data) < count:
        chunk = sock.recv(count - len(data))
        if not chunk:
            return None
        data += chunk
    return data


def push(address, token, text):
    """Hands one push to the relay: "delivered", "no_room", "malformed", or
    "failed" when the relay cannot be reached or does not answer."""
    token_bytes = token.encode()
    payload = struct.pack("<I", len(token_bytes)) + token_bytes + text.encode()
    try:
        with socket.create_connection(address, timeout=TIMEOUT_SECONDS) as sock:
            sock.sendall(frame(PUSH, payload))
            answer = read_frame(sock)
    except OSError:
        return "failed"
    if answer is None or answer[0] != PUSH_RESULT:
        return "failed"
    return answer[1].decode("utf-8", "replace")


class RelayPusher:
    """Sends queued pushes in order; `log` gets one line per push."""

    def __init__(self, relay, log):
        self._address = relay_address(relay) if relay else None
        self._log = log
        self._queue = queue.Queue()
        threading.Thread(target=self._run, name="relay-push", daemon=True).start()

    def send(self, token, kind, text, about):
        """Queues `text` for the room `token`; `kind` and `about` only name it
        in the log line."""
        self._queue.put((token, kind, text, about))

    def _run(self):
        while True:
            token, kind, text, about = self._queue.get()
            result = push(self._address, token, text) if self._address else "no_relay"
            self._log("push_sent type=%s %s result=%s" % (kind, about, result))


class RelayWatcher:
    """Calls `on_event(event, token)` on its own thread for each room event;
    `log` gets one line per watch begun or lost."""

    def __init__(self, relay, on_event, log):
        self._address = relay_address(relay) if relay else None
        self._on_event = on_event
        self._log = log
        if self._address:
            threading.Thread(target=self._run, name="relay-watch", daemon=True).start()

    def _run(self):
        while True:
            try:
                with socket.create_connection(self._address, timeout=TIMEOUT_SECONDS) as sock:
                    sock.sendall(frame(WATCH_ROOMS, b""))
                    sock.settimeout(None)
                    self._follow(sock)
            except OSError:
                pass
            time.sleep(RECONNECT_SECONDS)

    def _follow(self, sock):
        watching = False
        while True:
            answer = read_frame(sock)
            if answer is None or answer[0] != ROOM_EVENT:
                if watching:
                    self._log("relay_watch result=lost")
                return
            event, _, token = answer[1].decode("utf-8", "replace").partition(" ")
            if event == "watching":
                watching = True
                self._log("relay_watch result=started")
            elif token:
                self._on_event(event, token)
