#!/usr/bin/env python3
"""The backend stand-in against the engine's real relay:

    ORVO_RELAY_PROGRAM=build/bin/zodizazuvov_relay backend_standin_test.py

Two machines of one account register and sign in; the desktop makes its room
and a plain relay client holds it, as its orvo_server would. When the helper
joined the desktop's room and its session starts, the desktop's room hears
the push naming the helper as its controller; when the session stops or the
helper's relay connection leaves the room, both rooms hear the record again
without a controller. A helper that only logged in ahead of a session is
nobody's controller. A join by remote assistance is pushed the same way, as
assisting.

Every route of the programs' path table is answered; a route the stand-in
does not know is refused with 404 and kept in DIR/unknown_routes, which the
roads check at their end.
"""
import hashlib
import hmac
import json
import os
import shutil
import signal
import socket
import ssl
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.error
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import business_backend  # noqa: E402
import relay_push  # noqa: E402

KEY = "StandinTestKey0123456789"
PHONE = "13800001234"
CREATE_ROOM, LOGIN, PEER, ROOM_CREATED, LOGIN_OK, SIGNAL_PUSH = 1, 2, 3, 10, 13, 18
START_SESSION, SESSION_ACCEPT, SESSION_STOP = 1, 2, 4  # first byte of a peer frame


def wait_for(condition, seconds=20):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.05)
    return None


def read_file(path):
    try:
        with open(path) as f:
            return f.read()
    except OSError:
        return ""


class Process:
    def __init__(self, args, log):
        self.log = open(log, "w")
        self.child = subprocess.Popen(args, stdout=self.log, stderr=subprocess.STDOUT)

    def stop(self):
        self.child.send_signal(signal.SIGTERM)
        try:
            self.child.wait(10)
        except subprocess.TimeoutExpired:
            self.child.kill()
            self.child.wait()
        self.log.close()


class Backend:
    """The stand-in, asked as the programs ask it: signed requests over TLS."""

    def __init__(self, workdir, relay):
        self.workdir = workdir
        support = os.path.dirname(os.path.abspath(__file__))
        self.process = Process([sys.executable, os.path.join(support, "backend_standin.py"), "--workdir", workdir,
                                "--signing-key", KEY, "--relay", relay], os.path.join(workdir, "..", "backend.out"))
        port = wait_for(lambda: read_file(os.path.join(workdir, "port")))
        if not port:
            raise RuntimeError("the stand-in did not start")
        self.base = "https://127.0.0.1:" + port
        self.tls = ssl.create_default_context(cafile=os.path.join(workdir, "cert.pem"))

    def request(self, path, body=None, device="", token="", method="POST"):
        data = json.dumps(body or {}).encode()
        headers = {"X-Param-device-id": device, "Content-Type": "application/json"}
        if token:
            headers["Authorization"] = "Bearer " + token
        text = (method + path + business_backend.signed_header_text(headers.items(), "x-param", "x-param-sign"))
        headers["X-Param-SIGN"] = hmac.new(KEY.encode(), text.encode() + data, hashlib.sha256).hexdigest()
        call = urllib.request.Request(self.base + path, data=data, headers=headers, method=method)
        try:
            with urllib.request.urlopen(call, context=self.tls, timeout=20) as answer:
                return json.loads(answer.read())
        except urllib.error.HTTPError as refused:
            return json.loads(refused.read())

    def register(self, guid):
        answer = self.request("/api/v1/device/linux/init", {"client_id": "client-" + guid, "machine_guid": guid,
                                                            "name": guid})
        return answer["data"]["device_id"]

    def sign_in(self, device):
        answer = self.request("/api/v1/login/by_mobile", {"mobile": PHONE, "code": "246810"}, device=device)
        return answer["data"]["token"]

    def room(self, device, token):
        return self.request("/api/v1/room/create", device=device, token=token)["data"]["token"]

    def log_lines(self, prefix):
        return [line for line in read_file(os.path.join(self.workdir, "standin.log")).splitlines()
                if line.startswith(prefix)]


class RoomHolder:
    """A controlled side of one room on the relay that collects its pushes."""

    def __init__(self, address, token):
        self.sock = socket.create_connection(address, timeout=20)
        self.sock.sendall(relay_push.frame(CREATE_ROOM, token.encode()))
        assert relay_push.read_frame(self.sock)[0] == ROOM_CREATED

    def next_push(self):
        while True:
            frame = relay_push.read_frame(self.sock)
            if frame is None:
                return None
            if frame[0] == SIGNAL_PUSH:
                return json.loads(frame[1])

    def accept_session(self):
        """Accepts the session its controller asks for, as orvo_server does."""
        self.sock.sendall(relay_push.frame(PEER, bytes([SESSION_ACCEPT]) + b"accepted"))

    def close(self):
        self.sock.close()


class RoomController:
    """The controller's side of a session on the relay, as its engine logs in."""

    def __init__(self, address, token):
        self.sock = socket.create_connection(address, timeout=20)
        self.sock.sendall(relay_push.frame(LOGIN, token.encode()))
        assert relay_push.read_frame(self.sock)[0] == LOGIN_OK

    def start_session(self):
        self.sock.sendall(relay_push.frame(PEER, bytes([START_SESSION]) + struct.pack("<I", 0)))

    def stop_session(self):
        self.sock.sendall(relay_push.frame(PEER, bytes([SESSION_STOP]) + struct.pack("<i", 0)))

    def leave(self):
        self.sock.close()


def controllers(pushed):
    return [p["device_id"] for p in pushed["data"]["participants_info"]]


class PushChannelTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="orvo-standin-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        relay_port_file = os.path.join(self.dir, "relay.port")
        self.relay = Process([os.environ["ORVO_RELAY_PROGRAM"], "--listen", "127.0.0.1:0", "--port-file",
                              relay_port_file], os.path.join(self.dir, "relay.out"))
        self.addCleanup(self.relay.stop)
        port = wait_for(lambda: read_file(relay_port_file).strip())
        self.assertTrue(port, "the relay did not start")
        self.address = ("127.0.0.1", int(port))
        os.mkdir(os.path.join(self.dir, "backend"))
        self.backend = Backend(os.path.join(self.dir, "backend"), "127.0.0.1:" + port)
        self.addCleanup(self.backend.process.stop)
        self.desk = self.backend.register("desk")
        self.helper = self.backend.register("helper")
        self.desk_token = self.backend.sign_in(self.desk)
        self.helper_token = self.backend.sign_in(self.helper)

    def join_desk(self, device=None, token=None):
        answer = self.backend.request("/api/v1/room/join/by_device/" + self.desk, device=device or self.helper,
                                      token=token or self.helper_token)
        self.assertEqual(answer["code"], 0)
        return answer["data"]["token"]

    def session_on_desk(self, desk_room, device=None, token=None):
        """The helper (or DEVICE) joins the desktop's room, logs in to it and
        the desktop accepts its session."""
        controller = RoomController(self.address, self.join_desk(device, token))
        self.addCleanup(controller.leave)
        self.assertTrue(wait_for(lambda: self.backend.log_lines("controller_joined")))
        controller.start_session()
        desk_room.accept_session()
        return controller

    def listed_controllers(self):
        listed = self.backend.request("/api/v1/device/groups/of/my", device=self.helper, token=self.helper_token)
        desk = next(d for d in listed["data"]["desktop_devices"] if d["device_id"] == self.desk)
        return [p["device_id"] for p in desk["participants_info"]]

    def test_the_end_of_a_session_pushes_the_device_without_its_controller(self):
        self.assertTrue(wait_for(lambda: self.backend.log_lines("relay_watch result=started")))
        desk_room = RoomHolder(self.address, self.backend.room(self.desk, self.desk_token))
        self.addCleanup(desk_room.close)
        helper_room = RoomHolder(self.address, self.backend.room(self.helper, self.helper_token))
        self.addCleanup(helper_room.close)
        helper = self.session_on_desk(desk_room)
        for room in (desk_room, helper_room):
            self.assertEqual(controllers(room.next_push()), [self.helper])

        helper.leave()
        for room in (desk_room, helper_room):
            pushed = room.next_push()
            self.assertEqual(pushed["data"]["device_id"], self.desk)
            self.assertEqual(pushed["data"]["participants_info"], [])
        self.assertEqual(self.backend.log_lines("controller_left"),
                         ["controller_left device_id=%s controller=%s result=cleared" % (self.desk, self.helper)])
        self.assertEqual(self.listed_controllers(), [])

    def test_a_helper_that_only_logged_in_ahead_of_a_session_controls_nothing(self):
        # A home window fetches its first device's token and logs in to the
        # room before anyone asks for a session.
        self.assertTrue(wait_for(lambda: self.backend.log_lines("relay_watch result=started")))
        desk_room = RoomHolder(self.address, self.backend.room(self.desk, self.desk_token))
        self.addCleanup(desk_room.close)
        waiting = RoomController(self.address, self.join_desk())
        self.assertTrue(wait_for(lambda: self.backend.log_lines("controller_joined")))
        self.assertEqual(self.listed_controllers(), [])
        waiting.leave()
        self.assertTrue(wait_for(lambda: self.backend.log_lines("controller_left")))
        self.assertEqual(self.backend.log_lines("controller_left"),
                         ["controller_left device_id=%s controller=%s result=no_session" % (self.desk, self.helper)])
        self.assertEqual(self.backend.log_lines("push_sent"), [])

    def test_a_stopped_session_clears_its_controller_and_a_take_over_lists_the_next(self):
        self.assertTrue(wait_for(lambda: self.backend.log_lines("relay_watch result=started")))
        second = self.backend.register("second")
        second_token = self.backend.sign_in(second)
        desk_room = RoomHolder(self.address, self.backend.room(self.desk, self.desk_token))
        self.addCleanup(desk_room.close)
        helper = self.session_on_desk(desk_room)
        self.assertEqual(controllers(desk_room.next_push()), [self.helper])

        # The session stops while the helper stays in the room; then the
        # second machine fetches the token while the helper is still there,
        # and takes over once the helper has left.
        helper.stop_session()
        self.assertEqual(controllers(desk_room.next_push()), [])
        room_token = self.join_desk(second, second_token)
        self.assertEqual(self.listed_controllers(), [])
        helper.leave()
        self.assertTrue(wait_for(lambda: self.backend.log_lines("controller_left")))
        taking_over = RoomController(self.address, room_token)
        self.assertTrue(wait_for(lambda: len(self.backend.log_lines("controller_joined")) == 2))
        taking_over.start_session()
        desk_room.accept_session()
        self.assertEqual(controllers(desk_room.next_push()), [second])
        self.assertEqual(self.listed_controllers(), [second])
        taking_over.leave()
        self.assertEqual(desk_room.next_push()["data"]["participants_info"], [])
        self.assertEqual(self.listed_controllers(), [])
        self.assertEqual(self.backend.log_lines("session_stopped"),
                         ["session_stopped device_id=%s controller=%s result=cleared" % (self.desk, self.helper)])

    def test_a_session_pushes_its_controller_to_the_joined_device_and_its_account(self):
        self.assertTrue(wait_for(lambda: self.backend.log_lines("relay_watch result=started")))
        desk_room = RoomHolder(self.address, self.backend.room(self.desk, self.desk_token))
        self.addCleanup(desk_room.close)
        helper_room = RoomHolder(self.address, self.backend.room(self.helper, self.helper_token))
        self.addCleanup(helper_room.close)
        self.session_on_desk(desk_room)

        for room in (desk_room, helper_room):
            pushed = room.next_push()
            self.assertEqual(pushed["type"], "device_info_changed")
            self.assertEqual(pushed["data"]["device_id"], self.desk)
            participants = pushed["data"]["participants_info"]
            self.assertEqual([p["device_id"] for p in participants], [self.helper])
            self.assertEqual(participants[0]["alias"], "helper")
            self.assertEqual(participants[0]["user_join_type"], 1)
        self.assertTrue(wait_for(lambda: len(self.backend.log_lines("push_sent")) == 2), self.backend.log_lines(""))
        for line in self.backend.log_lines("push_sent"):
            self.assertRegex(line, "^push_sent type=device_info_changed device_id=%s to=d-[0-9a-f]+ "
                                   "result=delivered$" % self.desk)

    def test_an_assistance_join_pushes_its_controller_as_assisting_until_it_leaves(self):
        self.assertTrue(wait_for(lambda: self.backend.log_lines("relay_watch result=started")))
        desk_room = RoomHolder(self.address, self.backend.room(self.desk, self.desk_token))
        self.addCleanup(desk_room.close)
        share = self.backend.request("/api/v1/device/share/info", device=self.desk, token=self.desk_token)["data"]
        with open(os.path.join(self.backend.workdir, "assist_codes.json"), "w") as f:
            json.dump({share["connect_id"]: ["code42"]}, f)
        answer = self.backend.request("/api/v2/room/join/share/by_code",
                                      {"connect_id": share["connect_id"], "connect_code": "code42"},
                                      device=self.helper, token=self.helper_token)
        self.assertEqual(answer["code"], 0)
        helper = RoomController(self.address, answer["data"]["token"])
        self.assertTrue(wait_for(lambda: self.backend.log_lines("controller_joined")))
        helper.start_session()
        desk_room.accept_session()

        participants = desk_room.next_push()["data"]["participants_info"]
        self.assertEqual([(p["device_id"], p["user_join_type"]) for p in participants], [(self.helper, 2)])
        helper.leave()
        self.assertEqual(desk_room.next_push()["data"]["participants_info"], [])

    def test_a_push_nobody_hears_is_logged_and_the_join_still_answers(self):
        # The helper made its room but its server is not on the relay (it
        # went away): the relay says so; then the relay itself is gone.
        self.assertTrue(wait_for(lambda: self.backend.log_lines("relay_watch result=started")))
        desk_room = RoomHolder(self.address, self.backend.room(self.desk, self.desk_token))
        self.addCleanup(desk_room.close)
        self.backend.room(self.helper, self.helper_token)
        self.session_on_desk(desk_room)
        self.assertTrue(wait_for(lambda: len(self.backend.log_lines("push_sent")) == 2))
        self.assertIn("push_sent type=device_info_changed device_id=%s to=%s result=no_room" % (self.desk, self.helper),
                      self.backend.log_lines("push_sent"))

        self.relay.stop()
        self.assertEqual(self.backend.request("/api/v1/room/join/by_device/" + self.desk, device=self.helper,
                                              token=self.helper_token)["code"], 0)


class RoutesTest(unittest.TestCase):
    """The stand-in without a relay, asked on the routes the programs call."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="orvo-standin-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        os.mkdir(os.path.join(self.dir, "backend"))
        self.backend = Backend(os.path.join(self.dir, "backend"), "")
        self.addCleanup(self.backend.process.stop)
        self.desk = self.backend.register("desk")
        self.token = self.backend.sign_in(self.desk)

    def ask(self, method, path, body=None):
        return self.backend.request(path, body, device=self.desk, token=self.token, method=method)

    def unknown_routes(self):
        return read_file(os.path.join(self.backend.workdir, "unknown_routes")).splitlines()

    def test_every_route_of_the_programs_is_answered(self):
        d = self.desk
        routes = [
            ("GET", "/api/v1/message/summary"), ("GET", "/api/v1/device/share/saved/recent"),
            ("GET", "/api/v1/device/share/saved/favorites"), ("DELETE", "/api/v1/device/share/saved/recent"),
            ("POST", "/api/v1/device/share/saved/favorites"), ("DELETE", "/api/v1/device/share/saved/favorites/x"),
            ("POST", "/api/v1/transport/%s/rpc/request" % d), ("POST", "/api/v1/transport/rpc/response"),
            ("POST", "/api/v1/device/%s/reboot" % d), ("POST", "/api/v1/device/%s/wake_on_lan/req" % d),
            ("POST", "/api/v1/qrcode/abstract"), ("POST", "/api/v1/guest/qrcode/abstract"),
            ("POST", "/api/v1/qrcode/gen/login"), ("GET", "/api/v1/tool/feedback_3rd/configure"),
            ("GET", "/api/v1/release/fetch/update"), ("GET", "/api/v1/release/fetch/update/%s" % d),
            ("GET", "/api/v1/release/fetch/update/manual"), ("POST", "/api/v1/release/trigger/%s/update" % d),
            ("POST", "/api/v1/security/client_lock/send_code"), ("POST", "/api/v1/security/client_lock/reset"),
            ("POST", "/api/v1/device/wake_on_lan/info"), ("PUT", "/api/v1/device/%s" % d),
            ("GET", "/api/v1/device/%s" % d), ("GET", "/api/v1/device/%s/detail" % d),
            ("GET", "/api/v1/device/%s/preferences" % d), ("PUT", "/api/v1/device/%s/preferences/tools" % d),
            ("GET", "/api/v1/device/groups/of/my"), ("GET", "/api/v1/device/list"),
            ("GET", "/api/v1/device/share/info"), ("POST", "/api/v1/device/share/info/refresh"),
            ("POST", "/api/v1/guest/share/info"), ("POST", "/api/v1/device/share/info/refresh_id"),
            ("POST", "/api/v1/device/share/cancel"), ("GET", "/api/v1/event/ip/info"),
            ("POST", "/api/v1/room/create"), ("POST", "/api/v1/room/create/refetch"),
            ("POST", "/api/v1/room/clear/by_device/%s" % d), ("POST", "/api/v1/room/join/by_device/%s" % d),
            ("POST", "/api/v2/room/share/upload_sign"), ("POST", "/api/v1/guest/room/share/upload/sign"),
            ("POST", "/api/v1/room/notify/user_device/upload_log"), ("GET", "/api/v1/app/global/whitelist"),
            ("GET", "/api/v1/app/global/whitelist_url"), ("POST", "/api/v1/app/list/of/current_device/status"),
            ("PUT", "/api/v1/app/a1/of/device/%s/pin" % d), ("DELETE", "/api/v1/app/a1/of/device/%s/pin" % d),
            ("POST", "/api/v1/app/a1/of/device/%s/action" % d), ("POST", "/api/v1/device/wallpaper"),
            ("POST", "/api/v1/device/zo_router_info"), ("GET", "/api/v1/device/router_wol_support?router_models=x"),
            ("POST", "/api/v1/device/set_support_wol"), ("POST", "/api/v2/room/share/control_mode"),
            ("POST", "/api/v2/room/share/cancel_remote_assist"), ("POST", "/api/v2/room/share/upload_control_mode"),
            ("POST", "/api/v1/guest/room/share/upload_control_mode"), ("POST", "/api/v1/device/controllable"),
            ("POST", "/api/v1/security/mobile/code"), ("GET", "/api/v1/user/info"),
            ("GET", "/api/v1/tool/fp/token/of/log/archive"), ("POST", "/api/v1/event/report/batch"),
            ("PUT", "/api/v1/device/%s/screensaver" % d), ("GET", "/api/v1/device/%s/screensaver/detail" % d),
            ("POST", "/api/v1/device/%s/screensaver/custom" % d), ("GET", "/api/v1/tool/fp/token?filetype=1"),
            ("POST", "/api/v1/login/by_zo_token"), ("POST", "/api/v1/login/check_pobo_token"),
            ("POST", "/api/v1/room/notify/user/u1"), ("POST", "/api/v1/user/ticket/for/wvlogin"),
            ("POST", "/api/v1/device/share/%s/unbind" % d), ("POST", "/api/v1/device/%s/unbind" % d),
            ("POST", "/api/v1/user/logout"),
        ]
        for method, path in routes:
            with self.subTest(method=method, path=path):
                self.assertNotEqual(self.ask(method, path).get("code"), 404)
        self.assertEqual(self.unknown_routes(), [])

    def test_the_unread_summary_and_the_saved_lists_answer_as_the_client_reads_them(self):
        self.assertEqual(self.ask("GET", "/api/v1/message/summary")["data"], {"no_read_num": 0})
        self.assertEqual(self.ask("GET", "/api/v1/device/share/saved/recent")["data"], {"saved": []})
        connect_id = self.ask("GET", "/api/v1/device/share/info")["data"]["connect_id"]
        upserted = self.ask("POST", "/api/v1/device/share/saved/favorites",
                            {"favorites": [{"connect_id": connect_id, "remark": "desk", "favorited_at": 7}],
                             "skip_invalid": True})
        self.assertEqual(upserted["data"]["saved"], [{"publisher_device_id": self.desk, "connect_id": connect_id,
                                                      "remark": "desk", "is_favorite": True,
                                                      "last_connected_at": 0, "favorited_at": 7}])
        self.assertEqual(self.ask("GET", "/api/v1/device/share/saved/favorites")["data"], upserted["data"])
        self.ask("DELETE", "/api/v1/device/share/saved/favorites/" + self.desk)
        self.assertEqual(self.ask("GET", "/api/v1/device/share/saved/favorites")["data"], {"saved": []})

    def test_a_device_that_went_offline_is_listed_offline_once_a_connect_found_it_gone(self):
        lab = self.backend.register("lab")
        self.backend.room(lab, self.backend.sign_in(lab))
        offline_file = os.path.join(self.backend.workdir, "offline")
        with open(offline_file, "w") as offline:
            offline.write(lab + "\n")

        def statuses():
            groups = self.ask("GET", "/api/v1/device/groups/of/my")["data"]["desktop_devices"]
            listed = self.ask("GET", "/api/v1/device/list")["data"]
            return {
                "groups": {d["device_id"]: d["status"] for d in groups},
                "list": {d["device_id"]: d["status"] for d in listed["my_binded_devices"] + [listed["current_device"]]},
                "record": {d: self.ask("GET", "/api/v1/device/" + d)["data"]["my_binded_device"]["status"]
                           for d in (self.desk, lab)},
            }

        online = {self.desk: "CONNECTED", lab: "CONNECTED"}
        steps = [("listed before its join", None, online),
                 ("the join ahead of a connect refused", 2001, online),
                 ("the connect's join refused", 2001, {self.desk: "CONNECTED", lab: "OFFLINE"}),
                 ("back online", 0, online)]
        for step, join_code, expected in steps:
            if step == "back online":
                os.remove(offline_file)
            if join_code is not None:
                self.assertEqual(self.ask("POST", "/api/v1/room/join/by_device/" + lab)["code"], join_code, step)
            for route, seen in statuses().items():
                with self.subTest(step=step, route=route):
                    self.assertEqual(seen, expected)

    def test_renewed_share_information_keeps_the_assistance_id_until_the_id_itself_is_renewed(self):
        # A server that asks twice at once may apply either answer last: both
        # must name an id a controller can still reach.
        def share(path):
            return self.ask("POST", path)["data"]["connect_id"]

        def reachable(connect_id):
            return self.ask("POST", "/api/v2/room/share/control_mode", {"connect_id": connect_id})["code"] == 0

        first = share("/api/v1/device/share/info/refresh")
        self.assertEqual(share("/api/v1/device/share/info/refresh"), first)
        self.assertTrue(reachable(first))
        renewed = share("/api/v1/device/share/info/refresh_id")
        self.assertNotEqual(renewed, first)
        self.assertEqual(share("/api/v1/device/share/info/refresh"), renewed)
        self.assertEqual((reachable(first), reachable(renewed)), (False, True))

    def test_an_unknown_route_is_refused_and_kept_for_the_road(self):
        cases = [("GET", "/api/v1/no/such/route"), ("POST", "/api/v1/device/share/saved/strangers"),
                 ("GET", "/api/v1/device/%s/no_such_action" % self.desk)]
        for method, path in cases:
            with self.subTest(method=method, path=path):
                answer = self.ask(method, path)
                self.assertEqual(answer["code"], 404)
        self.assertEqual(self.unknown_routes(), ["%s %s" % case for case in cases])
        self.assertEqual(len(self.backend.log_lines("unknown_path")), len(cases))


class RelayAddressTest(unittest.TestCase):
    def test_signalling_server_texts(self):
        cases = [("127.0.0.1:4000", ("127.0.0.1", 4000)), ("ws://127.0.0.1:4000/signal", ("127.0.0.1", 4000)),
                 ("tcp://[::1]:9", ("::1", 9)), ("127.0.0.1", None), ("127.0.0.1:0", None),
                 ("127.0.0.1:70000", None), (":80", None), ("host:port", None)]
        for text, expected in cases:
            self.assertEqual(relay_push.relay_address(text), expected, text)


if __name__ == "__main__":
    unittest.main()
