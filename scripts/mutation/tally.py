#!/usr/bin/env python3
"""Counts a mutation run's results.

    tally.py RESULTS.json [--markdown]

Prints how many slips were caught, survived, did not compile or ran out of
time; the rate over the slips that compiled and finished (caught / (caught
+ survived)); the same by kind and by top folder (the first folder, or the
first two under src/); then every survivor with file:line, old -> new.
Records of other kinds (not applied, lost, error) are listed apart and
left out of the counts.
"""
import collections
import json
import sys

COUNTED = ("caught", "survived", "did not compile", "timeout")


def folder(path):
    parts = path.split("/")
    return "/".join(parts[:2]) if parts[0] == "src" and len(parts) > 2 else parts[0]


def rate(c):
    done = c["caught"] + c["survived"]
    return f"{100 * c['caught'] / done:.0f} %" if done else "-"


def table(title, groups, markdown):
    rows = [(name, c) for name, c in sorted(groups.items())]
    if markdown:
        print(f"\n| {title} | caught | survived | did not compile | timeout | rate |\n|---|---|---|---|---|---|")
        for name, c in rows:
            print(f"| {name} | {c['caught']} | {c['survived']} | {c['did not compile']} | {c['timeout']} | {rate(c)} |")
        return
    width = max([len(title)] + [len(n) for n, _ in rows])
    print(f"\n{title:<{width}}  caught survived  no-build timeout  rate")
    for name, c in rows:
        print(f"{name:<{width}}  {c['caught']:>6} {c['survived']:>8} {c['did not compile']:>9} {c['timeout']:>8}  {rate(c):>4}")


def main(argv):
    if len(argv) < 2:
        sys.exit(__doc__)
    markdown = "--markdown" in argv[2:]
    with open(argv[1], encoding="utf-8") as f:
        records = json.load(f)
    total = collections.Counter()
    by_kind = collections.defaultdict(collections.Counter)
    by_folder = collections.defaultdict(collections.Counter)
    others = []
    for r in records:
        if r["status"] not in COUNTED:
            others.append(r)
            continue
        total[r["status"]] += 1
        by_kind[r["kind"]][r["status"]] += 1
        by_folder[folder(r["file"])][r["status"]] += 1
    counted = sum(total.values())
    print(f"{counted} slips: {total['caught']} caught, {total['survived']} survived, "
          f"{total['did not compile']} did not compile, {total['timeout']} timeout")
    print(f"rate: {total['caught']} of {total['caught'] + total['survived']} that compiled and finished"
          f" were caught ({rate(total)})")
    secs = [r["seconds"] for r in records if r["status"] in COUNTED and r.get("seconds")]
    if secs:
        print(f"time per slip: {sum(secs) / len(secs):.0f} s on average, {max(secs):.0f} s at most")
    table("kind", by_kind, markdown)
    table("folder", by_folder, markdown)
    survivors = [r for r in records if r["status"] == "survived"]
    if survivors:
        print("\nsurvivors:")
        for r in sorted(survivors, key=lambda r: (r["file"], r["line"])):
            why = f"  [{r['note']}]" if r.get("note") else ""
            if r.get("failed_clean_too"):
                why += f"  [failed clean too: {', '.join(r['failed_clean_too'][:3])}]"
            print(f"  {r['id']} {r['file']}:{r['line']} ({r['kind']}): {r['old'].strip()} -> {r['new'].strip()}{why}")
    for status in ("timeout", "did not compile"):
        rows = [r for r in records if r["status"] == status]
        if rows:
            print(f"\n{status}:")
            for r in rows:
                extra = ""
                if r.get("failed_before_timeout"):
                    extra = f"  [failed before the budget ran out: {', '.join(r['failed_before_timeout'][:3])}]"
                print(f"  {r['id']} {r['file']}:{r['line']}: {r['old'].strip()} -> {r['new'].strip()}{extra}")
    shaky = collections.Counter(t for r in records for t in r.get("unconfirmed", []) + r.get("failed_clean_too", []))
    if shaky:
        print("\ntests that failed where they should not have (with a slip but not again, or on the clean tree too):")
        for name, n in shaky.most_common():
            print(f"  {name} ({n}x)")
    if others:
        print("\nnot counted:")
        for r in others:
            print(f"  {r['id']} {r['file']}:{r['line']}: {r['status']} ({r.get('note', '')})")


if __name__ == "__main__":
    main(sys.argv)
