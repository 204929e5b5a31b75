#!/usr/bin/env python3
"""Finds each slip's line again in a tree whose files moved on since the draw.

    relocate.py DRAW_COMMIT TREE SLIPS.json OUT.json

For each slip, the file as it was at DRAW_COMMIT is compared with the file
in TREE now: a line that lies in an unchanged stretch goes where that
stretch went. Otherwise the line holding OLD nearest the old place (within
40 lines) is taken, and past that one anywhere in the file if it is the only
one. A renamed file is followed (git's rename detection). OUT.json holds the
slips with LINE (and FILE) updated, and "moved" saying how; a slip that
could not be placed has "lost": true and "lost_reason".
"""
import difflib
import json
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import slips as slipmod  # noqa: E402


def git(tree, *args):
    return subprocess.run(["git", "-C", tree, *args], capture_output=True, text=True,
                          errors="surrogateescape")


def renames(tree, commit):
    out = git(tree, "diff", "-M", "--name-status", commit, "--")
    moved = {}
    for line in out.stdout.splitlines():
        parts = line.split("\t")
        if parts[0].startswith("R") and len(parts) == 3:
            moved[parts[1]] = parts[2]
    return moved


def through_diff(old_lines, new_lines, line):
    """The line's number in NEW_LINES when it lies in an unchanged stretch."""
    matcher = difflib.SequenceMatcher(None, old_lines, new_lines, autojunk=False)
    idx = line - 1
    for a, b, size in matcher.get_matching_blocks():
        if a <= idx < a + size:
            return b + (idx - a) + 1
    return None


def relocate_one(slip, tree, commit, moved_files):
    out = dict(slip)
    out.pop("lost", None)
    out.pop("lost_reason", None)
    path = slip["file"]
    if not os.path.exists(os.path.join(tree, path)) and path in moved_files:
        path = moved_files[path]
        out["file"] = path
    full = os.path.join(tree, path)
    if not os.path.exists(full):
        out.update(lost=True, lost_reason="file is gone")
        return out
    new_lines = slipmod.read_lines(full)
    old = git(tree, "show", f"{commit}:{slip['file']}")
    if old.returncode == 0:
        old_lines = old.stdout.splitlines(keepends=True)
        line = through_diff(old_lines, new_lines, slip["line"])
        if line and slipmod.same_text(new_lines[line - 1], slip["old"]):
            out["line"] = line
            out["moved"] = "in place" if line == slip["line"] and path == slip["file"] else \
                f"moved {line - slip['line']:+d} with its stretch"
            return out
    line, how = slipmod.relocate(slip, new_lines)
    if line is None:
        out.update(lost=True, lost_reason=how)
    else:
        out["line"], out["moved"] = line, how
    return out


def main(argv):
    if len(argv) != 5:
        sys.exit(__doc__)
    _, commit, tree, slips_path, out_path = argv
    tree = os.path.abspath(tree)
    slips = slipmod.load([slips_path])
    moved_files = renames(tree, commit)
    result = [relocate_one(s, tree, commit, moved_files) for s in slips]
    with open(out_path, "w", encoding="utf-8") as f:
        json.dump(result, f, indent=1, ensure_ascii=False)
        f.write("\n")
    lost = [s for s in result if s.get("lost")]
    moved = [s for s in result if not s.get("lost") and s.get("moved") != "in place"]
    print(f"{len(result)} slips: {len(result) - len(lost) - len(moved)} in place, {len(moved)} moved, {len(lost)} lost")
    for s in moved:
        print(f"  moved {s['id']}: {s['file']}:{s['line']} ({s['moved']})")
    for s in lost:
        print(f"  lost  {s['id']}: {s['file']}:{s['line']} ({s['lost_reason']})")


if __name__ == "__main__":
    main(sys.argv)
