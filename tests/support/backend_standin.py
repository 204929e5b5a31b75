#!/usr/bin/env python3
"""A stateful stand-in for the business backend: accounts, devices and rooms.

    backend_standin.py --workdir DIR --signing-key KEY [--plugin-key KEY]
                       [--sms-code CODE] [--relay HOST:PORT] [--account PHONE:TOKEN]...
                       [--signed-in-on PHONE:TOKEN]...

Where business_backend.py answers what a test scripts, this one behaves like
the outside backend for the paths a whole session uses, so a run shows what
the programs really send. It shares business_backend.py's transport: the TLS
certificate, the request signatures (HMAC-SHA256 under KEY, 401 otherwise),
the signed replies to nonces, DIR/port, DIR/requests.log, DIR/routes.json
(a scripted answer still wins) and DIR/faults.json.

State, in memory:
  accounts   by phone number; a code request is answered for any number and
             the sign-in takes only CODE (default "246810"), else code 1002;
             --account starts one already signed in with TOKEN;
             --signed-in-on too, and the first registered device whose
             requests carry TOKEN is the account's, as signing in there
             made it
  guests     made by /api/v1/guest/create
  devices    registered by /api/v1/device/linux/init, one per machine guid
             and client id; a guest made for it, or an account signing in
             on it (the request's "X-Param-device-id"), owns it
  sharing    the device's remote-assistance id and code, and whether it
             may be controlled; the id is made at the first ask and kept
             until "/refresh_id" renews it, "/refresh" renews the code only
  (--device registers another machine of an account before the start;
             its owner renames it, removes it and reads its detail rows)
  assistance by the device's remote-assistance id: "control_mode" answers
             the mode the device uploaded last ("by_password" until then)
             and whether it may be controlled; "by_code" takes a code the
             device shows and gives the device's room to any signed-in
             caller, with a new control id (wrong or missing code: 1131).
             The backend learns the codes from the device's signs of them;
             this stand-in does not ask for signs, so the test writes them
             into DIR/assist_codes.json ({"ID": ["CODE", ...]}, read at
             every request)
  partners   ids in DIR/assist_partners.json ({"ID": {"control_mode":
             "by_confirmation"}}, read at every request) answer that mode
             without a registered device. "by_confirmation" (the partner's
             user asked to confirm) is held, logged as
             "assist_confirmation_asked connect_id=ID control_id=...", until
             the test writes DIR/assist_answers/ID: "decline" answers 1135,
             "allow" the device's room as "by_code" does (the id must then
             be a device's); "cancel_remote_assist" for ID (logged as
             "assist_cancelled connect_id=ID") ends a held request, and
             after 60 s it ends with 1135 too
  rooms      made by the device's owner (/api/v1/room/create, the guest form
             and the refetch), one per device, its token kept while the
             stand-in runs: a device that makes its room again (after the
             relay restarted) gets the same token, so a controller that
             fetched it meanwhile finds the room once the device has joined
             it again; /api/v1/room/join/by_device/ID
             gives the device's room token to its owner's account (the
             joining device, "X-Param-device-id", is then listed as the
             device's controller in "participants_info" of its device-list
             records from then on) and
             /api/v1/room/join/refetch gives it again for the same token.
             Every room names the relay (--relay) in its signalling list.
             While the file DIR/rooms_unavailable exists, making a room
             is refused with code 5001 (logged as "room_refused
             device=ID"), as a signalling service that is down answers.
  pushes     the signalling service's push channel (relay_push.py). The
             relay tells the stand-in (a watch, relay_push.py) when a
             controller logs in to a room (it is the device that fetched the
             room's token last: "controller_joined device_id=ID
             controller=ID"), when the device accepts its session and when
             the session stops or the controller leaves. A device is
             controlled only while a session runs: a client that fetched a
             token and logged in ahead of a session (a home window does so
             for its first device) controls nothing. When the session
             starts ("session_started device_id=ID controller=ID") the
             stand-in lists the controller in "participants_info" of the
             device's records and pushes "device_info_changed" with the
             record to the rooms of that device and of its account's other
             devices (their orvo_server hands it to the GUI client), its
             controller with "user_join_type" 2 after a join by remote
             assistance (by code, or by confirmation once allowed), 1 after
             a join by device; logged as "push_sent
             type=device_info_changed device_id=ID to=ID
             result=delivered|no_room|malformed|failed|no_relay". When the
             session stops or its controller leaves, the record is pushed
             again with an empty "participants_info", after the line
             "session_stopped|controller_left device_id=ID controller=ID
             result=cleared" ("result=no_session", and no push, when the
             controller had no session running)
  QR codes  made by /api/v1/qrcode/gen/login, the newest one driven by the
             test through the file DIR/qr_action ("scan", "confirm PHONE",
             "cancel" or "expire", read and removed at the next status
             poll); /api/v1/qrcode/login/status answers when the code's
             status differs from the caller's "login_status" (at most 10 s
             later), and /api/v1/login/by_qrcode signs the confirming
             account in as the SMS sign-in does
  tickets    /api/v1/user/ticket/for/wvlogin gives a signed-in account a
             web sign-in ticket, appended with the account's id to
             DIR/wvlogin_tickets, where a test's web pages check it;
             /api/v1/tool/feedback_3rd/configure gives the feedback page's
             token, logged as "feedback_token issued token=..."
  saved      each caller's saved remote-assistance lists ("recent",
             "favorites"): read, favourites upserted, entries removed and the
             recent list cleared, as /api/v1/device/share/saved/... asks
  offline    DIR/offline lists the ids of devices that went offline, one a
             line, read at each room join, device list and device record:
             joining their rooms is refused with code 2001. Such a device
             drops off between a client's list and its connect: lists and
             records give it the status "OFFLINE" from the second refused
             join of its room on (until the file no longer names it). The
             first is the one a client's device page asks for ahead of a
             connect, so the lists a client reads as it starts still show
             the device as it was and a connect is what finds it gone.
Refusals: a request without a known "Authorization: Bearer" token where one
is needed (code 1120), a wrong SMS code (1002), a device nobody registered or
another account's (1004), a room token that is not the device's room (1005).
Every route the programs call is answered: reports, settings and actions
they send on the way with code 0 and an empty "data", the unread summary with
no unread message. A path it does not know is answered HTTP 404 with code 404,
logged as "unknown_path method=... path=..." on stderr and in DIR/standin.log
and added as "METHOD PATH" to DIR/unknown_routes, which a road's end checks
(road_result in road.sh): a route the programs call and the stand-in lacks
fails the road.
"""
import argparse
import hashlib
import json
import os
import re
import secrets
import sys
import threading
import time
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import business_backend  # noqa: E402
import relay_push  # noqa: E402

WRONG_CODE, UNKNOWN_DEVICE, WRONG_ROOM, NOT_SIGNED_IN, UNKNOWN_PATH = 1002, 1004, 1005, 1120, 404
ASSIST_CODE_WRONG = 1131
ASSIST_DECLINED = 1135
ASSIST_CONFIRM_SECONDS = 60
DEVICE_OFFLINE = 2001
ROOM_SERVICE_DOWN = 5001
JOINED_BY_DEVICE, JOINED_BY_ASSISTANCE = 1, 2  # "user_join_type" of a room's controller
QR_EXPIRED, QR_UNKNOWN = 1190, 1191
# Scan statuses as the status reply numbers them.
QR_WAITING, QR_SCANNED, QR_CANCELED, QR_CONFIRMED = 1, 2, 3, 4
QR_POLL_SECONDS = 10

# Paths of reports, settings and actions the programs send on the way; the
# outside backend takes them and answers nothing the programs read but the
# code ("data" empty).
ACCEPTED = {
    "/api/v1/event/report/batch", "/api/v1/event/report", "/api/v1/device/wallpaper",
    "/api/v1/device/set_support_wol", "/api/v1/device/zo_router_info", "/api/v1/device/router_wol_support",
    "/api/v1/room/notify/user_device/upload_log", "/api/v1/device/wake_on_lan/info",
    "/api/v2/room/share/cancel_remote_assist", "/api/v2/room/share/upload_sign", "/api/v1/guest/room/share/upload/sign",
    "/api/v1/device/share/cancel", "/api/v1/app/list/of/current_device/status", "/api/v1/transport/rpc/response",
    "/api/v1/security/client_lock/send_code", "/api/v1/security/client_lock/reset", "/api/v1/device/update/prepare",
    "/api/v2/room/share/confirmation", "/api/v1/guest/room/share/confirmation", "/api/v1/room/join/share",
    "/api/v1/event/ip/info", "/api/v1/app/global/whitelist", "/api/v1/app/global/whitelist_url",
    "/api/v1/app/list/of/device", "/api/v1/app/pin/of/device", "/api/v1/qrcode/abstract",
    "/api/v1/guest/qrcode/abstract", "/api/v1/user/verify/realname", "/api/v1/release/fetch/update/manual",
}
# The same for paths with ids in them (ID: one path segment).
ACCEPTED_PATTERNS = [re.compile("^" + pattern.replace("ID", "[^/]+") + "$") for pattern in (
    "/api/v1/device/ID/reboot", "/api/v1/device/ID/wake_on_lan/req", "/api/v1/device/ID/preferences/tools",
    "/api/v1/device/ID/screensaver", "/api/v1/device/ID/screensaver/custom", "/api/v1/device/ID/screensaver/detail",
    "/api/v1/app/ID/of/device/ID/pin", "/api/v1/app/ID/of/device/ID/action", "/api/v1/room/clear/by_device/ID",
    "/api/v1/release/trigger/ID/update", "/api/v1/release/fetch/update", "/api/v1/release/fetch/update/ID",
    "/api/v1/room/notify/user/ID", "/api/v1/transport/ID/rpc/request")]
# Sign-ins with another service's token: the stand-in knows no such
# accounts and refuses them as the backend refuses a token it cannot check.
FOREIGN_TOKEN_SIGN_INS = ("/api/v1/login/by_pobo_token", "/api/v1/login/by_zo_token",
                          "/api/v1/login/check_pobo_token", "/api/v1/login/check_zo_token")
SAVED_LISTS = ("recent", "favorites")  # of /api/v1/device/share/saved
UPLOAD_CONTROL_MODE = ("/api/v2/room/share/upload_control_mode", "/api/v1/guest/room/share/upload_control_mode")


def log_line(workdir, line):
    sys.stderr.write(line + "\n")
    sys.stderr.flush()
    with open(os.path.join(workdir, "standin.log"), "a") as log:
        log.write(line + "\n")


def record_unknown_route(workdir, method, path):
    """A request the stand-in has no answer for: a route the programs call
    that it lacks, or a wrong path. Logged, and kept in DIR/unknown_routes,
    which a road checks at its end."""
    log_line(workdir, "unknown_path method=%s path=%s" % (method, path))
    with open(os.path.join(workdir, "unknown_routes"), "a") as routes:
        routes.write("%s %s\n" % (method, path))


class State:
    def __init__(self, sms_code, relay, pusher):
        self.sms_code = sms_code
        self.relay = relay
        self.pusher = pusher
        self.lock = threading.Lock()
        self.accounts = {}  # phone -> account
        self.sessions = {}  # bearer token -> ("user", user_id) or ("guest", guest_id)
        self.devices = {}   # device_id -> device
        self.rooms = {}     # device_id -> room token
        self.joiners = {}  # device_id -> (id, join type) of the device that fetched its room's token last
        self.relay_controllers = {}  # device_id -> that pair once its controller logged in to the relay
        self.controllers = {}  # device_id -> id of the device whose session runs on it
        self.join_types = {}  # device_id -> how that one joined: 1 own device, 2 remote assistance
        self.qr_codes = {}  # jump url -> {"token", "status", "phone", "expired"}
        self.newest_qr = None
        self.binding = set()  # tokens whose first device becomes the account's
        self.saved = {}  # (caller, list name) -> saved remote-assistance entries, newest first
        self.refused_joins = {}  # device_id -> room joins refused in a row because it is offline


def reply(code=0, msg="ok", data=None, status=200):
    envelope = {"code": code, "msg": msg}
    if data is not None:
        envelope["data"] = data
    return status, json.dumps(envelope).encode()


def body_json(body):
    try:
        value = json.loads(body or b"{}")
        return value if isinstance(value, dict) else {}
    except ValueError:
        return {}


def device_record(state, device, current, offline=()):
    status = "OFFLINE" if device["device_id"] in offline else "CONNECTED"
    record = {"device_id": device["device_id"], "alias": device["alias"], "platform": 8, "status": status,
              "controllable": device.get("controllable", True), "controlled_support": True,
              "support_wol": False, "client_id": device["client_id"],
              "is_current": device["device_id"] == current, "participants_info": []}
    controller = state.devices.get(state.controllers.get(device["device_id"], ""))
    if controller is not None:
        # The device that controls it, as the room's member list shows it.
        record["participants_info"] = [{
            "device_id": controller["device_id"], "alias": controller["alias"],
            "client_id": controller["client_id"], "platform": 8,
            "user_join_type": state.join_types.get(device["device_id"], 1),
            "controlled_time": 0, "app_flag": {"control_mode": ""}}]
    return record


def record_joiner(state, device, joiner, join_type):
    """The device that fetched `device`'s room token: it becomes the
    controller once it logs in to the room and its session starts. Another
    machine's id only."""
    if joiner in state.devices and joiner != device["device_id"]:
        state.joiners[device["device_id"]] = (joiner, join_type)


def push_device_changed(state, device):
    """Tells the device and the other devices of its account, each through
    its room, what the device's record now says."""
    record = device_record(state, device, "")
    del record["is_current"]  # a device list's word, not a push's
    text = json.dumps({"type": "device_info_changed", "data": record})
    holder = device["owner"] or device["guest"]
    for other in state.devices.values():
        if other is not device and (holder is None or holder not in (other["owner"], other["guest"])):
            continue
        token = state.rooms.get(other["device_id"])
        if token is not None:
            state.pusher.send(token, "device_info_changed", text,
                              "device_id=%s to=%s" % (device["device_id"], other["device_id"]))


def on_room_event(state, log, event, token):
    """The relay's word on a room: the controller that logs in is the one
    that fetched its token last; it controls the device from the start of
    its session until the session stops or it leaves the room."""
    with state.lock:
        device_id = next((d for d, t in state.rooms.items() if t == token), None)
        if device_id is None:
            return
        if event == "controller_joined":
            joined = state.joiners.get(device_id)
            state.relay_controllers[device_id] = joined
            log("controller_joined device_id=%s controller=%s" % (device_id, joined[0] if joined else None))
        elif event == "session_started":
            joined = state.relay_controllers.get(device_id)
            if joined is None:
                return
            state.controllers[device_id], state.join_types[device_id] = joined
            log("session_started device_id=%s controller=%s" % (device_id, joined[0]))
            push_device_changed(state, state.devices[device_id])
        elif event == "session_stopped":
            joined = state.relay_controllers.get(device_id)
            if joined is not None:
                end_session(state, log, event, device_id, joined[0])
        elif event == "controller_left":
            leaving = state.relay_controllers.pop(device_id, None)
            if leaving is not None:
                end_session(state, log, event, device_id, leaving[0])


def end_session(state, log, event, device_id, controller):
    """The session of `controller` on the device is over, if it ran: the
    device and its account hear the record without it."""
    if state.controllers.get(device_id) != controller:
        log("%s device_id=%s controller=%s result=no_session" % (event, device_id, controller))
        return
    del state.controllers[device_id]
    state.join_types.pop(device_id, None)
    log("%s device_id=%s controller=%s result=cleared" % (event, device_id, controller))
    push_device_changed(state, state.devices[device_id])


class StandinHandler(business_backend.Handler):
    server_version = "orvo-backend-standin"
    # The upload service of business_backend.py, kept as it is.
    UPLOAD_PATHS = ("/api/v1/tool/fp/token", "/fp/upload", "/files/")

    def _log_line(self, line):
        log_line(self.server.workdir, line)

    def _caller(self):
        """The account or guest of the request's bearer token, or None."""
        value = self.headers.get("Authorization", "")
        token = value[len("Bearer "):] if value.startswith("Bearer ") else ""
        return self.server.state.sessions.get(token)

    def _read_lines(self, name):
        try:
            with open(os.path.join(self.server.workdir, name)) as f:
                return {line.strip() for line in f if line.strip()}
        except OSError:
            return set()

    def _offline(self, state):
        """Ids of devices listed as offline: named in the offline file and
        refused their room twice since."""
        return {d for d in self._read_lines("offline") if state.refused_joins.get(d, 0) >= 2}

    def _room_data(self, token):
        return {"token": token, "signaling_list": [self.server.state.relay] if self.server.state.relay else [],
                "ws_connect_timeout_ms": 10000, "streamer_retry_delta_ms": 100, "max_reconnect_delta": 3000}

    def _answer(self, route_path, body):
        if route_path in self._read_json("routes.json") or route_path.startswith(self.UPLOAD_PATHS):
            return super()._answer(route_path, body)
        state = self.server.state
        if route_path == "/api/v1/qrcode/login/status":
            # A long poll: the lock is taken only between the looks.
            return self._qr_status(body_json(body), state)
        if route_path == "/api/v2/room/join/share/by_confirmation":
            # Held until the partner's answer, likewise.
            return self._assist_by_confirmation(body_json(body), state)
        with state.lock:
            return self._stateful(route_path, body_json(body), state)

    def _apply_qr_action(self, state):
        path = os.path.join(self.server.workdir, "qr_action")
        try:
            with open(path) as handle:
                words = handle.read().split()
            os.remove(path)
        except OSError:
            return
        qr = state.qr_codes.get(state.newest_qr)
        if not qr or not words:
            return
        self._log_line("qr_action action=%s" % words[0])
        if words[0] == "scan":
            qr["status"] = QR_SCANNED
        elif words[0] == "confirm" and len(words) > 1:
            qr["status"], qr["phone"] = QR_CONFIRMED, words[1]
        elif words[0] == "cancel":
            qr["status"] = QR_CANCELED
        elif words[0] == "expire":
            qr["expired"] = True

    def _qr_status(self, request, state):
        url, known = request.get("qrcode_jump_url", ""), request.get("login_status", QR_WAITING)
        for _ in range(QR_POLL_SECONDS * 10):
            with state.lock:
                self._apply_qr_action(state)
                qr = state.qr_codes.get(url)
                if not qr or qr["token"] != request.get("token"):
                    return reply(QR_UNKNOWN, "unknown qr code")
                if qr["expired"]:
                    return reply(QR_EXPIRED, "qr code expired")
                if qr["status"] != known:
                    return reply(0, "ok", {"status": qr["status"]})
            time.sleep(0.1)
        with state.lock:
            return reply(0, "ok", {"status": state.qr_codes[url]["status"]})

    def _sign_in(self, phone, state):
        account = state.accounts.setdefault(
            phone, {"user_id": "u-" + hashlib.sha256(phone.encode()).hexdigest()[:12], "nickname": "user " + phone[-4:]})
        token = "ut-" + secrets.token_hex(16)
        state.sessions[token] = ("user", account["user_id"])
        self._bind_device(("user", account["user_id"]), state)
        return reply(0, "ok", {"token": token, "user_id": account["user_id"], "nickname": account["nickname"]})

    def _stateful(self, path, request, state):
        if path == "/api/v1/qrcode/gen/login":
            url = "https://login.orvo.test/qr/" + secrets.token_hex(8)
            token = "qt-" + secrets.token_hex(12)
            state.qr_codes[url] = {"token": token, "status": QR_WAITING, "phone": None, "expired": False}
            state.newest_qr = url
            return reply(0, "ok", {"qrcode_jump_url": url, "token": token})
        if path == "/api/v1/login/by_qrcode":
            qr = state.qr_codes.get(request.get("qrcode_jump_url", ""))
            if not qr or qr["token"] != request.get("token") or qr["status"] != QR_CONFIRMED or qr["expired"]:
                self._log_line("login_refused reason=qr_not_confirmed")
                return reply(QR_UNKNOWN, "qr code not confirmed")
            qr["expired"] = True  # one sign-in per code
            return self._sign_in(qr["phone"], state)
        if path == "/api/v1/security/mobile/code":
            if not request.get("mobile"):
                return reply(1001, "mobile missing")
            return reply(0, "ok", {})
        if path == "/api/v1/login/by_mobile":
            if request.get("code") != state.sms_code or not request.get("mobile"):
                self._log_line("login_refused reason=wrong_code mobile=%s" % request.get("mobile", ""))
                return reply(WRONG_CODE, "wrong verification code")
            return self._sign_in(request["mobile"], state)
        if path == "/api/v1/guest/create":
            guest_id = "g-" + secrets.token_hex(6)
            token = "gt-" + secrets.token_hex(16)
            state.sessions[token] = ("guest", guest_id)
            self._bind_device(("guest", guest_id), state)
            return reply(0, "ok", {"token": token, "guest_id": guest_id})
        if path == "/api/v1/tool/configures_with_version":
            return reply(0, "ok", {})
        if path == "/api/v2/room/share/cancel_remote_assist":
            connect_id = os.path.basename(request.get("connect_id", ""))
            self._log_line("assist_cancelled connect_id=%s" % connect_id)
            if connect_id:
                self._write_answer(connect_id, "cancelled")
            return reply(0, "ok", {})
        if path in ACCEPTED or any(pattern.match(path) for pattern in ACCEPTED_PATTERNS):
            return reply(0, "ok", {})
        if path in FOREIGN_TOKEN_SIGN_INS:
            self._log_line("login_refused reason=foreign_token path=%s" % path)
            return reply(NOT_SIGNED_IN, "token not accepted")

        if path == "/api/v1/device/linux/init":
            return self._register(request, state)
        caller = self._caller()
        if caller is None:
            return reply(NOT_SIGNED_IN, "sign in again")
        bearer = self.headers.get("Authorization", "")[len("Bearer "):]
        if bearer in state.binding and self.headers.get("X-Param-device-id", "") in state.devices:
            state.binding.discard(bearer)
            self._bind_device(caller, state)
        if path == "/api/v1/tool/feedback_3rd/configure":
            # The feedback page's token for the caller.
            token = "fb-" + secrets.token_hex(12)
            self._log_line("feedback_token issued token=%s" % token)
            return reply(0, "ok", {"token": token})
        if path == "/api/v1/user/ticket/for/wvlogin":
            # A one-time ticket with which the account's web pages sign in;
            # the pages' own server finds it in DIR/wvlogin_tickets.
            if caller[0] != "user":
                return reply(NOT_SIGNED_IN, "sign in again")
            ticket = "wt-" + secrets.token_hex(12)
            with open(os.path.join(self.server.workdir, "wvlogin_tickets"), "a") as tickets:
                tickets.write(ticket + " " + caller[1] + "\n")
            self._log_line("wvlogin_ticket issued user=%s" % caller[1])
            return reply(0, "ok", {"ticket": ticket})
        if path == "/api/v1/message/summary":
            return reply(0, "ok", {"no_read_num": 0})
        if path.startswith("/api/v1/device/share/saved/"):
            answer = self._saved_devices(path[len("/api/v1/device/share/saved/"):], request, caller, state)
            if answer is not None:
                return answer
        if path == "/api/v1/user/info":
            if caller[0] != "user":
                return reply(NOT_SIGNED_IN, "sign in again")
            account = next(a for a in state.accounts.values() if a["user_id"] == caller[1])
            return reply(0, "ok", {"user_id": caller[1], "nickname": account["nickname"],
                                   "is_verified_realname": False, "coin_balance": 0})
        if path in ("/api/v1/room/create", "/api/v1/guest/room/create", "/api/v1/room/create/refetch"):
            device = self._own_device(self.headers.get("X-Param-device-id", ""), caller, state)
            if device is None:
                return reply(UNKNOWN_DEVICE, "no such device")
            if os.path.exists(os.path.join(self.server.workdir, "rooms_unavailable")):
                self._log_line("room_refused device=%s" % device["device_id"])
                return reply(ROOM_SERVICE_DOWN, "signalling service unavailable")
            if device["device_id"] not in state.rooms:
                state.rooms[device["device_id"]] = "room-" + secrets.token_hex(12)
            return reply(0, "ok", self._room_data(state.rooms[device["device_id"]]))
        if path.startswith("/api/v1/room/join/by_device/"):
            device_id = urllib.parse.unquote(path[len("/api/v1/room/join/by_device/"):])
            device = self._own_device(device_id, caller, state)
            if device is None or device_id not in state.rooms:
                self._log_line("join_refused reason=unknown_device device=%s" % device_id)
                return reply(UNKNOWN_DEVICE, "no such device")
            if device_id in self._read_lines("offline"):
                state.refused_joins[device_id] = state.refused_joins.get(device_id, 0) + 1
                self._log_line("join_refused reason=offline device=%s" % device_id)
                return reply(DEVICE_OFFLINE, "device offline")
            state.refused_joins.pop(device_id, None)
            record_joiner(state, device, self.headers.get("X-Param-device-id", ""), JOINED_BY_DEVICE)
            return reply(0, "ok", self._room_data(state.rooms[device_id]))
        if path == "/api/v1/room/join/refetch":
            token = request.get("token", "")
            owned = [d for d, t in state.rooms.items() if t == token and self._own_device(d, caller, state)]
            if not owned:
                self._log_line("join_refused reason=wrong_room")
                return reply(WRONG_ROOM, "not your room")
            return reply(0, "ok", self._room_data(token))
        if path in ("/api/v1/guest/share/info", "/api/v1/device/share/info/refresh", "/api/v1/device/share/info",
                    "/api/v1/device/share/info/refresh_id"):
            # The remote-assistance identity of the device: an id and a code.
            device = self._own_device(self.headers.get("X-Param-device-id", ""), caller, state)
            if device is None:
                return reply(UNKNOWN_DEVICE, "no such device")
            # Renewing the share information gives a new code under the same
            # id: only "/refresh_id" renews the id a controller types.
            if "connect_id" not in device or path.endswith("/refresh_id"):
                device["connect_id"] = "%09d" % secrets.randbelow(10 ** 9)
            if "connect_code" not in device or path.endswith(("/refresh", "/refresh_id")):
                device["connect_code"] = secrets.token_hex(3)
            return reply(0, "ok", {"connect_id": device["connect_id"], "connect_code": device["connect_code"]})
        if path in UPLOAD_CONTROL_MODE:
            device = self._own_device(self.headers.get("X-Param-device-id", ""), caller, state)
            if device is None:
                return reply(UNKNOWN_DEVICE, "no such device")
            device["control_mode"] = request.get("control_mode", "")
            device["controllable"] = bool(request.get("allow_control", True))
            return reply(0, "ok", {})
        if path == "/api/v2/room/share/control_mode":
            return self._assist_control_mode(request, state)
        if path == "/api/v2/room/join/share/by_code":
            return self._assist_by_code(request, state)
        if path == "/api/v1/device/controllable":
            device = self._own_device(self.headers.get("X-Param-device-id", ""), caller, state)
            if device is None:
                return reply(UNKNOWN_DEVICE, "no such device")
            device["controllable"] = bool(request.get("controllable", True))
            return reply(0, "ok", {})
        if path in ("/api/v1/device/groups/of/my", "/api/v1/device/list"):
            return self._device_list(path, caller, state)
        if path.startswith("/api/v1/device/"):
            answer = self._device_operation(path, request, caller, state)
            if answer is not None:
                return answer
        if path == "/api/v1/user/logout":
            token = self.headers.get("Authorization", "")[len("Bearer "):]
            state.sessions.pop(token, None)
            return reply(0, "ok", {})
        record_unknown_route(self.server.workdir, self.command, self.path)
        return reply(UNKNOWN_PATH, "unknown path " + path, status=404)

    def _assisted_device(self, connect_id, state):
        """The device whose remote-assistance id is `connect_id`, or None."""
        if not connect_id:
            return None
        return next((d for d in state.devices.values() if d.get("connect_id") == connect_id), None)

    def _write_answer(self, connect_id, answer):
        folder = os.path.join(self.server.workdir, "assist_answers")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, connect_id), "w") as f:
            f.write(answer)

    def _take_answer(self, connect_id):
        path = os.path.join(self.server.workdir, "assist_answers", connect_id)
        try:
            with open(path) as f:
                answer = f.read().strip()
            os.remove(path)
            return answer
        except OSError:
            return ""

    def _assist_by_confirmation(self, request, state):
        connect_id = os.path.basename(request.get("connect_id", ""))
        with state.lock:
            scripted = connect_id in self._read_json("assist_partners.json")
            if not scripted and self._assisted_device(connect_id, state) is None:
                self._log_line("assist_refused reason=unknown_id step=by_confirmation")
                return reply(UNKNOWN_DEVICE, "no such device")
        control_id = request.get("control_id") or "ctl-" + secrets.token_hex(8)
        self._log_line("assist_confirmation_asked connect_id=%s control_id=%s" % (connect_id, control_id))
        answer = ""
        for _ in range(ASSIST_CONFIRM_SECONDS * 10):
            answer = self._take_answer(connect_id)
            if answer:
                break
            time.sleep(0.1)
        self._log_line("assist_confirmation_answered connect_id=%s answer=%s" % (connect_id, answer or "none"))
        with state.lock:
            device = self._assisted_device(connect_id, state)
            if answer != "allow" or device is None or device["device_id"] not in state.rooms:
                return reply(ASSIST_DECLINED, "the partner declined")
            data = self._room_data(state.rooms[device["device_id"]])
            data.update({"control_id": control_id, "share_id": connect_id, "device_name": device["alias"],
                         "publisher_device_id": device["device_id"]})
            record_joiner(state, device, self.headers.get("X-Param-device-id", ""), JOINED_BY_ASSISTANCE)
            return reply(0, "ok", data)

    def _assist_control_mode(self, request, state):
        partner = self._read_json("assist_partners.json").get(request.get("connect_id", ""))
        if isinstance(partner, dict):
            mode = partner.get("control_mode") or "by_password"
            self._log_line("assist_control_mode partner=%s mode=%s" % (request.get("connect_id", ""), mode))
            return reply(0, "ok", {"can_remote_control": True, "control_mode": mode})
        device = self._assisted_device(request.get("connect_id", ""), state)
        if device is None:
            self._log_line("assist_refused reason=unknown_id step=control_mode")
            return reply(UNKNOWN_DEVICE, "no such device")
        mode = device.get("control_mode") or "by_password"
        self._log_line("assist_control_mode device=%s mode=%s" % (device["device_id"], mode))
        return reply(0, "ok", {"can_remote_control": device.get("controllable", True), "control_mode": mode})

    def _assist_by_code(self, request, state):
        device = self._assisted_device(request.get("connect_id", ""), state)
        if device is None:
            self._log_line("assist_refused reason=unknown_id step=by_code")
            return reply(UNKNOWN_DEVICE, "no such device")
        codes = self._read_json("assist_codes.json").get(device["connect_id"], [])
        code = request.get("connect_code", "")
        if not code or code not in codes:
            self._log_line("assist_refused reason=wrong_code device=%s" % device["device_id"])
            return reply(ASSIST_CODE_WRONG, "verification code is wrong")
        if device["device_id"] not in state.rooms:
            self._log_line("assist_refused reason=no_room device=%s" % device["device_id"])
            return reply(UNKNOWN_DEVICE, "device is offline")
        control_id = "ctl-" + secrets.token_hex(8)
        self._log_line("assist_connected device=%s control_id=%s" % (device["device_id"], control_id))
        data = self._room_data(state.rooms[device["device_id"]])
        data.update({"control_id": control_id, "share_id": device["connect_id"], "device_name": device["alias"],
                     "publisher_device_id": device["device_id"]})
        record_joiner(state, device, self.headers.get("X-Param-device-id", ""), JOINED_BY_ASSISTANCE)
        return reply(0, "ok", data)

    def _bind_device(self, caller, state):
        """The device the request names now belongs to `caller`: an account
        signing in on it, or the guest it creates."""
        device = state.devices.get(self.headers.get("X-Param-device-id", ""))
        if device is not None:
            device["guest" if caller[0] == "guest" else "owner"] = caller

    def _register(self, request, state):
        client_id, guid = request.get("client_id", ""), request.get("machine_guid", "")
        if not client_id:
            return reply(1001, "client_id missing")
        device_id = "d-" + hashlib.sha256((guid + "/" + client_id).encode()).hexdigest()[:10]
        device = state.devices.setdefault(device_id, {"device_id": device_id, "client_id": client_id,
                                                      "alias": request.get("name") or "linux-desktop",
                                                      "owner": None, "guest": None})
        return reply(0, "ok", {"device_id": device_id, "alias": device["alias"]})

    @staticmethod
    def _own_device(device_id, caller, state):
        device = state.devices.get(device_id)
        return device if device is not None and caller in (device["owner"], device["guest"]) else None

    def _saved_devices(self, rest, request, caller, state):
        """The caller's saved remote-assistance lists: GET NAME, POST
        favorites (upserts the entries), DELETE recent (clears it) and DELETE
        NAME/ID (removes one entry)."""
        name, _, entry = rest.partition("/")
        if name not in SAVED_LISTS:
            return None
        saved = state.saved.setdefault((caller, name), [])
        if self.command == "GET" and not entry:
            return reply(0, "ok", {"saved": saved})
        if self.command == "DELETE":
            kept = [s for s in saved if entry and urllib.parse.unquote(entry) not in
                    (s["connect_id"], s["publisher_device_id"])]
            saved[:] = kept
            return reply(0, "ok", {})
        if self.command == "POST" and name == "favorites" and not entry:
            for item in request.get("favorites") or []:
                if not isinstance(item, dict) or not item.get("connect_id"):
                    continue
                device = self._assisted_device(item["connect_id"], state)
                saved[:] = [s for s in saved if s["connect_id"] != item["connect_id"]]
                saved.insert(0, {"publisher_device_id": device["device_id"] if device else "",
                                 "connect_id": item["connect_id"], "remark": str(item.get("remark", "")),
                                 "is_favorite": True, "last_connected_at": 0,
                                 "favorited_at": int(item.get("favorited_at") or time.time())})
            return reply(0, "ok", {"saved": saved})
        return None

    def _device_operation(self, path, request, caller, state):
        """Rename (PUT /api/v1/device/ID), the record (GET .../ID), remove
        (POST .../ID/unbind, .../share/ID/unbind for a guest's), the detail
        rows (GET .../ID/detail) and the preferences (GET .../ID/preferences)
        of one of the caller's devices."""
        rest = path[len("/api/v1/device/"):]
        if rest.startswith("share/") and rest.endswith("/unbind"):
            rest = rest[len("share/"):]
        device_id, _, action = rest.partition("/")
        device_id = urllib.parse.unquote(device_id)
        if action not in ("", "unbind", "detail", "preferences") or (action == "" and self.command not in ("PUT", "GET")):
            return None
        device = self._own_device(device_id, caller, state)
        if device is None:
            self._log_line("device_refused reason=unknown_device device=%s action=%s" % (device_id, action or "rename"))
            return reply(UNKNOWN_DEVICE, "no such device")
        if action == "detail":
            return reply(0, "ok", {"details": device.get("details", [["系统", "Debian GNU/Linux 12"],
                                                                      ["设备ID", device_id]])})
        if action == "preferences":
            return reply(0, "ok", {"sequence": device.get("tools", [])})
        if self.command == "GET":
            current = self.headers.get("X-Param-device-id", "")
            record = device_record(state, device, current, self._offline(state))
            return reply(0, "ok", {"my_binded_device": record})
        if action == "unbind":
            device["owner"] = None
            self._log_line("device_removed device=%s" % device_id)
            return reply(0, "ok", {})
        alias = request.get("alias", "")
        if not alias:
            return reply(1001, "alias missing")
        device["alias"] = alias
        self._log_line("device_renamed device=%s alias=%s" % (device_id, alias))
        return reply(0, "ok", {"device_id": device_id, "alias": alias})

    def _device_list(self, path, caller, state):
        current = self.headers.get("X-Param-device-id", "")
        offline = self._offline(state)
        mine = [device_record(state, d, current, offline) for d in state.devices.values() if d["owner"] == caller]
        if path == "/api/v1/device/groups/of/my":
            return reply(0, "ok", {"current_device_id": current, "desktop_devices": mine,
                                   "mobile_devices": [], "tv_devices": []})
        own = [d for d in mine if d["device_id"] == current]
        others = [d for d in mine if d["device_id"] != current]
        data = {"my_binded_devices": others}
        if own:
            data["current_device"] = own[0]
        return reply(0, "ok", data)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--workdir", required=True)
    parser.add_argument("--signing-key", required=True)
    parser.add_argument("--plugin-key", default="")
    parser.add_argument("--sms-code", default="246810")
    parser.add_argument("--relay", default="")
    parser.add_argument("--account", action="append", default=[], metavar="PHONE:TOKEN",
                        help="an account already signed in with TOKEN, as a client that signed in before keeps it")
    parser.add_argument("--signed-in-on", action="append", default=[], metavar="PHONE:TOKEN",
                        help="as --account, and the first registered device using TOKEN is the account's")
    parser.add_argument("--device", action="append", default=[], metavar="PHONE:ID:ALIAS",
                        help="another machine of that account, registered before (it plays the second device)")
    args = parser.parse_args()

    cert, key, reply_key = business_backend.make_keys(args.workdir)
    server = business_backend.Server(("127.0.0.1", 0), StandinHandler)
    server.workdir = args.workdir
    server.keys = [k for k in (args.signing_key, args.plugin_key) if k]
    server.reply_key = reply_key
    server.lock = threading.Lock()
    log = lambda line: log_line(args.workdir, line)  # noqa: E731
    server.state = State(args.sms_code, args.relay, relay_push.RelayPusher(args.relay, log))
    relay_push.RelayWatcher(args.relay, lambda event, token: on_room_event(server.state, log, event, token), log)
    for entry in args.account + args.signed_in_on:
        phone, _, token = entry.partition(":")
        account = server.state.accounts.setdefault(
            phone, {"user_id": "u-" + hashlib.sha256(phone.encode()).hexdigest()[:12],
                    "nickname": "user " + phone[-4:]})
        server.state.sessions[token] = ("user", account["user_id"])
        if entry in args.signed_in_on:
            server.state.binding.add(token)
    for entry in args.device:
        phone, device_id, alias = entry.split(":", 2)
        account = server.state.accounts.setdefault(
            phone, {"user_id": "u-" + hashlib.sha256(phone.encode()).hexdigest()[:12],
                    "nickname": "user " + phone[-4:]})
        server.state.devices[device_id] = {"device_id": device_id, "client_id": "peer-" + device_id, "alias": alias,
                                           "owner": ("user", account["user_id"]), "guest": None}
    server.use_tls(cert, key)

    port_file = os.path.join(args.workdir, "port")
    with open(port_file + ".tmp", "w") as f:
        f.write(str(server.server_address[1]))
    os.rename(port_file + ".tmp", port_file)
    try:
        server.serve_forever(poll_interval=0.2)
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
