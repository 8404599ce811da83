#!/usr/bin/env python3
"""Scaling of the three programs with the game directory and with line length.

  scaling.py files MEASURE BIN FLOOR WORK COUNTS...
  scaling.py lines MEASURE BIN FLOOR WORK SIZES_MIB...

WORK holds start_P and ref_P for each program P (score, ansi, daily): the
state a run starts from and the one the program leaves, as scripts/bench
makes them.

files: runs each program (and the floor) in a game directory that also holds
COUNTS other files (valid 8.3 names the game never uses), from a fresh copy
of the start files each time; the other files stay. Prints, per program, the
median CPU time (user + system) and peak memory at each count, and what each
other file adds to them against the run without other files.

lines: runs zwscore on a player whose name is one long line and on one such
player file hard-linked as all 50 player files, and zwansi on a bulletin with
a long quest line and with a long header line. Prints CPU time per MiB read
(and the floor's, writing the same files) and peak memory beside what the
run must hold at once; times and memory are taken over those of the same run
without the long line.
"""
import os
import shutil
import statistics
import subprocess
import sys

MIB = 1024 * 1024


MEASURE = None  # bench/measure, built by scripts/bench


def run(argv, cwd):
    """Wall seconds, CPU seconds and peak memory (bytes) of one run."""
    out = subprocess.run([MEASURE] + argv, cwd=cwd, stdin=subprocess.DEVNULL,
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    if out.returncode != 0:
        sys.exit(f"{' '.join(argv)} in {cwd} ended with {out.returncode}")
    wall, cpu, kib = out.stdout.split()[-3:]
    return float(wall), float(cpu), int(kib) * 1024


def other_name(i):
    return f"o{i:07d}.dat"


def is_other(name):
    return len(name) == 12 and name[0] == "o" and name.endswith(".dat")


def reset(game, start, keep=is_other):
    """Everything in `game` but the kept entries goes; `start` comes back,
    and what the last run wrote is on disk before the next starts."""
    with os.scandir(game) as entries:
        for e in entries:
            if not keep(e.name):
                os.unlink(e.path)
    for name in os.listdir(start):
        shutil.copy2(os.path.join(start, name), os.path.join(game, name))
    os.sync()


def measure(argv, game, start, runs, keep=is_other):
    results = []
    for _ in range(runs):
        reset(game, start, keep)
        results.append(run(argv, game))
    return (statistics.median(r[1] for r in results),
            max(r[2] for r in results),
            statistics.median(r[0] for r in results))


def files(bin_dir, floor, work, counts):
    game = os.path.join(work, "game_files")
    shutil.rmtree(game, ignore_errors=True)
    os.mkdir(game)
    made = 0
    table = {}
    for count in [0] + counts:
        for i in range(made, count):
            os.close(os.open(os.path.join(game, other_name(i)),
                             os.O_CREAT | os.O_WRONLY, 0o644))
        made = max(made, count)
        runs = 21 if count < 100000 else 7 if count < 1000000 else 5
        for p in ("score", "ansi", "daily"):
            start = os.path.join(work, "start_" + p)
            ref = os.path.join(work, "ref_" + p)
            table[p, count] = measure([os.path.join(bin_dir, "zw" + p)], game,
                                      start, runs)
            table["floor " + p, count] = measure([floor, p, ref], game, start,
                                                 runs)
    shutil.rmtree(game, ignore_errors=True)

    us = lambda s: f"{s * 1e6:.2f} µs"
    for p in ("score", "ansi", "daily"):
        print(f"\n#### zw{p}\n")
        print("| other files | CPU | per other file | floor per other file "
              "| peak memory | per other file |")
        print("|---|---|---|---|---|---|")
        cpu0, mem0, _ = table[p, 0]
        floor0 = table["floor " + p, 0][0]
        per_file = {}
        for count in [0] + counts:
            cpu, mem, _ = table[p, count]
            if count == 0:
                print(f"| 0 | {cpu * 1000:.2f} ms | | | {mem / MIB:.1f} MiB | |")
                continue
            per_file[count] = (cpu - cpu0) / count
            floor_per = (table["floor " + p, count][0] - floor0) / count
            print(f"| {count:,} | {cpu * 1000:.2f} ms | {us(per_file[count])} "
                  f"| {us(floor_per)} | {mem / MIB:.1f} MiB "
                  f"| {max(0, mem - mem0) / count:.1f} bytes |")
        low, high = counts[0], counts[-1]
        print(f"\nTime per other file at {high:,} over {low:,}: "
              f"{per_file[high] / per_file[low]:.2f}")


def write_line(path, head, size, tail):
    """A file of `head`, `size` bytes of 'n', then `tail`."""
    block = b"n" * MIB
    with open(path, "wb") as f:
        f.write(head)
        left = size
        while left > 0:
            f.write(block[:min(left, MIB)])
            left -= MIB
        f.write(tail)


def player(work):
    """The sample's first player file before and after its name."""
    with open(os.path.join(work, "start_score", "1.plr"), "rb") as f:
        fields = f.read().split(b"\r\n")
    return b"\r\n".join(fields[:1]) + b"\r\n", b"\r\n" + b"\r\n".join(fields[2:])


def bulletin_lines(work):
    with open(os.path.join(work, "ref_score", "score.txt"), "rb") as f:
        return f.read().split(b"\r\n")


def lines(bin_dir, floor, work, sizes):
    game = os.path.join(work, "game_lines")
    ref = os.path.join(work, "ref_lines")
    big = os.path.join(work, "big")
    cases = []
    start_score = os.path.join(work, "start_lines_score")
    shutil.rmtree(start_score, ignore_errors=True)
    shutil.copytree(os.path.join(work, "start_score"), start_score)
    for n in range(1, 51):
        path = os.path.join(start_score, f"{n}.plr")
        if os.path.exists(path):
            os.unlink(path)
    start_ansi = os.path.join(work, "start_lines_ansi")
    shutil.rmtree(start_ansi, ignore_errors=True)
    os.mkdir(start_ansi)
    text = bulletin_lines(work)

    def score_name(size):
        head, tail = player(work)
        write_line(big, head, size, tail)
        return ["1.plr"], start_score, "zwscore", size, size

    def score_fifty(size):
        head, tail = player(work)
        write_line(big, head, size, tail)
        names = [f"{n}.plr" for n in range(1, 51)]
        return names, start_score, "zwscore", 50 * size, 11 * size

    def ansi_quest(size):
        head = b"\r\n".join(text[:15]) + b"\r\nLast Quest Completed by: "
        tail = b" in:  17 days.\r\n" + text[16] + b"\r\n"
        write_line(big, head, size, tail)
        return ["score.txt"], start_ansi, "zwansi", size, size

    def ansi_header(size):
        head = text[0]
        tail = b"\r\n" + b"\r\n".join(text[1:17]) + b"\r\n"
        write_line(big, head, size, tail)
        return ["score.txt"], start_ansi, "zwansi", size, 0

    for what, make, biggest in (
            ("zwscore: a player's name", score_name, 1024),
            ("zwscore: one player file as all 50", score_fifty, 64),
            ("zwansi: the last quest line", ansi_quest, 1024),
            ("zwansi: the header line", ansi_header, 1024)):
        print(f"\n#### {what}\n")
        print("| line | CPU | per MiB read | floor per MiB read | peak memory "
              "| must hold | peak over must hold |")
        print("|---|---|---|---|---|---|---|")
        growth = []
        for size in [0] + [s for s in sizes if s <= biggest]:
            names, start, program, read, must = make(size * MIB)
            shutil.rmtree(game, ignore_errors=True)
            shutil.rmtree(ref, ignore_errors=True)
            os.mkdir(game)
            os.mkdir(ref)
            links = set(names)
            for name in names:
                os.link(big, os.path.join(game, name))
            # A run of a small line takes a few ms, of which the line is
            # about half: more runs for a steady median.
            runs = 25 if size <= 16 else 5
            keep = lambda n: n in links
            cpu, mem, _ = measure([os.path.join(bin_dir, program)], game,
                                  start, runs, keep)
            # The floor writes what the program wrote.
            for name in ("score.fil", "score.txt", "score.ans"):
                if os.path.exists(os.path.join(game, name)):
                    os.link(os.path.join(game, name), os.path.join(ref, name))
            floor_cpu = measure([floor, program[2:], ref], game, start, runs,
                                keep)[0]
            if size == 0:
                base, base_cpu, base_floor = mem, cpu, floor_cpu
                print(f"| none | {cpu * 1000:.2f} ms | | | {mem / MIB:.1f} MiB "
                      f"| | |")
                continue
            ratio = f"{(mem - base) / must:.2f}" if must else \
                f"{(mem - base) / MIB:+.1f} MiB"
            per_mib = (cpu - base_cpu) * 1000 / (read / MIB)
            floor_per_mib = (floor_cpu - base_floor) * 1000 / (read / MIB)
            growth.append((size, per_mib, floor_per_mib))
            print(f"| {size} MiB | {cpu * 1000:.0f} ms | {per_mib:.2f} ms "
                  f"| {floor_per_mib:.2f} ms | {mem / MIB:.1f} MiB "
                  f"| {must / MIB:.0f} MiB | {ratio} |")
        (low, prog_low, floor_low), (high, prog_high, floor_high) = \
            growth[0], growth[-1]
        if prog_low > 0 and floor_low > 0 and floor_high > 0:
            prog_growth = prog_high / prog_low
            floor_growth = floor_high / floor_low
            print(f"\nTime per MiB at {high} MiB over {low} MiB: "
                  f"{prog_growth:.2f}, the floor's {floor_growth:.2f}, "
                  f"ratio {prog_growth / floor_growth:.2f}")
        shutil.rmtree(game, ignore_errors=True)
        shutil.rmtree(ref, ignore_errors=True)
        os.unlink(big)
    shutil.rmtree(start_score, ignore_errors=True)
    shutil.rmtree(start_ansi, ignore_errors=True)


def main():
    global MEASURE
    MEASURE = sys.argv[2]
    if sys.argv[1] == "files":
        files(sys.argv[3], sys.argv[4], sys.argv[5],
              [int(c) for c in sys.argv[6:]])
    else:
        lines(sys.argv[3], sys.argv[4], sys.argv[5],
              [int(s) for s in sys.argv[6:]])


if __name__ == "__main__":
    main()
