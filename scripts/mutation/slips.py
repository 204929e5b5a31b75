"""Slips: one-line changes to product files, and how to make and undo them.

A slips file is a JSON list of {id, file, line, old, new, kind}: FILE is
relative to the tree, LINE counts from 1, OLD is the line's text (compared
with blanks trimmed at both ends) and NEW its replacement. A NEW without
leading blanks takes the indentation of the line it replaces.
"""
import base64
import json
import os

KINDS = ("limit", "error path", "decision", "off-switch", "wrong field")
FIELDS = ("id", "file", "line", "old", "new", "kind")


class SlipError(Exception):
    pass


def load(paths):
    """Reads one or more slips files (a list, or a string with commas)."""
    if isinstance(paths, str):
        paths = [p for p in paths.split(",") if p]
    slips, seen = [], {}
    for path in paths:
        with open(path, encoding="utf-8") as f:
            data = json.load(f)
        if isinstance(data, dict):
            data = data.get("slips", [])
        for slip in data:
            missing = [k for k in FIELDS if k not in slip]
            if missing:
                raise SlipError(f"{path}: slip {slip.get('id', '?')} lacks {', '.join(missing)}")
            if slip["kind"] not in KINDS:
                raise SlipError(f"{path}: slip {slip['id']}: kind {slip['kind']!r} is not one of {', '.join(KINDS)}")
            sid = str(slip["id"])
            if sid in seen:
                raise SlipError(f"slip id {sid} is in both {seen[sid]} and {path}")
            seen[sid] = path
            slips.append(dict(slip, id=sid, line=int(slip["line"])))
    return slips


def read_lines(path):
    with open(path, "rb") as f:
        return f.read().decode("utf-8", errors="surrogateescape").splitlines(keepends=True)


def same_text(a, b):
    return a.strip() == b.strip()


def changed_lines(lines, slip):
    """LINES with the slip made, or SlipError when the line does not hold OLD."""
    idx = slip["line"] - 1
    if not 0 <= idx < len(lines):
        raise SlipError(f"line {slip['line']} is past the end ({len(lines)} lines)")
    current = lines[idx]
    body = current.rstrip("\r\n")
    if not same_text(body, slip["old"]):
        raise SlipError(f"line {slip['line']} holds {body.strip()!r}, not {slip['old'].strip()!r}")
    ending = current[len(body):] or "\n"
    new = slip["new"].rstrip("\r\n")
    if new == new.lstrip():
        new = body[:len(body) - len(body.lstrip())] + new
    if same_text(new, body):
        raise SlipError("new text is the same as the old")
    out = list(lines)
    out[idx] = new + ending
    return out


class Journal:
    """The one file a tree has changed, kept beside its build so that any
    later run restores it, even after this one was killed."""

    def __init__(self, tree, build_dir):
        self.tree = tree
        self.path = os.path.join(build_dir, "mutation-applied.json")

    def apply(self, slip):
        target = os.path.join(self.tree, slip["file"])
        with open(target, "rb") as f:
            original = f.read()
        lines = original.decode("utf-8", errors="surrogateescape").splitlines(keepends=True)
        changed = "".join(changed_lines(lines, slip)).encode("utf-8", errors="surrogateescape")
        tmp = self.path + ".tmp"
        with open(tmp, "w", encoding="utf-8") as f:
            json.dump({"id": slip["id"], "file": slip["file"],
                       "original": base64.b64encode(original).decode("ascii")}, f)
            f.flush()
            os.fsync(f.fileno())
        os.replace(tmp, self.path)
        with open(target, "wb") as f:
            f.write(changed)

    def restore(self):
        """Puts back the file a slip changed, if any. Returns its path or None.

        The restored file gets a new modification time, so ninja rebuilds
        what was built from the slip."""
        if not os.path.exists(self.path):
            return None
        with open(self.path, encoding="utf-8") as f:
            entry = json.load(f)
        target = os.path.join(self.tree, entry["file"])
        with open(target, "wb") as f:
            f.write(base64.b64decode(entry["original"]))
        os.remove(self.path)
        return entry["file"]


def relocate(slip, lines, old_line_text=None, window=40):
    """Finds the slip's line in LINES (the file as it is now).

    Returns (line, how): the line it stands at now, or None when lost.
    The nearest line holding OLD within WINDOW lines of the old place wins;
    beyond that, a line holding OLD anywhere counts only when it is unique.
    """
    want = slip["old"]
    idx = slip["line"] - 1
    if 0 <= idx < len(lines) and same_text(lines[idx], want):
        return slip["line"], "in place"
    for dist in range(1, window + 1):
        for cand in (idx - dist, idx + dist):
            if 0 <= cand < len(lines) and same_text(lines[cand], want):
                return cand + 1, f"moved {cand - idx:+d}"
    hits = [i for i, text in enumerate(lines) if same_text(text, want)]
    if len(hits) == 1:
        return hits[0] + 1, f"moved {hits[0] - idx:+d} (unique in file)"
    if hits:
        return None, f"text found {len(hits)} times, none near line {slip['line']}"
    return None, "text not in file"
