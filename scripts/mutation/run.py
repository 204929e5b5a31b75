#!/usr/bin/env python3
"""Runs slips: makes each one, builds and runs the tests that depend on it.

    run.py RESULTS.json SLIPS.json[,MORE.json] TREE [TREE...]

Each TREE is a git worktree of one commit with a built build/ci
(bash scripts/build build/ci). One slip runs in each tree at a time:

1. the slip's line is changed (the original is kept in
   build/ci/mutation-applied.json until it is back);
2. the test programs that depend on the file are found: the objects that
   compile or include it (compile database, ninja's deps log), up through
   libraries to the programs ctest runs; a script test (a road test) counts
   when its script, arguments or environment name a program that changed;
3. only those are built (a build failure: "did not compile");
4. their ctest tests run, inside tests/support/suite_scope.sh, with a
   per-test timeout and a budget for the slip's test runs (past it:
   "timeout");
5. when some failed, they run once more with the slip (MUT_CONFIRM=0
   leaves that out): only those failing again count, the others are listed
   as "unconfirmed" (mostly tests that collided with another tree's at the
   same moment); then the file is restored, rebuilt, and those tests run
   again on the clean tree: a test that failed with the slip and passes
   clean caught it ("caught"); otherwise the slip "survived".

Steps 3 to 5 go in two stages: first the test programs in the file's own
folder (or the nearest folder above it that holds some: two levels at least
under src/, one in the engine's and other top folders), then all the others with the script tests. A catch in the first stage
ends the slip; a survivor has run every dependent test. A utility library
that every program links would otherwise have every slip in it build and run
the whole suite.

Each slip's record is added to RESULTS.json when it ends; slips already
there are skipped, so a stopped run goes on where it was. Logs of each slip
are kept in RESULTS-logs/<id>/. The changed file is always restored (also on
Ctrl-C or SIGTERM; after a crash, the next run restores it first) and what
each slip built is built clean again before its tree takes the next: a
program built with a slip must not reach a later slip's script tests, which
need not rebuild it. After each slip the folders every test user needs
("/", "/tmp" and a few more) must still have the mode and owner they had at
the start, and the product's machine folder (/var/lib/Hollin) must not have
appeared: a change is put back at once and named in the slip's record
("machine_changed").

Settings (environment):
  MUT_JOBS=4            ctest -j within a tree
  MUT_BUILD_JOBS=4      ninja -j within a tree
  MUT_BUDGET=2400       seconds for one slip's test run
  MUT_TEST_TIMEOUT=300  ctest --timeout (tests without a TIMEOUT of their own)
  MUT_BUILD_BUDGET=1800 seconds for one build
  MUT_SCRIPT_TESTS=1    0 leaves out script (road) tests
  MUT_CONFIRM=1         0 leaves out the second run of the failed tests
  MUT_BUILD_DIR=build/ci
"""
import datetime
import json
import os
import queue
import re
import shutil
import signal
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import build_graph  # noqa: E402
import slips as slipmod  # noqa: E402
import test_runs  # noqa: E402


def setting(name, default):
    return type(default)(os.environ.get(name, default))


JOBS = setting("MUT_JOBS", 4)
BUILD_JOBS = setting("MUT_BUILD_JOBS", 4)
BUDGET = setting("MUT_BUDGET", 2400.0)
TEST_TIMEOUT = setting("MUT_TEST_TIMEOUT", 300)
BUILD_BUDGET = setting("MUT_BUILD_BUDGET", 1800.0)
SCRIPT_TESTS = setting("MUT_SCRIPT_TESTS", 1)
CONFIRM = setting("MUT_CONFIRM", 1)
BUILD_DIR = os.environ.get("MUT_BUILD_DIR", "build/ci")

COUNTED = ("caught", "survived", "did not compile", "timeout")


def now():
    return datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")


def say(msg):
    print(f"{datetime.datetime.now().strftime('%H:%M:%S')} {msg}", flush=True)


class Results:
    """RESULTS.json: one record per finished slip, written whole after each."""

    def __init__(self, path):
        self.path = path
        self.lock = threading.Lock()
        self.records = []
        if os.path.exists(path):
            with open(path, encoding="utf-8") as f:
                self.records = json.load(f)

    def done_ids(self):
        return {r["id"] for r in self.records}

    def add(self, record):
        with self.lock:
            self.records = [r for r in self.records if r["id"] != record["id"]] + [record]
            tmp = self.path + ".tmp"
            with open(tmp, "w", encoding="utf-8") as f:
                json.dump(self.records, f, indent=1, ensure_ascii=False)
                f.write("\n")
            os.replace(tmp, self.path)


class Dependents:
    """Which build outputs and tests one source file reaches (one index for all trees)."""

    def __init__(self, tree, build_dir, tests):
        say(f"reading the build graph and deps log of {build_dir}")
        self.graph = build_graph.NinjaGraph(build_dir)
        self.sources = build_graph.SourceIndex(tree, build_dir)
        self.tree = tree
        self.build_dir = build_dir
        self.programs = set()
        for test in tests:
            prog = self.program_of(test)
            if prog:
                self.programs.add(prog)
            elif test["name"].endswith("_NOT_BUILT"):
                out = self.graph.phony_output(test["name"][:-len("_NOT_BUILT")])
                if out:
                    self.programs.add(out)
        self._scripts = {}
        self._cache = {}
        self.lock = threading.Lock()

    def program_of(self, test, build_dir=None):
        """The test's program relative to the build folder, if the build made it."""
        cmd = test.get("command") or []
        if not cmd:
            return None
        build_dir = build_dir or self.build_dir
        path = os.path.normpath(cmd[0])
        if path.startswith(build_dir + os.sep):
            return os.path.relpath(path, build_dir)
        return None

    def reach(self, source, build_dir):
        """(objects, near programs, all test programs, other linked outputs) for SOURCE.

        Near programs are those in the file's own folder, or the nearest
        folder above it that holds some: two levels at least under src/,
        where one level would be nearly every program; one level in the
        other top folders (the engine keeps its tests beside src/)."""
        with self.lock:
            if source in self._cache:
                return self._cache[source]
        objects = self.sources.objects_of(source)
        _direct, linked = build_graph.linked_reach(self.graph, build_dir, objects)
        programs = linked & self.programs
        parts = source.split("/")[:-1]
        near = set()
        shallowest = 2 if parts[:1] == ["src"] else 1
        for depth in range(len(parts), shallowest - 1, -1):
            folder = "/".join(parts[:depth]) + "/"
            near = {p for p in programs if p.startswith(folder)}
            if near:
                break
        entry = (objects, near, programs, linked - self.programs)
        with self.lock:
            self._cache[source] = entry
        return entry

    def _script_text(self, path):
        if path not in self._scripts:
            try:
                with open(path, encoding="utf-8", errors="replace") as f:
                    self._scripts[path] = f.read()
            except OSError:
                self._scripts[path] = ""
        return self._scripts[path]

    def script_test_uses(self, test, tree, build_dir, outputs):
        """Which of OUTPUTS (linked outputs, relative) a script test names."""
        cmd = test.get("command") or []
        env = [v for p in test.get("properties", []) if p["name"] == "ENVIRONMENT" for v in p["value"]]
        words = " ".join(cmd + env)
        text = words
        for arg in cmd:
            if arg.startswith(tree + os.sep) and not arg.startswith(build_dir + os.sep) and os.path.isfile(arg):
                text += "\n" + self._script_text(arg)
        used = set()
        for out in outputs:
            name = re.escape(os.path.basename(out))
            if os.path.join(build_dir, out) in words or \
                    re.search(rf"(?<![\w.-]){name}(?![\w-])", text):
                used.add(out)
        return used


class Tree:
    def __init__(self, root):
        self.root = os.path.abspath(root)
        self.build_dir = os.path.join(self.root, BUILD_DIR)
        self.journal = slipmod.Journal(self.root, self.build_dir)
        self.scope = test_runs.TestScope(self.root, self.build_dir)
        self.touched = set()      # targets built with a slip in them
        self._tests = None
        self.name = os.path.basename(self.root)

    def tests(self):
        """ctest's tests in this tree. Listed once (each listing runs discovery,
        several seconds); again only while some test program was not built yet,
        as its placeholder gives way to its tests once it is."""
        if self._tests is None or any(t["name"].endswith("_NOT_BUILT") for t in self._tests):
            self._tests = self.scope.list_tests()
        return self._tests

    def commit(self):
        return subprocess.run(["git", "-C", self.root, "rev-parse", "HEAD"], capture_output=True,
                              text=True).stdout.strip()

    def file_is_clean(self, rel):
        return subprocess.run(["git", "-C", self.root, "diff", "--quiet", "HEAD", "--", rel]).returncode == 0

    def build(self, targets, log_path, stop):
        cmd = ["ninja", "-C", self.build_dir, f"-j{BUILD_JOBS}"] + sorted(targets)
        return test_runs.run_bounded(cmd, log_path, BUILD_BUDGET, stop, pid_file=self.scope.pid_file)


def index_tests(tests):
    """{name: 1-based index} for the tests as ctest numbers them."""
    return {t["name"]: i for i, t in enumerate(tests, 1)}


# Folders every test user needs and a slip in a root test could change (a
# lock under "/" once made "/" private). A change makes every later slip's
# test-user tests fail, so each is put back at once and named in the record.
WATCHED_FOLDERS = ("/", "/tmp", "/run", "/etc", "/usr", "/var", "/home", "/dev/shm")
# The product's machine-wide state: a slip that takes a test's folder for the
# machine's makes it on the real system (the suite keeps /var writable), and
# a client started later finds it unreadable.
WATCHED_ABSENT = ("/var/lib/Hollin",)


class MachineGuard:
    def __init__(self):
        self.lock = threading.Lock()
        self.expected = {p: self.look(p) for p in WATCHED_FOLDERS if os.path.isdir(p)}
        self.absent = [p for p in WATCHED_ABSENT if not os.path.lexists(p)]

    @staticmethod
    def look(path):
        info = os.lstat(path)
        return info.st_mode & 0o7777, info.st_uid, info.st_gid

    def restore_changes(self):
        """Puts back what changed since the start; returns what it found."""
        found = []
        with self.lock:
            for path, (mode, uid, gid) in self.expected.items():
                now = self.look(path)
                if now == (mode, uid, gid):
                    continue
                found.append(f"{path} was mode {now[0]:o} owner {now[1]}:{now[2]}")
                os.chown(path, uid, gid)
                os.chmod(path, mode)
            for path in self.absent:
                if os.path.lexists(path):
                    found.append(f"{path} was made")
                    shutil.rmtree(path, ignore_errors=True)
        return found


class Runner:
    def __init__(self, results_path, slips, trees):
        self.results = Results(results_path)
        self.logs = os.path.splitext(results_path)[0] + "-logs"
        self.slips = slips
        self.trees = trees
        self.stop = threading.Event()
        self.deps = None
        self.machine = MachineGuard()

    def prepare(self):
        commits = {t.name: t.commit() for t in self.trees}
        if len(set(commits.values())) > 1:
            sys.exit(f"the trees are at different commits: {commits}")
        for tree in self.trees:
            if not os.path.exists(os.path.join(tree.build_dir, "build.ninja")):
                sys.exit(f"{tree.build_dir} is not built (bash scripts/build {BUILD_DIR})")
            ended = test_runs.end_left_group(tree.scope.pid_file, tree.root)
            if ended:
                say(f"{tree.name}: ended {ended} processes an earlier run left running")
            restored = tree.journal.restore()
            if restored:
                say(f"{tree.name}: restored {restored}, left changed by an earlier run")
                tree.touched.add(("restored", restored))
            tree.scope.clear()
            tree.scope.sweep_test_users()
        self.commit = commits[self.trees[0].name]
        first = self.trees[0]
        self.deps = Dependents(first.root, first.build_dir, first.tests())
        say(f"{len(self.deps.programs)} test programs at {self.commit[:10]}")

    def run(self):
        done = self.results.done_ids()
        todo = queue.Queue()
        skipped = 0
        for slip in self.slips:
            if slip["id"] in done:
                skipped += 1
            else:
                todo.put(slip)
        say(f"{todo.qsize()} slips to run in {len(self.trees)} trees ({skipped} done before)")
        workers = [threading.Thread(target=self.work, args=(tree, todo), daemon=True) for tree in self.trees]
        for w in workers:
            w.start()
        while any(w.is_alive() for w in workers):
            for w in workers:
                w.join(timeout=0.5)
        self.finish()

    def finish(self):
        """Restores every tree and builds what the slips built clean again (trees at once)."""
        threads = [threading.Thread(target=self.rebuild_clean, args=(tree,)) for tree in self.trees]
        for t in threads:
            t.start()
        for t in threads:
            while t.is_alive():
                t.join(timeout=0.5)
        for tree in self.trees:
            tree.scope.sweep_test_users()

    def rebuild_clean(self, tree, log=None):
        restored = tree.journal.restore()
        if restored:
            tree.touched.add(("restored", restored))
        targets = set()
        for kind, item in tree.touched:
            if kind == "target":
                targets.add(item)
            else:
                objects, _near, programs, _others = self.deps.reach(item, tree.build_dir)
                targets |= programs or objects
        if not targets:
            return
        if log is None:
            say(f"{tree.name}: building {len(targets)} targets clean again")
            log = os.path.join(self.logs, f"final-build-{tree.name}.log")
        os.makedirs(os.path.dirname(log), exist_ok=True)
        code, _ = tree.build(targets, log, threading.Event())
        if code != 0:
            # Kept, so that the next slip's rebuild or the run's end tries again.
            say(f"{tree.name}: the clean rebuild failed, see {log}")
            return
        tree.touched.clear()

    def work(self, tree, todo):
        while not self.stop.is_set():
            try:
                slip = todo.get_nowait()
            except queue.Empty:
                return
            try:
                record = self.run_slip(tree, slip)
            except test_runs.Stopped:
                tree.journal.restore()
                say(f"{tree.name}: {slip['id']} stopped, file restored")
                return
            except Exception as exc:  # a fault of the runner: the slip is recorded, the run goes on
                tree.journal.restore()
                record = self.record(slip, tree, "error", note=f"{type(exc).__name__}: {exc}")
            finally:
                if os.path.exists(tree.journal.path):
                    tree.journal.restore()
            changed = self.machine.restore_changes()
            # A program the slip built must not reach a later slip's script
            # tests, which need not rebuild it.
            self.rebuild_clean(tree, os.path.join(self.logs, slip["id"], "after-build.log"))
            if changed:
                record["machine_changed"] = changed
                say(f"{tree.name}: {slip['id']} changed the machine, put back: {'; '.join(changed)}")
            self.results.add(record)
            say(f"{tree.name}: {slip['id']} {record['status']}"
                f"{' by ' + ', '.join(record['caught_by'][:3]) if record.get('caught_by') else ''}"
                f" ({record.get('seconds', 0):.0f} s)")

    def record(self, slip, tree, status, **extra):
        rec = {k: slip[k] for k in slipmod.FIELDS}
        rec.update(status=status, tree=tree.name, commit=self.commit, ended=now())
        rec.update(extra)
        return rec

    def run_slip(self, tree, slip):
        started = time.monotonic()
        logs = os.path.join(self.logs, slip["id"])
        os.makedirs(logs, exist_ok=True)
        for old in os.listdir(logs):
            os.remove(os.path.join(logs, old))
        if slip.get("lost"):
            return self.record(slip, tree, "lost", note=slip.get("lost_reason", ""))
        if not os.path.exists(os.path.join(tree.root, slip["file"])):
            return self.record(slip, tree, "not applied", note="no such file")
        if not tree.file_is_clean(slip["file"]):
            return self.record(slip, tree, "not applied", note="the file has local changes in the tree")
        objects, near, programs, others = self.deps.reach(slip["file"], tree.build_dir)
        try:
            tree.journal.apply(slip)
        except slipmod.SlipError as exc:
            return self.record(slip, tree, "not applied", note=f"{exc} (relocate.py finds moved lines)")
        say(f"{tree.name}: {slip['id']} {slip['file']}:{slip['line']} "
            f"({len(near)} near and {len(programs) - len(near)} further test programs)")

        script_outputs = set()
        if SCRIPT_TESTS and others:
            for test in tree.tests():
                if not self.deps.program_of(test, tree.build_dir) and test.get("command"):
                    script_outputs |= self.deps.script_test_uses(test, tree.root, tree.build_dir, others)
        # Near programs first: a catch there spares building and running the rest.
        far = set(programs) - set(near)
        stages = [s for s in ((set(near), set()), (far, script_outputs)) if s[0] or s[1]]
        if len(stages) == 2 and not stages[0][0]:
            stages = stages[1:]
        base = dict(test_programs=len(programs), near_programs=sorted(near)[:20],
                    script_programs=sorted(script_outputs), build_s=0.0, test_s=0.0, tests_run=0,
                    failed_with_slip=[])
        if not stages:
            built, _ = self.build_slip(tree, set(objects), logs, base, started, slip)
            tree.journal.restore()
            if built is not None:
                return built
            return self.record(slip, tree, "survived", note="no test depends on the file", **base,
                               seconds=round(time.monotonic() - started, 1))
        spent = 0.0
        for n, (stage_programs, stage_scripts) in enumerate(stages, 1):
            if not os.path.exists(tree.journal.path):
                tree.journal.apply(slip)
            targets = stage_programs | stage_scripts
            failed_build, _ = self.build_slip(tree, targets, logs, base, started, slip, stage=n)
            if failed_build is not None:
                tree.journal.restore()
                return failed_build
            tests = tree.tests()
            index = index_tests(tests)
            chosen = []
            for test in tests:
                prog = self.deps.program_of(test, tree.build_dir)
                if prog in stage_programs:
                    chosen.append(test["name"])
                elif not prog and test.get("command") and stage_scripts and \
                        self.deps.script_test_uses(test, tree.root, tree.build_dir, stage_scripts):
                    chosen.append(test["name"])
            if not chosen:
                continue
            outcome, test_s, partial = tree.scope.run_tests(
                [index[t] for t in chosen], os.path.join(logs, f"slip-tests-{n}.log"),
                os.path.join(logs, f"slip-tests-{n}.xml"), max(BUDGET - spent, 1), TEST_TIMEOUT, JOBS, self.stop)
            spent += test_s
            base["test_s"] = round(spent, 1)
            base["tests_run"] += len(chosen)
            if outcome is None:
                tree.journal.restore()
                failed = sorted(t for t, st in (partial or {}).items() if st == "failed")
                return self.record(slip, tree, "timeout", note=f"the tests ran past the budget of {BUDGET:.0f} s",
                                   failed_before_timeout=failed, **base, seconds=round(time.monotonic() - started, 1))
            failed = sorted(t for t, st in outcome.items() if st == "failed")
            base["skipped"] = base.get("skipped", 0) + sum(1 for st in outcome.values() if st == "skipped")
            missing = sorted(set(chosen) - set(outcome))
            if missing:
                base["no_result"] = base.get("no_result", []) + missing[:50]
            if not failed:
                tree.journal.restore()
                continue
            base["failed_with_slip"] += failed
            # Confirmed while the slip's programs are still built: a second
            # build of them after the clean run would cost as much again.
            if CONFIRM:
                failed = self.confirm(tree, failed, logs, base, n)
            tree.journal.restore()
            if not failed:
                continue
            caught_by = self.check_clean(tree, targets, failed, logs, base, n)
            if caught_by is None:
                return self.record(slip, tree, "error", note="the clean tree did not build", **base,
                                   seconds=round(time.monotonic() - started, 1))
            if caught_by:
                return self.record(slip, tree, "caught", caught_by=caught_by, stages_run=n, **base,
                                   seconds=round(time.monotonic() - started, 1))
        tree.journal.restore()
        return self.record(slip, tree, "survived", **base, seconds=round(time.monotonic() - started, 1))

    def build_slip(self, tree, targets, logs, base, started, slip, stage=0):
        """Builds TARGETS with the slip in. Returns (record or None, seconds):
        a record when the build failed."""
        tree.touched.update(("target", t) for t in targets)
        code, build_s = tree.build(targets, os.path.join(logs, f"build-{stage}.log"), self.stop)
        base["build_s"] = round(base.get("build_s", 0) + build_s, 1)
        if code == 0:
            return None, build_s
        status = "did not compile" if code is not None else "error"
        return self.record(slip, tree, status,
                           note="" if code is not None else "the build ran past MUT_BUILD_BUDGET",
                           build_tail=tail(os.path.join(logs, f"build-{stage}.log")), **base,
                           seconds=round(time.monotonic() - started, 1)), build_s

    def confirm(self, tree, failed, logs, base, stage):
        """Runs the failed tests once more with the slip: only those that
        fail again count. One that passes now failed the first time for some
        other reason (often another tree's test at the same moment)."""
        again = self.rerun(tree, failed, logs, f"confirm-tests-{stage}", base, "confirm_test_s")
        unconfirmed = sorted(t for t in failed if again.get(t) != "failed")
        if unconfirmed:
            base["unconfirmed"] = base.get("unconfirmed", []) + unconfirmed
        return sorted(t for t in failed if again.get(t) == "failed")

    def rerun(self, tree, names, logs, label, base, time_key):
        """Runs the named tests again in TREE as it stands; adds the time to
        BASE[TIME_KEY] and returns each test's outcome (what finished, when
        the budget ran out)."""
        index = index_tests(tree.tests())
        results, seconds, partial = tree.scope.run_tests(
            [index[t] for t in names if t in index], os.path.join(logs, f"{label}.log"),
            os.path.join(logs, f"{label}.xml"), BUDGET, TEST_TIMEOUT, JOBS, self.stop)
        base[time_key] = round(base.get(time_key, 0) + seconds, 1)
        return results if results is not None else partial or {}

    def check_clean(self, tree, targets, failed, logs, base, stage):
        """Runs FAILED again on the clean tree. Returns the tests that pass
        there (None when the clean tree does not build)."""
        code, clean_build_s = tree.build(targets, os.path.join(logs, f"clean-build-{stage}.log"), self.stop)
        base["clean_build_s"] = round(base.get("clean_build_s", 0) + clean_build_s, 1)
        if code != 0:
            return None
        tree.touched.difference_update(("target", t) for t in targets)
        clean = self.rerun(tree, failed, logs, f"clean-tests-{stage}", base, "clean_test_s")
        also = sorted(t for t in failed if clean.get(t) != "passed")
        if also:
            base["failed_clean_too"] = base.get("failed_clean_too", []) + also
        return sorted(t for t in failed if clean.get(t) == "passed")


def tail(path, lines=30):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            text = f.read().splitlines()
    except OSError:
        return ""
    errors = [l for l in text if "error:" in l or l.startswith("FAILED:")]
    return "\n".join((errors or text)[-lines:])


def main(argv):
    if len(argv) < 4:
        sys.exit(__doc__)
    results_path, slips_arg, tree_args = argv[1], argv[2], argv[3:]
    slips = slipmod.load(slips_arg)
    trees = [Tree(t) for t in tree_args]
    if len({t.root for t in trees}) != len(trees):
        sys.exit("a tree is named twice")
    runner = Runner(os.path.abspath(results_path), slips, trees)

    def on_signal(signum, _frame):
        if runner.stop.is_set():
            say("second signal: leaving without the clean rebuild (files are restored)")
            for tree in trees:
                tree.journal.restore()
            os._exit(130)
        say(f"signal {signum}: stopping; the slips running now are restored and not recorded")
        runner.stop.set()

    for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(sig, on_signal)
    try:
        runner.prepare()
        runner.run()
    finally:
        for tree in trees:
            if tree.journal.restore():
                say(f"{tree.name}: restored on the way out")
    counts = {}
    for r in runner.results.records:
        counts[r["status"]] = counts.get(r["status"], 0) + 1
    say("done: " + ", ".join(f"{v} {k}" for k, v in sorted(counts.items())))
    return 130 if runner.stop.is_set() else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
