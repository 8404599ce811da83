#!/usr/bin/env python3
"""The physical limit of a run: the floor's own system calls, each timed
alone, and the start-up every process pays.

  limit.py LIMIT EMPTY FLOOR BIN WORK [RUNS] [--debug]

For each program P (score, ansi, daily) the floor runs once under strace in
a fresh copy of WORK/start_P, with its reference bytes in WORK/ref_P. Its
calls that read those bytes (a path under WORK/ref_P, or a descriptor opened
from one, until it is closed) are the benchmark's work and are left out.
The calls of an empty C program (EMPTY, built as the floor is) are the
start-up: the floor's calls after them, up to its exit, are its own. Each of
those is timed alone in a loop by LIMIT (bench/limit.c), in a copy of the
game directory as it was when the floor made the call (the same files, of
the same sizes), with the same arguments. The start-up is the median CPU
time of a run of EMPTY. The limit is the start-up and the calls; beside it,
the median CPU time of RUNS runs of the program and of the floor,
interleaved with those of EMPTY, each in a fresh copy of start_P.

Prints the table as Markdown, then where the limit goes, call by call.
--debug lists every traced call on the standard error: start-up, left out
(the reference bytes) or kept, and how a kept one is timed.
"""
import copy
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # no cache beside the sources
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pairs import run  # noqa: E402

PROGRAMS = ("score", "ansi", "daily")
AT_FDCWD = -100
AT_EMPTY_PATH = 0x1000
O_CREAT, O_TRUNC, O_DIRECTORY = os.O_CREAT, os.O_TRUNC, os.O_DIRECTORY
# Calls whose strings are bytes read or written, not paths.
BUFFER_CALLS = {"read", "write", "pread64", "pwrite64", "readv", "writev",
                "getrandom"}


# The trace ----------------------------------------------------------------

def scan(text, i):
    """The arguments of a call whose '(' ends before text[i], and the index
    after its ')': quotes, brackets, comments and -y paths kept whole."""
    args, depth, start = [], 0, i
    while i < len(text):
        c = text[i]
        if c == '"':
            i += 1
            while text[i] != '"':
                i += 2 if text[i] == "\\" else 1
        elif text.startswith("/*", i):
            i = text.index("*/", i) + 1
        elif c == "<" and i > 0 and text[i - 1].isdigit():
            i += 1
            while text[i] != ">":
                i += 2 if text[i] == "\\" else 1
        elif c in "([{":
            depth += 1
        elif c in ")]}":
            if depth == 0:
                last = text[start:i].strip()
                if last or args:
                    args.append(last)
                return args, i + 1
            depth -= 1
        elif c == "," and depth == 0:
            args.append(text[start:i].strip())
            start = i + 1
        i += 1
    raise ValueError("no end of the arguments")


def unquote(arg):
    """The bytes of a string argument, as a str (surrogate escapes)."""
    if not arg.startswith('"'):
        return None
    body = arg[1:arg.rindex('"')]
    out, i = bytearray(), 0
    simple = {"n": 10, "t": 9, "r": 13, "v": 11, "f": 12, "a": 7, "b": 8}
    while i < len(body):
        c = body[i]
        if c != "\\":
            out += c.encode()
            i += 1
            continue
        e = body[i + 1]
        if e == "x":
            out.append(int(body[i + 2:i + 4], 16))
            i += 4
        elif e in "01234567":
            m = re.match(r"[0-7]{1,3}", body[i + 1:])
            out.append(int(m.group(0), 8))
            i += 1 + len(m.group(0))
        else:
            out.append(simple.get(e, ord(e)))
            i += 2
    return out.decode("utf-8", "surrogateescape")


def number(arg):
    """An integer argument or result: decimal, 0x hex or 0 octal."""
    arg = re.sub(r"<.*>$", "", arg.strip(), flags=re.S)
    if arg == "NULL":
        return 0
    if re.fullmatch(r"-?0[0-7]+", arg):
        return int(arg, 8)
    return int(arg, 0)


def fd_path(arg):
    """The descriptor and its path of an argument as -y prints it."""
    m = re.fullmatch(r"(-?\d+)<(.*)>", arg.strip(), re.S)
    if not m:
        return None, None
    path = m.group(2)
    if path.endswith(" (deleted)"):
        path = path[:-len(" (deleted)")]
    return int(m.group(1)), path


class Call:
    """One traced call: its name, its arguments as strace prints them, its
    result (a number, and the path of a descriptor it opened) and its
    line."""

    def __init__(self, name, args, ret, line):
        self.name, self.args, self.line = name, args, line
        self.ret = None
        self.ret_path = None
        head = ret.split()[0] if ret.split() else "?"
        if head != "?":
            fd, path = fd_path(head)
            if fd is not None:
                self.ret, self.ret_path = fd, path
            else:
                self.ret = number(head)

    def fd(self, k=0):
        """The descriptor the call is made on, and its path."""
        fd, path = fd_path(self.args[k]) if k < len(self.args) else (None, None)
        return (None, None) if fd == AT_FDCWD else (fd, path)


def trace(argv, cwd, log):
    """The calls of one run of argv in cwd, in their order."""
    subprocess.run(["strace", "-f", "-qq", "-X", "raw", "-y", "-o", log] + argv,
                   cwd=cwd, check=True, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL)
    calls, pending = [], {}
    with open(log, encoding="utf-8", errors="surrogateescape") as f:
        for line in f:
            line = line.rstrip("\n")
            m = re.match(r"(\d+)\s+(.*)$", line)
            if not m:
                continue
            pid, text = m.groups()
            if text.startswith("---") or text.startswith("+++"):
                continue
            if text.endswith("<unfinished ...>"):
                pending[pid] = text[:-len("<unfinished ...>")].rstrip()
                continue
            resumed = re.match(r"<\.\.\. \w+ resumed>\s?(.*)$", text)
            if resumed:
                text = pending.pop(pid, "") + resumed.group(1)
            m = re.match(r"(\w+)\(", text)
            if not m:
                continue
            args, end = scan(text, m.end())
            rest = re.match(r"\s*=\s*(.*)$", text[end:])
            calls.append(Call(m.group(1), args, rest.group(1) if rest else "?",
                              text))
    return calls


# The floor's own calls ----------------------------------------------------

def under(path, roots):
    """Whether path is one of roots or in one of them."""
    path = os.path.normpath(path)
    return any(path == r or path.startswith(r + "/") for r in roots)


def split(calls, empty_calls, game, refs):
    """The start-up (the empty program's calls), the calls that read the
    reference bytes, and the floor's own calls up to its exit."""
    common = 0
    for a, b in zip(calls, empty_calls):
        if a.name != b.name or a.name == "exit_group":
            break
        common += 1
    end = next((i for i, c in enumerate(calls) if c.name == "exit_group"),
               len(calls))
    kinds, ref_fds = [], set()
    for i, c in enumerate(calls):
        if i < common or i >= end:
            kinds.append("start-up")
            continue
        strings = [] if c.name in BUFFER_CALLS else map(unquote, c.args)
        paths = [os.path.join(game, p) for p in strings if p]
        paths += [p for _, p in map(fd_path, c.args) if p]
        if c.ret_path:
            paths.append(c.ret_path)
        fd, _ = c.fd()
        is_ref = any(under(p, refs) for p in paths) or (
            fd in ref_fds and c.name not in ("openat", "open"))
        if is_ref:
            if c.name in ("openat", "open") and c.ret is not None \
                    and c.ret >= 0:
                ref_fds.add(c.ret)
            if c.name == "close":
                ref_fds.discard(fd)
            kinds.append("left out")
        else:
            kinds.append("own")
    return kinds


class Replay:
    """The game directory as the floor's calls change it, and the calls to
    bench/limit.c that time each of them."""

    def __init__(self, start, game):
        self.game = os.path.realpath(game)
        self.files = {}
        for e in os.scandir(start):
            st = e.stat(follow_symlinks=False)
            self.files[e.name] = {"size": st.st_size,
                                  "mode": st.st_mode & 0o7777,
                                  "synced": False}
        self.fds = {}
        self.brk = None
        mask = os.umask(0)
        os.umask(mask)
        self.umask = mask

    def name(self, path):
        """A path relative to the game directory, or absolute outside it."""
        if not os.path.isabs(path):
            path = os.path.join(self.game, path)
        path = os.path.normpath(path)
        if path == self.game:
            return "."
        if path.startswith(self.game + "/"):
            return path[len(self.game) + 1:]
        return path

    @staticmethod
    def describe(name, fd=None):
        """What a call is made on, for its line of the breakdown."""
        if name == ".":
            return "the directory"
        if os.path.isabs(name):
            return name
        return "a new file" if fd and fd["new"] else "a file"

    def step(self, c):
        """The arguments to time c with, a line of the breakdown it adds to,
        and the game directory's files as they were before it."""
        state = copy.deepcopy(self.files)
        job, what = self.job(c)
        return job, what, state

    def job(self, c):
        """The arguments to time c with and its line of the breakdown, or
        None and its name where it cannot be timed."""
        fd_num, fd_name = c.fd()
        if c.name in ("openat", "open"):
            return self.open_call(c)
        if fd_num is None:
            return self.path_call(c)
        f = self.fds.get(fd_num)
        if f is None:  # not opened in the trace: as it is now
            f = {"path": self.name(fd_name), "flags": 0, "pos": 0, "dents": 0,
                 "dirty": 0, "new": False}
        return self.fd_call(c, fd_num, f)

    def open_call(self, c):
        """An open, at a path of the game directory or elsewhere."""
        n, a = c.name, c.args
        at = n == "openat"
        if at and number(a[0]) != AT_FDCWD:
            return None, n
        path = unquote(a[1] if at else a[0])
        flags = number(a[2] if at else a[1])
        mode = number(a[3 if at else 2]) if len(a) > (3 if at else 2) else 0
        rel = self.name(path)
        makes = bool(flags & O_CREAT) and rel not in self.files and \
            not os.path.isabs(rel) and rel != "."
        what = "openat, makes a file" if makes else \
            f"openat, {self.describe(rel)}"
        if c.ret is not None and c.ret >= 0:
            if makes:
                self.files[rel] = {"size": 0, "mode": mode & ~self.umask,
                                   "synced": False}
            if flags & O_TRUNC and rel in self.files:
                self.files[rel]["size"] = 0
            self.fds[c.ret] = {"path": rel, "flags": flags, "pos": 0,
                               "dents": 0, "dirty": 0, "new": makes}
        return ["openat", path, str(flags), str(mode), str(c.ret)], what

    def path_call(self, c):
        """A call on a path, or on none."""
        n, a = c.name, c.args
        ok = c.ret is not None and c.ret >= 0
        if n == "newfstatat" and number(a[0]) == AT_FDCWD:
            path = unquote(a[1])
            return (["newfstatat", path, str(number(a[3])), str(c.ret)],
                    f"newfstatat, {self.describe(self.name(path))}")
        if n in ("rename", "renameat", "renameat2"):
            if n != "rename":
                if number(a[0]) != AT_FDCWD or number(a[2]) != AT_FDCWD:
                    return None, n
                old, new = unquote(a[1]), unquote(a[3])
            else:
                old, new = unquote(a[0]), unquote(a[1])
            ro, rn = self.name(old), self.name(new)
            size = self.files[rn]["size"] if rn in self.files else -1
            if ok and ro in self.files:
                self.files[rn] = self.files.pop(ro)
            what = "rename over a file" if size >= 0 else "rename"
            return ["rename", old, new, str(size)], what
        if n in ("unlink", "unlinkat"):
            if n == "unlinkat" and (number(a[0]) != AT_FDCWD
                                    or number(a[2])):
                return None, n
            path = unquote(a[-1] if n == "unlink" else a[1])
            if ok:
                self.files.pop(self.name(path), None)
            return ["unlink", path], "unlink"
        if n == "getrandom":
            return ["getrandom", str(number(a[1])), str(number(a[2])),
                    str(c.ret)], "getrandom"
        if n == "brk":
            want = number(a[0])
            job = ["brk", "0" if want == 0 or self.brk is None
                   else str(want - self.brk)]
            what = "brk, asks" if want == 0 else "brk, grows the heap"
            self.brk = c.ret
            return job, what
        return None, n

    def fd_call(self, c, fd_num, f):
        """A call on a descriptor f."""
        n, a = c.name, c.args
        ok = c.ret is not None and c.ret >= 0
        path, flags, what = f["path"], f["flags"], self.describe(f["path"], f)
        desc = f"{n}, {what}"
        if n == "close":
            self.fds.pop(fd_num, None)
            return ["close", path, str(flags)], desc
        if n == "fstat" or (n == "newfstatat" and unquote(a[1]) == ""
                            and number(a[3]) & AT_EMPTY_PATH):
            return (["fstat", path, str(flags), str(AT_EMPTY_PATH)],
                    "fstat, " + what)
        if n == "flock":
            return ["flock", path, str(flags), str(number(a[1]))], desc
        if n == "getdents64":
            job = ["getdents64", path, str(flags), str(number(a[2])),
                   "1" if f["dents"] else "0", str(c.ret)]
            f["dents"] += 1
            return job, desc + (", at its end" if c.ret == 0 else "")
        if n == "read":
            job = ["read", path, str(flags), str(number(a[2])), str(f["pos"]),
                   str(c.ret)]
            if ok:
                f["pos"] += c.ret
            return job, desc + (", at its end" if c.ret == 0 else "")
        if n == "pread64":
            return ["pread64", path, str(flags), str(number(a[2])),
                    str(number(a[3])), str(c.ret)], desc
        if n == "write":
            job = ["write", path, str(flags), str(self.mode_of(path)),
                   str(number(a[2])), str(f["pos"]), "1" if f["new"] else "0",
                   str(c.ret)]
            if ok:
                f["pos"] += c.ret
                f["dirty"] += c.ret
                self.grow(path, f["pos"])
            return job, desc
        if n == "pwrite64":
            job = ["pwrite64", path, str(flags), str(number(a[2])),
                   str(number(a[3])), str(c.ret)]
            if ok:
                f["dirty"] += c.ret
                self.grow(path, number(a[3]) + c.ret)
            return job, desc
        if n == "lseek":
            job = ["lseek", path, str(flags), str(number(a[1])),
                   str(number(a[2])), str(f["pos"]), str(c.ret)]
            if ok:
                f["pos"] = c.ret
            return job, desc
        if n == "fsync":
            if path == "." or flags & O_DIRECTORY:
                other = sorted(k for k in self.files if not k.startswith("."))
                job = ["fsync", path, str(flags), "dir", "0", "0", other[0]]
            else:
                kind = "fresh" if f["new"] else "file"
                job = ["fsync", path, str(flags), kind, str(f["dirty"]),
                       str(self.mode_of(path)), "-"]
                if path in self.files:
                    self.files[path]["synced"] = True
            f["dirty"] = 0
            return job, desc
        if n == "fchmod":
            mode = number(a[1])
            job = ["fchmod", path, str(flags), str(mode),
                   str(self.mode_of(path))]
            if path in self.files:
                self.files[path]["mode"] = mode
            return job, desc
        return None, n

    def mode_of(self, path):
        return self.files[path]["mode"] if path in self.files else 0o644

    def grow(self, path, size):
        if path in self.files:
            self.files[path]["size"] = max(self.files[path]["size"], size)


def lay(start, state, game):
    """A copy of start with the files of state: those, of those sizes and
    modes, flushed where the floor had flushed them."""
    shutil.rmtree(game, ignore_errors=True)
    shutil.copytree(start, game, symlinks=True)
    for name in os.listdir(game):
        if name not in state:
            os.unlink(os.path.join(game, name))
    for name, f in state.items():
        path = os.path.join(game, name)
        size = os.path.getsize(path) if os.path.exists(path) else -1
        if size != f["size"]:
            data = b""
            if size > 0:
                with open(path, "rb") as old:
                    data = old.read(f["size"])
            data += b" " * (f["size"] - len(data))
            if os.path.exists(path):
                os.unlink(path)
            with open(path, "wb") as new:
                new.write(data)
                if f["synced"]:
                    new.flush()
                    os.fsync(new.fileno())
        os.chmod(path, f["mode"])


def loops(job):
    """Iterations and batches: fewer where each call waits for the disk."""
    if job[0] == "fsync":
        return 30, 9
    if job[0] in ("rename", "unlink", "write"):
        return 100, 9
    return 400, 9


# The table ----------------------------------------------------------------

def ms(seconds):
    return f"{seconds * 1000:.2f} ms"


def us(ns):
    return f"{ns / 1000:.2f} µs"


def limit_of(p, floor, limit, work, empty_calls, tmp, debug):
    """The floor's own calls for program p, timed: the count, the CPU and
    wall seconds of all, the lines of the breakdown, the calls left out and
    those that could not be timed."""
    start = os.path.join(work, f"start_{p}")
    ref = os.path.join(work, f"ref_{p}")
    refs = {os.path.normpath(os.path.abspath(ref)), os.path.realpath(ref)}
    game = os.path.join(tmp, "game")
    shutil.rmtree(game, ignore_errors=True)
    shutil.copytree(start, game, symlinks=True)
    calls = trace([floor, p, ref], game, os.path.join(tmp, f"{p}.log"))
    kinds = split(calls, empty_calls, os.path.realpath(game), refs)
    replay = Replay(start, game)
    replay_dir = os.path.join(tmp, "replay")
    jobs, results = [], {}
    for c, kind in zip(calls, kinds):
        if kind != "own":
            if debug:
                print(f"zw{p}: {kind:9} {c.line}", file=sys.stderr)
            continue
        job, what, state = replay.step(c)
        jobs.append((job, what))
        if debug:
            print(f"zw{p}: kept      {c.line}\n{'':20}-> {what}: "
                  f"{' '.join(job) if job else 'not timed'}", file=sys.stderr)
        if job is None or tuple(job) in results:
            continue
        lay(start, state, replay_dir)
        out = subprocess.run([limit] + [str(n) for n in loops(job)] + job,
                             cwd=replay_dir, check=True, capture_output=True,
                             text=True).stdout.split()
        results[tuple(job)] = (max(float(out[0]), 0.0), float(out[1]))
    lines, untimed = {}, []
    cpu_total = wall_total = 0.0
    for job, what in jobs:
        line = lines.setdefault(what, [0, 0.0, 0.0, job is None])
        line[0] += 1
        if job is None:
            untimed.append(f"zw{p}: {what}")
            continue
        cpu, wall = results[tuple(job)]
        line[1] += cpu
        line[2] += wall
        cpu_total += cpu
        wall_total += wall
    return (len(jobs), cpu_total / 1e9, wall_total / 1e9, lines,
            kinds.count("left out"), untimed)


def main():
    debug = "--debug" in sys.argv
    argv = [a for a in sys.argv[1:] if a != "--debug"]
    limit, empty, floor, bin_dir, work = map(os.path.abspath, argv[:5])
    runs = int(argv[5]) if len(argv) > 5 else 100
    tmp = tempfile.mkdtemp(prefix="zwlimit.")
    try:
        game = os.path.join(tmp, "game")
        os.makedirs(game)
        empty_calls = trace([empty], game, os.path.join(tmp, "empty.log"))
        found = {p: limit_of(p, floor, limit, work, empty_calls, tmp, debug)
                 for p in PROGRAMS}

        # The program, the floor and the empty program, interleaved.
        times = {p: {"prog": [], "floor": []} for p in PROGRAMS}
        startup = []
        for _ in range(runs):
            for p in PROGRAMS:
                start = os.path.join(work, f"start_{p}")
                ref = os.path.join(work, f"ref_{p}")
                for name, cmd in (("prog", [os.path.join(bin_dir, f"zw{p}")]),
                                   ("floor", [floor, p, ref]),
                                   ("empty", [empty])):
                    shutil.rmtree(game, ignore_errors=True)
                    shutil.copytree(start, game, symlinks=True)
                    cpu = run(cmd, game)[1]
                    (startup if name == "empty" else times[p][name]).append(cpu)
        start_cpu = statistics.median(startup)

        print("| program | calls | start-up | the calls timed alone "
              "| the limit | the floor | floor / limit | the program "
              "| program / limit |")
        print("|---|---|---|---|---|---|---|---|---|")
        for p in PROGRAMS:
            count, cpu, wall = found[p][:3]
            lim = start_cpu + cpu
            fl = statistics.median(times[p]["floor"])
            pr = statistics.median(times[p]["prog"])
            print(f"| zw{p} | {count} | {ms(start_cpu)} | {ms(cpu)} "
                  f"({ms(wall)} wall) | {ms(lim)} | {ms(fl)} | {fl / lim:.2f} "
                  f"| {ms(pr)} | {pr / lim:.2f} |")
        print()
        print(f"CPU time (user + system); the floor and the programs: medians "
              f"of {runs} runs of each, interleaved with the start-up's, each "
              "in a fresh copy of the start files. The start-up is an empty C "
              "program built as the floor is: its "
              f"{len(empty_calls)} calls (the loader's, and the exit) and the "
              "work of making and ending any process. The calls are the "
              "floor's own after those (the calls column counts them), each "
              "timed alone in a loop with its arguments, in the game "
              "directory as it was when the floor made it, and summed; their "
              "wall time beside, most of it the disk's. The calls that read "
              "the reference bytes are left out ("
              + ", ".join(f"zw{p} {found[p][4]}" for p in PROGRAMS)
              + "); the floor's own time holds them, and its page faults.")
        print()
        print("Where a call needs another, that one is made untimed before "
              "or after it: the open before a close, the file an unlink "
              "removes, the new file written before its fsync, a rename "
              "there and back before the directory's fsync, the rename back "
              "(and the file it replaced made again) after a rename, the "
              "release after a lock (the floor's lock goes at its exit), the "
              "shrink after the heap grows. The clock is read without a "
              "call (the vDSO); the time zone file is read by calls. Timed "
              "in a loop, a call finds the caches warm: made once in a run, "
              "it costs more.")
        untimed = [u for p in PROGRAMS for u in found[p][5]]
        if untimed:
            print()
            print("Not timed, left out of the limit: " + "; ".join(untimed)
                  + ".")
        print()
        print("<details><summary>Where the limit goes, call by call</summary>")
        print()
        print("| program | call | count | CPU each | wall each | CPU |")
        print("|---|---|---|---|---|---|")
        for p in PROGRAMS:
            for what, (count, cpu, wall, no) in sorted(
                    found[p][3].items(), key=lambda kv: -kv[1][1]):
                if no:
                    print(f"| zw{p} | {what} | {count} | not timed | | |")
                    continue
                print(f"| zw{p} | {what} | {count} | {us(cpu / count)} | "
                      f"{us(wall / count)} | {us(cpu)} |")
        print()
        print("</details>")
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
