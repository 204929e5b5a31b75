#!/usr/bin/python3
"""Stands in for /usr/bin/systemd-run where systemd is not PID 1 (bound over
it inside the package test's mount namespace).

Takes the transient unit request orvo_service makes: options up to "--",
then the program and its arguments. Starts the program in a session of its
own (it outlives this process, as a unit outlives systemd-run), with the
unit's UMask and, for Type=notify, a NOTIFY_SOCKET it waits on: exits 0 once
the program reports READY=1 within TimeoutStartSec, 1 otherwise (and stops
the program). Appends the request and the program's output to
$ORVO_SYSTEMD_RUN_LOG (default /run/systemd-run-standin.log).
"""
import os
import socket
import subprocess
import sys
import tempfile


def main():
    args = sys.argv[1:]
    if "--" not in args:
        return 1
    options, command = args[: args.index("--")], args[args.index("--") + 1:]
    properties = dict(o[len("--property="):].split("=", 1) for o in options if o.startswith("--property="))
    log_path = os.environ.get("ORVO_SYSTEMD_RUN_LOG", "/run/systemd-run-standin.log")
    log = open(log_path, "a")
    log.write("systemd-run %s\n" % " ".join(args))
    log.flush()
    if not command:
        return 1
    notify = properties.get("Type") == "notify"
    folder = tempfile.mkdtemp(prefix="systemd-run-")
    path = os.path.join(folder, "notify")
    listener = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
    listener.bind(path)
    environment = dict(os.environ)
    if notify:
        environment["NOTIFY_SOCKET"] = path
    umask = int(properties.get("UMask", "0022"), 8)
    program = subprocess.Popen(command, env=environment, stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                               start_new_session=True, preexec_fn=lambda: os.umask(umask))
    ready = not notify
    listener.settimeout(float(properties.get("TimeoutStartSec", "90")))
    while not ready:
        try:
            message = listener.recv(4096).decode(errors="replace")
        except socket.timeout:
            break
        ready = "READY=1" in message.split("\n")
    listener.close()
    os.unlink(path)
    os.rmdir(folder)
    if not ready:
        program.kill()
        log.write("systemd-run result=not_ready\n")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
