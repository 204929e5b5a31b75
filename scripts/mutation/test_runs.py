"""Running a tree's ctest tests in a scope of their own, and reading the outcome.

Each run goes through tests/support/suite_scope.sh (its own /tmp, /dev/shm
and home as root, a subreaper that ends what the tests leave running). As
root the run's /tmp is first bound to a scratch folder beside the build, so
that nothing of it reaches the machine's /tmp even when the run is killed.
A run starts a process group and session of its own; ending it kills that
group and every process below it, a subreaper's orphans included.
"""
import json
import os
import re
import shutil
import signal
import subprocess
import time
import xml.etree.ElementTree as ET

SCOPE_SHELL = 'mount --bind "$1" /tmp && shift && exec "$@"'
RESULT_LINE = re.compile(r"^\s*\d+/\d+\s+Test\s+#(\d+):\s+(\S+)\s.*?(Passed|\*\*\*\S.*?|Not Run.*?|Skipped)\s+[\d.]+\s+sec")


def descendants(pid):
    """Every process below PID (by parent links in /proc)."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        ppid = int(stat.rsplit(")", 1)[1].split()[1])
        children.setdefault(ppid, []).append(int(entry))
    found, queue = [], [pid]
    while queue:
        for child in children.get(queue.pop(), []):
            found.append(child)
            queue.append(child)
    return found


def end_process_tree(proc):
    """Kills PROC's group and everything below it; waits for PROC."""
    for _ in range(50):
        below = descendants(proc.pid)
        for sig_target in [proc.pid]:
            try:
                os.killpg(sig_target, signal.SIGKILL)
            except OSError:
                pass
        for pid in below:
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
        if proc.poll() is not None and not descendants(proc.pid):
            break
        time.sleep(0.1)
    try:
        proc.wait(timeout=10)
    except subprocess.TimeoutExpired:
        pass


class Stopped(Exception):
    """The run was asked to stop (Ctrl-C, SIGTERM)."""


def group_members(pgid):
    members = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if int(fields[2]) == pgid:
            members.append(int(entry))
    return members


def end_left_group(pid_file, marker):
    """Ends the process group named in PID_FILE (written by an earlier run
    that was killed) if its processes still name MARKER (the tree) in their
    command line or working folder. Returns how many processes were ended."""
    try:
        with open(pid_file) as f:
            pgid = int(f.read().strip())
    except (OSError, ValueError):
        return 0
    ended = 0
    members = group_members(pgid)
    ours = False
    for pid in members:
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                cmdline = f.read().decode(errors="replace")
            cwd = os.readlink(f"/proc/{pid}/cwd")
        except OSError:
            continue
        ours = ours or marker in cmdline or cwd.startswith(marker)
    if ours:
        for _ in range(20):
            members = group_members(pgid)
            if not members:
                break
            for pid in members + [d for m in members for d in descendants(m)]:
                try:
                    os.kill(pid, signal.SIGKILL)
                    ended += 1
                except OSError:
                    pass
            time.sleep(0.1)
    os.remove(pid_file)
    return ended


def run_bounded(cmd, log_path, budget, stop, cwd=None, env=None, pid_file=None):
    """Runs CMD with output to LOG_PATH for at most BUDGET seconds. PID_FILE,
    if given, holds the command's process group while it runs.

    Returns (returncode or None when the budget ran out, seconds).
    Raises Stopped when STOP is set meanwhile (the command is ended first)."""
    started = time.monotonic()
    with open(log_path, "ab") as log:
        log.write(("$ " + " ".join(cmd) + "\n").encode())
        log.flush()
        proc = subprocess.Popen(cmd, cwd=cwd, env=env, stdout=log, stderr=subprocess.STDOUT,
                                stdin=subprocess.DEVNULL, start_new_session=True)
        if pid_file:
            with open(pid_file, "w") as f:
                f.write(f"{proc.pid}\n")
        try:
            while True:
                try:
                    code = proc.wait(timeout=0.5)
                    return code, time.monotonic() - started
                except subprocess.TimeoutExpired:
                    pass
                if stop.is_set():
                    end_process_tree(proc)
                    raise Stopped()
                if budget and time.monotonic() - started > budget:
                    end_process_tree(proc)
                    log.write(f"\n*** mutation runner: ended after the budget of {budget:.0f} s\n".encode())
                    return None, time.monotonic() - started
        except BaseException:
            if proc.poll() is None:
                end_process_tree(proc)
            raise
        finally:
            if pid_file and os.path.exists(pid_file):
                os.remove(pid_file)


class TestScope:
    """Where one tree's test runs take place."""

    def __init__(self, tree, build_dir):
        self.tree = tree
        self.build_dir = build_dir
        self.scratch = os.path.join(build_dir, "mutation-tmp")
        self.pid_file = os.path.join(build_dir, "mutation-running.pid")
        self.as_root = os.geteuid() == 0

    def _fresh_scratch(self):
        self.clear()
        os.makedirs(self.scratch)
        os.chmod(self.scratch, 0o1777)
        runtime = os.path.join(self.scratch, "runtime")
        os.makedirs(runtime, mode=0o700)
        return runtime

    def clear(self):
        if os.path.exists(self.scratch):
            subprocess.run(["rm", "-rf", "--one-file-system", self.scratch], check=False)

    def sweep_test_users(self):
        users = os.path.join(self.tree, "tests", "support", "test_users.sh")
        if self.as_root and os.path.exists(users):
            subprocess.run(["bash", users, "sweep"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def _wrapped(self, cmd):
        if not self.as_root:
            return cmd
        return ["unshare", "--mount", "--propagation", "private", "bash", "-c", SCOPE_SHELL,
                "mutation-scope", self.scratch] + cmd

    def list_tests(self):
        """ctest's tests as --show-only=json-v1 gives them (running discovery)."""
        runtime = self._fresh_scratch()
        env = dict(os.environ, XDG_RUNTIME_DIR=runtime, HOME=self.scratch)
        try:
            out = subprocess.run(self._wrapped(["ctest", "--test-dir", self.build_dir, "--show-only=json-v1"]),
                                 cwd=self.tree, env=env, capture_output=True, text=True, errors="replace")
        finally:
            self.clear()
        if out.returncode != 0:
            raise RuntimeError(f"ctest --show-only failed in {self.build_dir}: {out.stderr[-2000:]}")
        return json.loads(out.stdout)["tests"]

    def run_tests(self, indexes, log_path, junit_path, budget, per_test_timeout, jobs, stop):
        """Runs the tests with these (1-based) indexes. Returns (outcome, seconds) with
        outcome {name: "passed"|"failed"|"skipped"}, or None for outcome when the
        budget ran out (then the results seen so far are in partial)."""
        self._fresh_scratch()
        if os.path.exists(junit_path):
            os.remove(junit_path)
        cmd = ["ctest", "--test-dir", self.build_dir, "-I", "0,0,0," + ",".join(map(str, sorted(indexes))),
               "--timeout", str(per_test_timeout), "-j", str(jobs), "--output-on-failure",
               "--output-junit", junit_path]
        cmd = ["bash", os.path.join(self.tree, "tests", "support", "suite_scope.sh")] + cmd
        env = dict(os.environ, ORVO_SUITE_KEEP=self.build_dir, ORVO_SUITE_READ_ONLY_ROOT="1")
        try:
            code, seconds = run_bounded(self._wrapped(cmd), log_path, budget, stop, cwd=self.tree, env=env,
                                        pid_file=self.pid_file)
        finally:
            self.clear()
        if code is None:
            self.sweep_test_users()
            return None, seconds, outcome_from_log(log_path)
        outcome = outcome_from_junit(junit_path) if os.path.exists(junit_path) else outcome_from_log(log_path)
        keep_failed_road_logs(log_path)
        return outcome, seconds, None


# A failed road's last line names its log folder, which its next run in the
# same tree replaces.
FAILED_ROAD = re.compile(r"^(\S+) result=failed .*\blogs=(\S+)$", re.MULTILINE)


def keep_failed_road_logs(log_path):
    """Copies the log folder of each road that failed in this run next to
    LOG_PATH, under road-logs/NAME-RUN (RUN: the log's own name)."""
    try:
        with open(log_path, encoding="utf-8", errors="replace") as f:
            text = f.read()
    except OSError:
        return
    run = os.path.splitext(os.path.basename(log_path))[0]
    for name, folder in FAILED_ROAD.findall(text):
        if os.path.isdir(folder):
            shutil.copytree(folder, os.path.join(os.path.dirname(log_path), "road-logs", f"{name}-{run}"),
                            dirs_exist_ok=True, ignore_dangling_symlinks=True)


def outcome_from_junit(path):
    outcome = {}
    for case in ET.parse(path).getroot().iter("testcase"):
        name = case.get("name")
        status = (case.get("status") or "").lower()
        if case.find("failure") is not None or case.find("error") is not None or status == "fail":
            outcome[name] = "failed"
        elif case.find("skipped") is not None or status in ("notrun", "disabled"):
            outcome[name] = "skipped"
        else:
            outcome[name] = "passed"
    return outcome


def outcome_from_log(path):
    outcome = {}
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            m = RESULT_LINE.match(line)
            if not m:
                continue
            word = m.group(3)
            outcome[m.group(2)] = ("passed" if word == "Passed" else
                                   "skipped" if word.startswith(("Not Run", "Skipped", "***Skipped")) else "failed")
    return outcome
