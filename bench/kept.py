#!/usr/bin/env python3
"""Kept players at scale: zwdaily --keep-removed and --restore with one slot
of many maze files.

  kept.py MEASURE BIN WORK OTHER COUNTS...

For each count, a game directory whose slot 2 (an idle player) holds a
player file and COUNT maze files is purged: plainly; keeping the player in a
folder on the game directory's file system (WORK) and on another one
(OTHER, such as /dev/shm); a keeping purge cut short half-way (killed at
the unlink of its half-way file, by strace) and taken up by the next run;
and the restore of what was kept. Each from a fresh copy, several times:
prints the median CPU time (user + system) with its lowest and highest,
the median wall time, the CPU time per file, and how the time per file
grows from the smallest count to the largest, which is about 1 where a run
is linear in the slot's files.
"""
import datetime
import os
import shutil
import statistics
import subprocess
import sys

MEASURE = None


def run(argv, cwd, wrapper=()):
    """Wall and CPU seconds of one run; a wrapper's run is not measured."""
    if wrapper:
        subprocess.run(list(wrapper) + argv, cwd=cwd, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return None
    out = subprocess.run([MEASURE] + argv, cwd=cwd, stdin=subprocess.DEVNULL,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if out.returncode != 0:
        sys.exit(f"{' '.join(argv)} in {cwd} ended with {out.returncode}: "
                 f"{out.stderr.decode(errors='replace')}")
    wall, cpu, _ = out.stdout.split()[-3:]
    return float(wall), float(cpu)


def crlf(*lines):
    return b"".join(line.encode() + b"\r\n" for line in lines)


def record(name, date):
    return f"{name:<20}{date}".encode()


def make_start(path, count):
    """A game directory whose slot 2 holds a player file and `count` maze
    files, and whose other player is not idle."""
    os.makedirs(path)
    today = datetime.date.today().strftime("%m-%d-%Y")
    files = {
        "limit.fil": crlf("30"),
        "daily.fil": crlf(today, " 7 ", " 7 ", " 7 "),
        "user.maz": record("Aldric", today) + record("Brynn", "01-01-2020") +
                    b"".join(record("None", today) for _ in range(48)),
        "1.plr": crlf("1", "Aldric", *["9"] * 17),
        "2.plr": crlf("1", "Brynn", *["9"] * 17),
    }
    for name, data in files.items():
        with open(os.path.join(path, name), "wb") as f:
            f.write(data)
    for i in range(1, count + 1):
        with open(os.path.join(path, f"2_{i}.maz"), "wb") as f:
            f.write(b"maze %d\r\n" % i)


def fresh(start, where):
    """A copy of `start` as the game directory `where`/game, beside an empty
    kept folder `where`/kept; the game directory's path."""
    shutil.rmtree(where, ignore_errors=True)
    os.makedirs(where)
    game = os.path.join(where, "game")
    subprocess.run(["cp", "-a", start, game], check=True)
    os.sync()
    return game


def kept_folder(kind, work, other):
    path = os.path.join(work, "kept") if kind == "one" else \
        os.path.join(other, "zwbench-kept")
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path, mode=0o700)
    return path


def night_folder(kept):
    nights = sorted(os.listdir(kept))
    return os.path.join(kept, nights[-1], "2")


def measure(count, start, work, other, zwdaily, runs):
    """Median (wall, CPU) of each case."""
    cases = {}

    def add(name, result):
        cases.setdefault(name, []).append(result)

    where = os.path.join(work, "run")
    for _ in range(runs):
        game = fresh(start, where)
        add("plain purge", run([zwdaily], game))
        for fs in ("one", "two"):
            label = "one file system" if fs == "one" else "two file systems"
            game = fresh(start, where)
            kept = kept_folder(fs, where, other)
            add(f"keeping purge, {label}", run([zwdaily, "--keep-removed", kept],
                                               game))
            os.sync()
            add(f"restore, {label}",
                run([zwdaily, "--restore", night_folder(kept)], game))
            game = fresh(start, where)
            kept = kept_folder(fs, where, other)
            # Cut at the unlink of the half-way file: the next run takes
            # the removal up.
            run([zwdaily, "--keep-removed", kept], game,
                wrapper=("strace", "-f", "-qq", "-o", "/dev/null", "-e",
                         f"inject=unlinkat:signal=KILL:when={count // 2}"))
            os.sync()
            add(f"resumed purge, {label}",
                run([zwdaily, "--keep-removed", kept], game))
            shutil.rmtree(kept, ignore_errors=True)
    shutil.rmtree(where, ignore_errors=True)
    return {name: (statistics.median(r[0] for r in results),
                   statistics.median(r[1] for r in results),
                   min(r[1] for r in results), max(r[1] for r in results))
            for name, results in cases.items()}


def main():
    global MEASURE
    MEASURE = sys.argv[1]
    bin_dir, work, other = sys.argv[2], sys.argv[3], sys.argv[4]
    counts = [int(c) for c in sys.argv[5:]]
    zwdaily = os.path.join(bin_dir, "zwdaily")
    table = {}
    for count in counts:
        start = os.path.join(work, f"start_{count}")
        shutil.rmtree(start, ignore_errors=True)
        make_start(start, count)
        runs = 5 if count < 100000 else 3
        table[count] = measure(count, start, work, other, zwdaily, runs)
        shutil.rmtree(start, ignore_errors=True)
    names = list(table[counts[0]])
    print("| case | " + " | ".join(f"{c:,} files" for c in counts) +
          f" | per file at {counts[-1]:,} over {counts[0]:,} |")
    print("|---|" + "---|" * len(counts) + "---|")
    for name in names:
        cells = []
        for count in counts:
            wall, cpu, low_cpu, high_cpu = table[count][name]
            cells.append(f"{cpu * 1000:.0f} ms CPU ({low_cpu * 1000:.0f}-"
                         f"{high_cpu * 1000:.0f}), {wall * 1000:.0f} ms "
                         f"({cpu * 1e6 / count:.1f} µs a file)")
        low = table[counts[0]][name][1] / counts[0]
        high = table[counts[-1]][name][1] / counts[-1]
        print(f"| {name} | " + " | ".join(cells) + f" | {high / low:.2f} |")


if __name__ == "__main__":
    main()
