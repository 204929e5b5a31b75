#!/usr/bin/env python3
"""An X server that reports a display number on descriptor 3, as
"-displayfd 3" asks, listens on that display's socket and holds its lock
file, and then never answers a client and ignores SIGTERM: what a hung
server looks like to its starter. Prints its pid on its first argument's
file."""
import os
import signal
import socket
import sys
import time

signal.signal(signal.SIGTERM, signal.SIG_IGN)
os.makedirs("/tmp/.X11-unix", mode=0o1777, exist_ok=True)
for number in range(5000, 6000):
    lock = f"/tmp/.X{number}-lock"
    try:
        fd = os.open(lock, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o444)
    except FileExistsError:
        continue
    os.write(fd, b"%10d\n" % os.getpid())
    os.close(fd)
    listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    try:
        listener.bind(f"/tmp/.X11-unix/X{number}")
    except OSError:
        os.unlink(lock)
        continue
    listener.listen(8)
    break
with open(sys.argv[1], "a") as pids:
    pids.write(f"{os.getpid()} {number}\n")
os.write(3, b"%d\n" % number)
while True:
    time.sleep(3600)
