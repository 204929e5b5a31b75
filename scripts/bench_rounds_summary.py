#!/usr/bin/env python3
"""Summarises the pair lines of several rounds of scripts/bench.

Reads ROUND_DIR/<round>/<program>.log for every round and prints one line
per program and pair: the median of our time, of the peer's time and of the
ratio, the ratio's spread (lowest to highest round), and a verdict that
calls us faster or slower than the peer only where the whole spread lies on
that side of 1.

    scripts/bench_rounds_summary.py [--markdown] ROUND_DIR

--markdown prints the same as rows of a Markdown table, as BENCHMARKS.md
gives them.
"""
import pathlib
import re
import statistics
import sys

PAIR = re.compile(r"^pair (?P<name>\S+)\s+ours=(?P<ours>[0-9.e+-]+) ?(?P<unit>\S*).*?\s+peer=(?P<peer>[0-9.e+-]+)"
                  r".*?\s+ratio=(?P<ratio>[0-9.e+-]+)(?:\s+peer: (?P<config>.*))?$")


def collect(root):
    rows = {}
    for log in sorted(root.glob("*/*.log")):
        for line in log.read_text(errors="replace").splitlines():
            match = PAIR.match(line)
            if not match:
                continue
            key = (log.stem, match["name"], match["config"] or "")
            row = rows.setdefault(key, {"unit": match["unit"], "ours": [], "peer": [], "ratio": []})
            for field in ("ours", "peer", "ratio"):
                row[field].append(float(match[field]))
    return rows


def verdict(ratios):
    if min(ratios) > 1:
        return "faster than the peer"
    if max(ratios) < 1:
        return "slower than the peer"
    return "within the spread of the peer"


def main():
    arguments = sys.argv[1:]
    markdown = arguments[:1] == ["--markdown"]
    if markdown:
        arguments = arguments[1:]
    if len(arguments) != 1:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    rows = collect(pathlib.Path(arguments[0]))
    for (program, name, config), row in rows.items():
        ratios = row["ratio"]
        program = f"`{program}`" if markdown else program
        line = (f"{program} | {name} | {statistics.median(row['ours']):.4g} {row['unit']} | "
                f"{statistics.median(row['peer']):.4g} {row['unit']} | {statistics.median(ratios):.3g} "
                f"({min(ratios):.3g}-{max(ratios):.3g}, {len(ratios)} runs) | {verdict(ratios)} | {config}")
        print(f"| {line} |" if markdown else line)
    return 0


if __name__ == "__main__":
    sys.exit(main())
