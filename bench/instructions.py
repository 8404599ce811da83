#!/usr/bin/env python3
"""User-space instructions of one run of a program and of its floor.

  instructions.py START REFERENCE PROGRAM FLOOR KIND

Runs PROGRAM, then `FLOOR KIND REFERENCE`, each under callgrind in a fresh
copy of the directory START, and prints, as Markdown table cells, the
instructions of each (start-up included) and their ratio. The floor's
functions named ref_ read the reference bytes: the benchmark's own work,
left out of the floor's count. Callgrind counts instructions, not time, so
the figures do not move with the machine's load.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile


def total(out):
    with open(out) as f:
        for line in f:
            if line.startswith("totals:") or line.startswith("summary:"):
                return int(line.split()[1])
    sys.exit(f"no totals in {out}")


def left_out(out):
    """The inclusive instructions of the functions named ref_."""
    report = subprocess.run(
        ["callgrind_annotate", "--inclusive=yes", "--threshold=100", out],
        check=True, capture_output=True, text=True).stdout
    cost = 0
    for line in report.splitlines():
        m = re.match(r"\s*([\d,]+)\s.*:ref_\w+\s", line + " ")
        if m:
            cost += int(m.group(1).replace(",", ""))
    return cost


def count(argv, start, work, name):
    game = os.path.join(work, name)
    shutil.copytree(start, game, symlinks=True)
    out = os.path.join(work, name + ".out")
    subprocess.run(["valgrind", "--tool=callgrind", "--quiet",
                    f"--callgrind-out-file={out}"] + argv,
                   cwd=game, check=True, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL)
    return out


def main():
    start, reference, program, floor = map(os.path.abspath, sys.argv[1:5])
    kind = sys.argv[5]
    work = tempfile.mkdtemp(prefix="zwinstr.")
    try:
        prog = total(count([program], start, work, "prog"))
        out = count([floor, kind, reference], start, work, "floor")
        floor_count = total(out) - left_out(out)
        print(f"{prog:,} | {floor_count:,} | {prog / floor_count:.2f}")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
