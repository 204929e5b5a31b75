"""What a change to one source file reaches in a built CMake/Ninja tree.

A source file reaches the objects that compile it (the compile database) or
include it (ninja's deps log, so the tree must have been built once), and
from there every output whose build edge takes one of those as an input:
static and shared libraries, executables, generated files. Order-only inputs
are followed only from executables: CMake makes a program that a test starts
(add_dependencies) an order-only input of that test's edges.

A static library member only reaches a program that the linker pulled it
into: a linked output counts when it defines one of the object's own
(strong, global) symbols, or links a shared library that counts. An object
without such symbols is taken to reach every output above it.

Paths are kept relative to the build folder for outputs and relative to the
source tree for sources, so one index serves every checkout of one commit.
"""
import collections
import concurrent.futures
import json
import os
import subprocess

LINK_RULE_MARKS = ("_EXECUTABLE_LINKER", "_SHARED_LIBRARY_LINKER", "_SHARED_MODULE_LINKER")


def _tokens(text):
    """Splits one ninja build line at unescaped blanks; ':' ends the outputs."""
    tokens, cur, i, n = [], [], 0, len(text)
    while i < n:
        c = text[i]
        if c == "$" and i + 1 < n:
            nxt = text[i + 1]
            if nxt in " :$":
                cur.append(nxt)
                i += 2
                continue
            cur.append(c)
            i += 1
            continue
        if c == " ":
            if cur:
                tokens.append("".join(cur))
                cur = []
        elif c == ":" and ":" not in tokens:
            if cur:
                tokens.append("".join(cur))
                cur = []
            tokens.append(":")
        else:
            cur.append(c)
        i += 1
    if cur:
        tokens.append("".join(cur))
    return tokens


class NinjaGraph:
    """The edges of build.ninja, read once."""

    def __init__(self, build_dir):
        self.build_dir = os.path.abspath(build_dir)
        self.consumers = collections.defaultdict(set)    # input -> outputs
        self.order_consumers = collections.defaultdict(set)
        self.rule = {}                                   # output -> rule
        self._read(os.path.join(self.build_dir, "build.ninja"))

    def node(self, path):
        """A path as the graph names it: relative to the build folder when inside it."""
        if os.path.isabs(path):
            path = os.path.normpath(path)
            if path.startswith(self.build_dir + os.sep):
                return os.path.relpath(path, self.build_dir)
            return path
        return os.path.normpath(path)

    def _read(self, path):
        with open(path, encoding="utf-8", errors="replace") as f:
            text = f.read().replace("$\n", "")
        for line in text.split("\n"):
            if not line.startswith("build "):
                continue
            toks = _tokens(line[6:])
            if ":" not in toks:
                continue
            colon = toks.index(":")
            outs = [self.node(t) for t in toks[:colon] if t != "|"]
            rest = toks[colon + 1:]
            if not rest:
                continue
            rule, ins = rest[0], rest[1:]
            mode = "in"
            for tok in ins:
                if tok in ("|", "||", "|@"):
                    mode = {"|": "in", "||": "order", "|@": "skip"}[tok]
                    continue
                if mode == "skip":
                    continue
                target = self.consumers if mode == "in" else self.order_consumers
                target[self.node(tok)].update(outs)
            for out in outs:
                self.rule[out] = rule

    def is_linked(self, node):
        rule = self.rule.get(node, "")
        return any(mark in rule for mark in LINK_RULE_MARKS)

    def is_executable(self, node):
        return "_EXECUTABLE_LINKER" in self.rule.get(node, "")

    def reached_from(self, nodes):
        """Every node whose edge takes one of NODES as input, transitively."""
        seen, queue = set(nodes), collections.deque(nodes)
        while queue:
            cur = queue.popleft()
            nxt = set(self.consumers.get(cur, ()))
            if self.is_executable(cur) or self.rule.get(cur) == "phony":
                nxt |= self.order_consumers.get(cur, set())
            for out in nxt:
                if out not in seen:
                    seen.add(out)
                    queue.append(out)
        return seen

    def phony_output(self, name):
        """The file a phony target (a CMake target name) stands for, if one."""
        for inp, outs in self.consumers.items():
            if name in outs and self.rule.get(name) == "phony" and self.is_linked(inp):
                return inp
        return None


class SourceIndex:
    """Source file (relative to the tree) -> objects that compile or include it."""

    def __init__(self, tree, build_dir):
        self.tree = os.path.abspath(tree)
        self.build_dir = os.path.abspath(build_dir)
        self.objects = collections.defaultdict(set)
        self._read_compile_database()
        self._read_deps_log()

    def _rel_source(self, path):
        path = os.path.normpath(os.path.join(self.build_dir, path))
        if path.startswith(self.tree + os.sep):
            return os.path.relpath(path, self.tree)
        return None

    def _rel_output(self, path):
        path = os.path.normpath(os.path.join(self.build_dir, path))
        return os.path.relpath(path, self.build_dir)

    def _read_compile_database(self):
        db = os.path.join(self.build_dir, "compile_commands.json")
        if not os.path.exists(db):
            return
        with open(db, encoding="utf-8") as f:
            for entry in json.load(f):
                src = self._rel_source(os.path.join(entry.get("directory", self.build_dir), entry["file"]))
                out = entry.get("output")
                if src and out:
                    self.objects[src].add(self._rel_output(os.path.join(entry.get("directory", self.build_dir), out)))

    def _read_deps_log(self):
        proc = subprocess.Popen(["ninja", "-C", self.build_dir, "-t", "deps"], stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL, text=True, errors="replace")
        current = None
        prefix = self.tree + os.sep
        for line in proc.stdout:
            if not line.strip():
                current = None
            elif not line[0].isspace():
                current = self._rel_output(line.split(": #deps", 1)[0])
            elif current:
                dep = line.strip()
                if not os.path.isabs(dep):
                    dep = os.path.normpath(os.path.join(self.build_dir, dep))
                if dep.startswith(prefix):
                    self.objects[os.path.relpath(dep, self.tree)].add(current)
        proc.wait()

    def objects_of(self, source):
        return set(self.objects.get(os.path.normpath(source), ()))


STRONG_TYPES = set("TDBRGS")


def defined_symbols(path, strong_only=True):
    out = subprocess.run(["nm", "--defined-only", path], capture_output=True, text=True, errors="replace")
    names = set()
    for line in out.stdout.splitlines():
        parts = line.split()
        if len(parts) >= 3 and (not strong_only or parts[1] in STRONG_TYPES):
            names.add(parts[2])
    return names


def linked_reach(graph, build_dir, objects, jobs=8):
    """(direct, all): the linked outputs (relative) that define one of the
    symbols of OBJECTS, and those with every output linked from them."""
    reached = graph.reached_from(objects)
    linked = sorted(n for n in reached if graph.is_linked(n))
    symbols = set()
    for obj in objects:
        path = os.path.join(build_dir, obj)
        if os.path.exists(path):
            symbols |= defined_symbols(path)
    if not symbols:
        return set(), set(linked)

    def defines(node):
        path = os.path.join(build_dir, node)
        if not os.path.exists(path):
            return True  # not built yet: cannot tell, so it counts
        out = subprocess.run(["nm", "--defined-only", path], capture_output=True, text=True, errors="replace")
        for line in out.stdout.splitlines():
            parts = line.split()
            if len(parts) >= 3 and parts[2] in symbols:
                return True
        return False

    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        hits = [n for n, yes in zip(linked, pool.map(defines, linked)) if yes]
    result = set()
    for node in hits:
        result.add(node)
        result |= {n for n in graph.reached_from([node]) if graph.is_linked(n)}
    return set(hits), result
