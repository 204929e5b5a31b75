#!/usr/bin/python3
"""Waits until a program's windows show a text, as a screen reader reads it.

    accessible_text.py PROGRAM TEXT SECONDS

Walks the accessibility tree (AT-SPI, on the session bus of the caller's
DBUS_SESSION_BUS_ADDRESS) of the application named PROGRAM until one of its
objects has TEXT as its name; exits 0 then, 1 when SECONDS pass first.
Prints "accessible_text stage=attached" once it reads the program's windows.
Prints the names it read last on failure.
"""
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def names(node, depth=0):
    if node is None or depth > 60:
        return
    try:
        yield node.get_name() or ""
        count = node.get_child_count()
    except Exception:  # an object that went away while it was read
        return
    for index in range(count):
        try:
            child = node.get_child_at_index(index)
        except Exception:
            continue
        yield from names(child, depth + 1)


def read(program):
    desktop = Atspi.get_desktop(0)
    seen = []
    for index in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(index)
        if app is not None and app.get_name() == program:
            seen.extend(names(app))
    return seen


def main():
    program, text, seconds = sys.argv[1], sys.argv[2], float(sys.argv[3])
    deadline = time.monotonic() + seconds
    seen = []
    attached = False
    while time.monotonic() < deadline:
        seen = read(program)
        if seen and not attached:
            # The caller may now bring up what it waits for.
            print("accessible_text stage=attached", flush=True)
            attached = True
        if text in seen:
            print("accessible_text result=found")
            return 0
        time.sleep(0.1)
    print("accessible_text result=not_found names=%r" % [n for n in seen if n][:80])
    return 1


if __name__ == "__main__":
    sys.exit(main())
