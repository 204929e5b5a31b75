#!/usr/bin/env python3
"""Stand-in for the client's "Upgrade" program in tests (standard library only).

    upgrade_prepare_stand_in.py prepare URL MD5 VERSION PACKAGE_PATH

Downloads URL (HTTPS, trusting the certificate file named by ORVO_TEST_CA),
prints "DOWNLOAD <percent>" lines, writes the package and its marker
PACKAGE_PATH.ready ("VERSION\\nMD5\\n") and exits 0. ORVO_UPGRADE_STAND_IN
changes the outcome: "fail" exits 3 without writing anything; "wrong-bytes"
writes a package whose bytes differ from the download but a marker that
still names MD5 (as a broken or hostile program could); "hold" waits until its
standard input closes (or it is killed), then goes on; "crash" writes all of it,
then dies of a signal; "late-fail" writes all of it, then exits 4. Each run appends its
arguments to ORVO_UPGRADE_STAND_IN_LOG when set.
"""
import os
import signal
import ssl
import sys
import urllib.request


def main():
    if len(sys.argv) != 6 or sys.argv[1] != "prepare":
        print("usage: prepare URL MD5 VERSION PACKAGE_PATH", file=sys.stderr)
        return 2
    _, _, url, md5, version, path = sys.argv
    log = os.environ.get("ORVO_UPGRADE_STAND_IN_LOG")
    if log:
        with open(log, "a") as f:
            f.write(" ".join(sys.argv[1:]) + "\n")
    mode = os.environ.get("ORVO_UPGRADE_STAND_IN", "")
    if mode == "hold":
        sys.stdin.read()
    if mode == "fail":
        print("prepare failed on request", file=sys.stderr)
        return 3
    context = ssl.create_default_context(cafile=os.environ.get("ORVO_TEST_CA"))
    with urllib.request.urlopen(url, context=context, timeout=10) as reply:
        data = reply.read()
    print("DOWNLOAD 50", flush=True)
    if mode == "wrong-bytes":
        data += b"tampered"
    with open(path, "wb") as f:
        f.write(data)
    with open(path + ".ready", "w") as f:
        f.write(version + "\n" + md5 + "\n")
    print("DOWNLOAD 100", flush=True)
    if mode == "crash":
        os.kill(os.getpid(), signal.SIGKILL)
    if mode == "late-fail":
        return 4
    print("other output is ignored", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
