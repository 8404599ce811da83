#!/usr/bin/env python3
"""Paired, interleaved runs of a program and its floor.

  pairs.py START ROUNDS PAIRS PROGRAM FLOOR...

Each pair runs PROGRAM, then FLOOR, each in a fresh copy of the directory
START, and takes the wall time (spawn to exit) and the CPU time (user +
system, from the child's resource usage) of each. A pair's ratio is program
over floor; the machine's load moves both alike, so the ratios hold still
where the times do not. Prints, as Markdown table cells: the medians of the
program and the floor, the median wall and CPU ratios, and the spread
(10th to 90th percentile of the pair ratios, and the medians of each round).
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def run(argv, cwd):
    """Wall and CPU seconds of one run of argv in cwd."""
    start = time.perf_counter()
    child = subprocess.Popen(argv, cwd=cwd, stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.perf_counter() - start
    child.returncode = os.waitstatus_to_exitcode(status)
    if child.returncode != 0:
        sys.exit(f"{argv[0]} ended with {child.returncode}")
    return wall, usage.ru_utime + usage.ru_stime


def percentile(values, p):
    values = sorted(values)
    k = (len(values) - 1) * p
    low = int(k)
    high = min(low + 1, len(values) - 1)
    return values[low] + (values[high] - values[low]) * (k - low)


def main():
    start, rounds, pairs = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    program = [sys.argv[4]]
    floor = sys.argv[5:]
    work = tempfile.mkdtemp(prefix="zwpairs.")
    try:
        times = {"prog": [], "floor": []}
        wall_ratios, cpu_ratios, round_medians = [], [], []
        for _ in range(rounds):
            this_round = []
            for _ in range(pairs):
                result = {}
                for name, argv in (("prog", program), ("floor", floor)):
                    game = os.path.join(work, name)
                    shutil.rmtree(game, ignore_errors=True)
                    shutil.copytree(start, game, symlinks=True)
                    result[name] = run(argv, game)
                    times[name].append(result[name])
                wall_ratios.append(result["prog"][0] / result["floor"][0])
                cpu = result["prog"][1] / result["floor"][1]
                cpu_ratios.append(cpu)
                this_round.append(cpu)
            round_medians.append(statistics.median(this_round))
        ms = lambda s: f"{s * 1000:.2f} ms"
        print(
            f"{ms(statistics.median(w for w, _ in times['prog']))} "
            f"({ms(statistics.median(c for _, c in times['prog']))} CPU) | "
            f"{ms(statistics.median(w for w, _ in times['floor']))} "
            f"({ms(statistics.median(c for _, c in times['floor']))} CPU) | "
            f"{statistics.median(wall_ratios):.2f} | "
            f"{statistics.median(cpu_ratios):.2f} | "
            f"{percentile(cpu_ratios, 0.1):.2f}-{percentile(cpu_ratios, 0.9):.2f}; "
            + ", ".join(f"{m:.2f}" for m in round_medians)
        )
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
