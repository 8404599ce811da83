#!/usr/bin/env python3
"""score.htm as a real browser draws it.

Headless Chromium renders the page that `zwansi --html` writes of the sample
game directory: the text of its <pre> must be the text score.ans draws on a
DOS screen, a screenshot must hold each colour that score.ans uses, and the
page must make no element but its own. Then a player named like an image
tag: the name stays text, and no <img> is made.

Chromium runs as root in a container here, which its sandbox refuses, hence
--no-sandbox; --disable-gpu since there is no GPU. The other switches keep it
off the network: it loads one local file and nothing else. Where Chromium is
missing or still cannot start, the test says why and is skipped (exit 77).

    page_browser_test.py BIN_DIR SOURCE_DIR
"""

import html.parser
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import zlib

SKIP = 77

# What a DOS screen shows for each byte: code page 437 (0x00 a blank).
CP437 = (" ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼" +
         bytes(range(0x20, 0x7F)).decode("ascii") + "⌂" +
         bytes(range(0x80, 0x100)).decode("cp437"))
assert len(CP437) == 256

# The DOS console's colours in SGR order, then their bright forms.
PALETTE = ["000000", "AA0000", "00AA00", "AA5500", "0000AA", "AA00AA",
           "00AAAA", "AAAAAA", "555555", "FF5555", "55FF55", "FFFF55",
           "5555FF", "FF55FF", "55FFFF", "FFFFFF"]

OFFLINE = ["--disable-background-networking", "--disable-component-update",
           "--disable-sync", "--no-first-run", "--disable-quic",
           "--no-default-browser-check", "--disable-default-apps",
           "--disable-extensions", "--disable-domain-reliability",
           "--no-pings"]

# A script in it would retitle the page, which the title check sees.
MARKUP_NAME = "<img src=x onerror=document.title=1>"


def chromium(work, *args):
    """Runs Chromium headless with a fresh profile; its standard output, or
    None and the reason when it failed."""
    profile = tempfile.mkdtemp(prefix="profile.", dir=work)
    command = ["chromium", "--headless", "--no-sandbox", "--disable-gpu",
               *OFFLINE, "--user-data-dir=" + profile, *args]
    # Its own process group, so that whatever it started ends with it.
    p = subprocess.Popen(command, stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE, start_new_session=True)
    try:
        out, err = p.communicate(timeout=60)
    except subprocess.TimeoutExpired:
        os.killpg(p.pid, signal.SIGKILL)
        p.communicate()
        return None, "no answer within 60 seconds"
    finally:
        try:
            os.killpg(p.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    if p.returncode != 0:
        lines = err.decode(errors="replace").strip().splitlines()
        return None, "exit status %d: %s" % (p.returncode,
                                            lines[-1] if lines else "")
    return out.decode("utf-8"), ""


def drawn(ans):
    """What score.ans draws: each line's characters with their colours
    (None for the blanks a cursor step leaves), as a DOS screen obeys the
    sequences."""
    lines = ans.split(b"\r\n")
    assert lines[-1] == b"", "score.ans does not end with CR LF"
    colour, bold = 7, False
    screen = []
    for line in lines[:-1]:
        cells, i = [], 0
        while i < len(line):
            m = re.match(rb"\x1b\[([0-9;]*)([A-Za-z])", line[i:])
            if m is None:
                cells.append((CP437[line[i]], colour + (8 if bold else 0)))
                i += 1
                continue
            i += m.end()
            numbers = [int(n or 0) for n in m.group(1).split(b";")]
            if m.group(2) == b"C":
                cells += [(" ", None)] * max(numbers[0], 1)
            elif m.group(2) == b"m":
                for n in numbers:
                    if n == 0:
                        colour, bold = 7, False
                    elif n == 1:
                        bold = True
                    elif 30 <= n <= 37:
                        colour = n - 30
        screen.append(cells)
    return screen


class Dom(html.parser.HTMLParser):
    """The elements of a page and the text of its <pre> and <title>."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.tags, self.pre, self.title, self._in = [], "", "", []

    def handle_starttag(self, tag, attrs):
        self.tags.append(tag)
        self._in.append(tag)

    def handle_endtag(self, tag):
        if tag in self._in:
            del self._in[len(self._in) - 1 - self._in[::-1].index(tag):]

    def handle_data(self, data):
        if "pre" in self._in:
            self.pre += data
        if "title" in self._in:
            self.title += data


def png_colours(path):
    """The colours of the pixels of an 8-bit RGB or RGBA PNG, as hex."""
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    pos, idat = 8, b""
    while pos < len(data):
        n, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + n]
        pos += 12 + n
        if kind == b"IHDR":
            width, height, depth, ctype, _, _, interlace = struct.unpack(
                ">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
    assert depth == 8 and ctype in (2, 6) and interlace == 0, "unusual PNG"
    bpp = 3 if ctype == 2 else 4
    raw, stride = zlib.decompress(idat), width * bpp
    prev, colours, i = bytearray(stride), set(), 0
    for _ in range(height):
        kind, row = raw[i], bytearray(raw[i + 1:i + 1 + stride])
        i += 1 + stride
        for x in range(stride):
            a = row[x - bpp] if x >= bpp else 0
            b = prev[x]
            c = prev[x - bpp] if x >= bpp else 0
            if kind == 1:
                row[x] = (row[x] + a) & 255
            elif kind == 2:
                row[x] = (row[x] + b) & 255
            elif kind == 3:
                row[x] = (row[x] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                row[x] = (row[x] + (a if pa <= pb and pa <= pc else
                                    b if pb <= pc else c)) & 255
        for x in range(0, stride, bpp):
            colours.add(bytes(row[x:x + 3]).hex().upper())
        prev = row
    return colours


def game_directory(work, name, source, bin_dir, player=None):
    """A copy of the sample game directory after zwscore and zwansi --html;
    `player` renames the player of the last quest."""
    game = os.path.join(work, name)
    shutil.copytree(os.path.join(source, "sample"), game)
    if player is not None:
        for f in ("3.plr", "end.fil"):
            path = os.path.join(game, f)
            text = open(path, "rb").read().replace(b"Cassia", player)
            open(path, "wb").write(text)
    for command in (["zwscore"], ["zwansi", "--html"]):
        run = subprocess.run([os.path.join(bin_dir, command[0])] + command[1:],
                             cwd=game, capture_output=True)
        if run.returncode != 0:
            sys.exit("%s failed: %s %s" % (" ".join(command), run.stdout,
                                           run.stderr))
    return game


def main():
    bin_dir, source = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    if shutil.which("chromium") is None:
        print("skipped: chromium is not installed (scripts/test installs "
              "Debian's chromium)")
        return SKIP
    failures, checks = [], [0]

    def check(ok, what):
        checks[0] += 1
        if not ok:
            failures.append(what)

    with tempfile.TemporaryDirectory(prefix="zwbrowser.") as work:
        probe = os.path.join(work, "probe.htm")
        open(probe, "w").write("<!DOCTYPE html><title>t</title><p>probe")
        out, why = chromium(work, "--dump-dom", "file://" + probe)
        if out is None or "probe" not in out:
            print("skipped: chromium cannot start here (%s)" %
                  (why or "it rendered nothing"))
            return SKIP

        # The sample: the text and the colours of score.ans.
        game = game_directory(work, "sample", source, bin_dir)
        page = "file://" + os.path.join(game, "score.htm")
        screen = drawn(open(os.path.join(game, "score.ans"), "rb").read())
        out, why = chromium(work, "--dump-dom", page)
        check(out is not None, "the page was not rendered: " + why)
        dom = Dom()
        dom.feed(out or "")
        text = "\n".join("".join(c for c, _ in line) for line in screen)
        check(dom.pre == text, "the page shows\n%s\nbut score.ans draws\n%s"
              % (dom.pre, text))
        check(dom.title == "Top Scores for Zandorel's Warren",
              "the title is " + dom.title)
        own = {"html", "head", "meta", "title", "style", "body", "pre", "span"}
        check(set(dom.tags) <= own, "elements made: %s" % dom.tags)

        shot = os.path.join(work, "page.png")
        out, why = chromium(work, "--hide-scrollbars", "--window-size=1000,600",
                            "--screenshot=" + shot, page)
        check(out is not None and os.path.exists(shot),
              "no screenshot: " + why)
        if os.path.exists(shot):
            pixels = png_colours(shot)
            used = {PALETTE[colour] for line in screen
                    for c, colour in line if c != " " and colour is not None}
            check(len(used) >= 7, "score.ans uses only %s" % sorted(used))
            missing = sorted(used - pixels)
            check(not missing, "the screenshot lacks the colours %s" % missing)
            check("000000" in pixels, "the screenshot has no black")

        # A player named like an image tag: text, and no <img>.
        game = game_directory(work, "markup", source, bin_dir,
                              MARKUP_NAME.encode())
        out, why = chromium(work, "--dump-dom",
                            "file://" + os.path.join(game, "score.htm"))
        check(out is not None, "the page with markup was not rendered: " + why)
        dom = Dom()
        dom.feed(out or "")
        check("img" not in dom.tags, "an <img> was made")
        check(dom.title == "Top Scores for Zandorel's Warren",
              "the page with markup is titled " + dom.title)
        check(set(dom.tags) <= own, "elements made: %s" % dom.tags)
        check(dom.pre.count(MARKUP_NAME) == 2,
              "the name is not shown as text in both quest lines:\n" + dom.pre)
        screen = drawn(open(os.path.join(game, "score.ans"), "rb").read())
        text = "\n".join("".join(c for c, _ in line) for line in screen)
        check(dom.pre == text, "the page shows\n%s\nbut score.ans draws\n%s"
              % (dom.pre, text))

    for f in failures:
        print("FAILED: " + f)
    print("browser: %d passed, %d failed" % (checks[0] - len(failures),
                                            len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
