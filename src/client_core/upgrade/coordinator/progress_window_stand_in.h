#pragma once

// For tests: a stand-in of systemctl that starts a progress window.

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace client_core::upgrade::testing {

// A stand-in of `systemctl --user start|stop <unit>`: records its
// arguments; "start" forks a window that connects to the unit's local
// server, greets as PROGRESS_MODE says ("ready_retry": the greeting and one
// retry line in one write; "started_fail" and "started_killed": a window
// that greets, while systemctl itself exits 5 or is killed), sends
// PROGRESS_RETRY (its text, or two retry lines for "1"), appends what it
// receives to PROGRESS_LOG and leaves once it has received
// PROGRESS_QUIT_ON, if set.
inline constexpr const char* kSystemctlStandIn = R"(#!/usr/bin/python3
import os, socket, sys
log = os.environ["PROGRESS_LOG"]
mode = os.environ.get("PROGRESS_MODE", "ready")
with open(log + ".systemctl", "a") as f:
    f.write(" ".join(sys.argv[1:]) + "\n")
if sys.argv[2] != "start":
    sys.exit(0)
if mode == "fail":
    sys.exit(5)
instance = sys.argv[3][len("orvo-upgrade-progress@"):-len(".service")]
progress_id, version = instance.split(":", 1)
if os.fork() == 0:
    os.setsid()
    null = os.open(os.devnull, os.O_RDWR)
    for fd in (0, 1, 2):
        os.dup2(null, fd)
    s = socket.socket(socket.AF_UNIX)
    s.connect(os.path.join(os.environ.get("TMPDIR", "/tmp"), "orvo-upgrade-progress-" + progress_id))
    s.sendall({"ready": b"READY\n", "ready_retry": b"READY\nRETRY\n", "lower": b"ready\n", "noeol": b"READY",
               "started_fail": b"READY\n", "started_killed": b"READY\n"}[mode])
    retry = os.environ.get("PROGRESS_RETRY")
    if retry:
        s.sendall(b"RETRY\nRETRY\n" if retry == "1" else retry.encode())
    quit = os.environ.get("PROGRESS_QUIT_ON", "").encode()
    received = b""
    with open(log, "ab") as out:
        while True:
            data = s.recv(4096)
            if not data:
                break
            out.write(data)
            out.flush()
            received += data
            if quit and quit in received:
                break
    os._exit(0)
if mode == "started_fail":
    sys.exit(5)
if mode == "started_killed":
    os.kill(os.getpid(), 9)
)";

// Writes the stand-in as an executable file at `path`.
inline void writeSystemctlStandIn(const std::filesystem::path& path) {
    std::ofstream(path) << kSystemctlStandIn;
    ::chmod(path.c_str(), 0755);
}

}  // namespace client_core::upgrade::testing
