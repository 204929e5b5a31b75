#!/usr/bin/python3
"""A fake login screen on private D-Bus buses, for the automatic log-on.

fake_greeter_a11y.py SESSION_BUS A11Y_BUS STATE_DIR [options]

On SESSION_BUS it owns "org.a11y.Bus" (GetAddress answers A11Y_BUS); on
A11Y_BUS it owns "org.a11y.atspi.Registry" and serves an accessibility tree
shaped like GNOME Shell's login screen: root -> application "gnome-shell"
-> stage window -> stage content panel -> login layer panel -> password
field, a user tile button and a hidden error label.

Options:
  --password TEXT        the accepted password (default "right")
  --two-fields           a second password field in the layer
  --no-activate          the field offers no "activate" action
  --wide CHILDREN        the layer has this many extra label children
  --wide-content CHILDREN  the stage content has this many extra label
                         children beside the layer
  --null-content CHILDREN  the stage content also lists this many null
                         references (children a reader skips)
  --refuse-text          the field refuses every SetTextContents

STATE_DIR/events gets one line per SetTextContents ("text <value>", or
"refused <value>") and DoAction ("action <name>"); "STATE_DIR/unlocked"
appears when the right password is activated; a wrong one shows the error label
"Sorry, that didn’t work". STATE_DIR/ready appears once both names are owned.
"""

import argparse
import os
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

ACC = "org.a11y.atspi.Accessible"
ROOT = "/org/a11y/atspi/accessible/root"
NULL = "/org/a11y/atspi/null"
SHOWN = (1 << 25) | (1 << 30)
FIELD = SHOWN | (1 << 7) | (1 << 8) | (1 << 24)
TILE = SHOWN | (1 << 8) | (1 << 24)


class Node(dbus.service.Object):
    def __init__(self, tree, path, role, states, name="", extents=(0, 0, 0, 0), actions=()):
        super().__init__(tree.conn, path)
        self.tree, self.path, self.role, self.states = tree, path, role, states
        self.name, self.extents, self.actions, self.children, self.text = name, extents, list(actions), [], ""
        self.null_children = 0

    def ref(self):
        return (self.tree.conn.get_unique_name(), dbus.ObjectPath(self.path))

    @dbus.service.method(ACC, in_signature="", out_signature="a(so)")
    def GetChildren(self):
        null = (self.tree.conn.get_unique_name(), dbus.ObjectPath(NULL))
        return [c.ref() for c in self.children] + [null] * self.null_children

    @dbus.service.method(ACC, in_signature="", out_signature="u")
    def GetRole(self):
        return dbus.UInt32(self.role)

    @dbus.service.method(ACC, in_signature="", out_signature="au")
    def GetState(self):
        return [dbus.UInt32(self.states), dbus.UInt32(0)]

    @dbus.service.method("org.freedesktop.DBus.Properties", in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        if name == "Name":
            return dbus.String(self.name, variant_level=1)
        raise dbus.exceptions.DBusException("no property", name="org.freedesktop.DBus.Error.UnknownProperty")

    @dbus.service.method("org.a11y.atspi.Component", in_signature="u", out_signature="(iiii)")
    def GetExtents(self, coords):
        return dbus.Struct(self.extents, signature="iiii")

    @dbus.service.method("org.a11y.atspi.Action", in_signature="", out_signature="a(sss)")
    def GetActions(self):
        return dbus.Array([(a, "", "") for a in self.actions], signature="(sss)")

    @dbus.service.method("org.a11y.atspi.Action", in_signature="i", out_signature="b")
    def DoAction(self, index):
        self.tree.record("action " + self.actions[index])
        self.tree.submitted(self.text)
        return True

    @dbus.service.method("org.a11y.atspi.EditableText", in_signature="s", out_signature="b")
    def SetTextContents(self, text):
        if self.tree.args.refuse_text:
            self.tree.record("refused " + text)
            return False
        self.text = text
        self.tree.record("text " + text)
        return True


class Tree:
    def __init__(self, conn, args):
        self.conn, self.args = conn, args
        root = Node(self, ROOT, 14, SHOWN)
        app = Node(self, "/app", 75, SHOWN, "gnome-shell")
        stage = Node(self, "/stage", 69, SHOWN)
        content = Node(self, "/content", 39, SHOWN, extents=(0, 0, 1000, 800))
        layer = Node(self, "/layer", 39, SHOWN, extents=(0, 0, 1000, 800))
        small = Node(self, "/small", 39, SHOWN, extents=(0, 0, 10, 10))
        actions = () if args.no_activate else ("activate",)
        field = Node(self, "/field", 40, FIELD, actions=actions)
        tile = Node(self, "/tile", 43, TILE, extents=(400, 300, 200, 100))
        tile.children = [Node(self, "/tile/panel", 39, SHOWN)]
        self.error = Node(self, "/error", 29, 0, "")
        root.children, app.children, stage.children = [app], [stage], [content]
        content.children = [small, layer]
        layer.children = [tile, self.error] if args.no_field else [field, tile, self.error]
        if args.two_fields:
            layer.children.append(Node(self, "/field2", 40, FIELD, actions=actions))
        for i in range(args.wide):
            layer.children.append(Node(self, "/wide/%d" % i, 29, SHOWN))
        for i in range(args.wide_content):
            content.children.append(Node(self, "/content/wide%d" % i, 29, SHOWN))
        content.null_children = args.null_content
        self.nodes = [root, app, stage, content, layer, small, field, tile, self.error]

    def record(self, line):
        with open(os.path.join(self.args.state, "events"), "a") as f:
            f.write(line + "\n")

    def submitted(self, text):
        if text == self.args.password:
            open(os.path.join(self.args.state, "unlocked"), "w").close()
        else:
            self.error.states, self.error.name = SHOWN, "Sorry, that didn\u2019t work"


class A11yBus(dbus.service.Object):
    def __init__(self, conn, address):
        super().__init__(conn, "/org/a11y/bus")
        self.address = address

    @dbus.service.method("org.a11y.Bus", in_signature="", out_signature="s")
    def GetAddress(self):
        return self.address


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("session")
    parser.add_argument("a11y")
    parser.add_argument("state")
    parser.add_argument("--password", default="right")
    parser.add_argument("--two-fields", action="store_true")
    parser.add_argument("--no-activate", action="store_true")
    parser.add_argument("--wide", type=int, default=0)
    parser.add_argument("--wide-content", type=int, default=0)
    parser.add_argument("--null-content", type=int, default=0)
    parser.add_argument("--refuse-text", action="store_true")
    parser.add_argument("--no-field", action="store_true")  # a login screen that never asks
    args = parser.parse_args()
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    session = dbus.bus.BusConnection(args.session)
    a11y = dbus.bus.BusConnection(args.a11y)
    keep = [A11yBus(session, args.a11y), dbus.service.BusName("org.a11y.Bus", session)]
    tree = Tree(a11y, args)
    keep.append(dbus.service.BusName("org.a11y.atspi.Registry", a11y))
    open(os.path.join(args.state, "ready"), "w").close()
    GLib.MainLoop().run()
    del keep, tree


if __name__ == "__main__":
    sys.exit(main())
