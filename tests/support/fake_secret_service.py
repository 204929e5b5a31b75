#!/usr/bin/python3
"""A small Secret Service (org.freedesktop.secrets) for tests: the paths a
real keyring only takes with a user at the screen.

    fake_secret_service.py [--locked] [--prompt complete|dismiss|never]

It owns org.freedesktop.secrets on the session bus of
DBUS_SESSION_BUS_ADDRESS and keeps one collection, the "default" alias
/org/freedesktop/secrets/collection/login, in memory. Sessions use the
"plain" algorithm only. With --locked the collection starts locked: its
items are listed as locked, and Unlock answers with a prompt. The prompt's
Prompt call then, by --prompt,
  complete  unlocks the collection and emits Completed(false, [paths]),
  dismiss   emits Completed(true, ""), the collection stays locked,
  never     emits nothing (the caller times out; Dismiss is accepted).
Items created in the collection are unlocked with it; Lock locks the
collection again.
"""
import argparse
import itertools

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

BUS_NAME = "org.freedesktop.secrets"
SERVICE_PATH = "/org/freedesktop/secrets"
COLLECTION_PATH = SERVICE_PATH + "/collection/login"
SERVICE_IFACE = "org.freedesktop.Secret.Service"
COLLECTION_IFACE = "org.freedesktop.Secret.Collection"
PROMPT_IFACE = "org.freedesktop.Secret.Prompt"
PROPERTIES_IFACE = "org.freedesktop.DBus.Properties"
NOT_SUPPORTED = "org.freedesktop.DBus.Error.NotSupported"
NO_SUCH_OBJECT = "org.freedesktop.Secret.Error.NoSuchObject"
IS_LOCKED = "org.freedesktop.Secret.Error.IsLocked"


class Failure(dbus.DBusException):
    def __init__(self, name, text):
        super().__init__(text)
        self._dbus_error_name = name


class Prompt(dbus.service.Object):
    def __init__(self, bus, path, mode, on_complete):
        super().__init__(bus, path)
        self.mode = mode
        self.on_complete = on_complete

    @dbus.service.method(PROMPT_IFACE, in_signature="s", out_signature="")
    def Prompt(self, window_id):
        if self.mode == "complete":
            paths = self.on_complete()
            GLib.idle_add(lambda: self.Completed(False, dbus.Array(paths, signature="o", variant_level=1)) and False)
        elif self.mode == "dismiss":
            GLib.idle_add(lambda: self.Completed(True, dbus.String("", variant_level=1)) and False)

    @dbus.service.method(PROMPT_IFACE, in_signature="", out_signature="")
    def Dismiss(self):
        pass

    @dbus.service.signal(PROMPT_IFACE, signature="bv")
    def Completed(self, dismissed, result):
        pass


class Collection(dbus.service.Object):
    def __init__(self, bus, locked):
        super().__init__(bus, COLLECTION_PATH)
        self.bus = bus
        self.locked = locked
        self.items = {}  # path -> (attributes, secret bytes)
        self.numbers = itertools.count(1)

    @dbus.service.method(PROPERTIES_IFACE, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        if interface == COLLECTION_IFACE and name == "Locked":
            return dbus.Boolean(self.locked)
        raise Failure(NOT_SUPPORTED, "no property " + name)

    @dbus.service.method(COLLECTION_IFACE, in_signature="a{sv}(oayays)b", out_signature="oo")
    def CreateItem(self, properties, secret, replace):
        if self.locked:
            raise Failure(IS_LOCKED, "the collection is locked")
        attributes = dict(properties.get("org.freedesktop.Secret.Item.Attributes", {}))
        path = None
        if replace:
            path = next((p for p, (a, _) in self.items.items() if a == attributes), None)
        path = path or "%s/%d" % (COLLECTION_PATH, next(self.numbers))
        self.items[path] = (attributes, bytes(secret[2]))
        return dbus.ObjectPath(path), dbus.ObjectPath("/")


class Service(dbus.service.Object):
    def __init__(self, bus, collection, prompt_mode):
        super().__init__(bus, SERVICE_PATH)
        self.bus = bus
        self.collection = collection
        self.prompt_mode = prompt_mode
        self.numbers = itertools.count(1)
        self.prompts = []

    @dbus.service.method(SERVICE_IFACE, in_signature="sv", out_signature="vo")
    def OpenSession(self, algorithm, _input):
        if algorithm != "plain":
            raise Failure(NOT_SUPPORTED, "only plain sessions")
        return dbus.String("", variant_level=1), dbus.ObjectPath("%s/session/s%d" % (SERVICE_PATH, next(self.numbers)))

    @dbus.service.method(SERVICE_IFACE, in_signature="a{ss}", out_signature="aoao")
    def SearchItems(self, attributes):
        wanted = dict(attributes)
        found = [p for p, (a, _) in self.collection.items.items() if all(a.get(k) == v for k, v in wanted.items())]
        found = dbus.Array(found, signature="o")
        empty = dbus.Array([], signature="o")
        return (empty, found) if self.collection.locked else (found, empty)

    @dbus.service.method(SERVICE_IFACE, in_signature="ao", out_signature="aoo")
    def Unlock(self, objects):
        if not self.collection.locked:
            return dbus.Array(objects, signature="o"), dbus.ObjectPath("/")

        def unlock():
            self.collection.locked = False
            return list(objects)

        path = "%s/prompt/p%d" % (SERVICE_PATH, next(self.numbers))
        self.prompts.append(Prompt(self.bus, path, self.prompt_mode, unlock))
        return dbus.Array([], signature="o"), dbus.ObjectPath(path)

    @dbus.service.method(SERVICE_IFACE, in_signature="ao", out_signature="aoo")
    def Lock(self, objects):
        self.collection.locked = True
        return dbus.Array(objects, signature="o"), dbus.ObjectPath("/")

    @dbus.service.method(SERVICE_IFACE, in_signature="aoo", out_signature="a{o(oayays)}")
    def GetSecrets(self, items, session):
        secrets = dbus.Dictionary({}, signature="o(oayays)")
        if self.collection.locked:
            return secrets
        for path in items:
            if path in self.collection.items:
                value = self.collection.items[path][1]
                secrets[path] = (session, dbus.ByteArray(b""), dbus.ByteArray(value), "text/plain")
        return secrets

    @dbus.service.method(SERVICE_IFACE, in_signature="s", out_signature="o")
    def ReadAlias(self, name):
        return dbus.ObjectPath(COLLECTION_PATH if name == "default" else "/")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--locked", action="store_true")
    parser.add_argument("--prompt", choices=["complete", "dismiss", "never"], default="complete")
    args = parser.parse_args()
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    collection = Collection(bus, args.locked)
    service = Service(bus, collection, args.prompt)
    name = dbus.service.BusName(BUS_NAME, bus)
    GLib.MainLoop().run()
    del name, service


if __name__ == "__main__":
    main()
