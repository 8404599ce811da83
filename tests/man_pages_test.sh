#!/usr/bin/env bash
# The manual pages as man shows them, at widths from 40 to 120 columns: no
# word, path or command is hyphenated at a line end, and no option is broken
# at one of its own hyphens (a word such as read-only may break after its
# hyphen, as in print).
#   man_pages_test.sh MAN_DIR
set -euo pipefail
command -v groff >/dev/null || { echo "groff is missing"; exit 77; }
failed=0
for page in "$1"/*.1; do
  for width in 40 50 60 70 80 90 100 110 120; do
    # groff marks a hyphenation with U+2010 (-Tutf8).
    if lines=$(groff -man -Tutf8 -rLL="${width}n" "$page" 2>/dev/null |
      sed 's/\x1b\[[0-9;]*m//g' | grep -E '(‐|(^|[[:space:]])--?[[:alnum:]-]*-)$'); then
      echo "$(basename "$page") at $width columns:"
      echo "$lines"
      failed=1
    fi
  done
done
# groff has nothing to warn of, for Linux or for Windows.
for page in "$1"/*.1; do
  for windows in "" "-rwindows=1"; do
    warnings=$(groff -man -Tutf8 -ww $windows "$page" 2>&1 >/dev/null || true)
    if [ -n "$warnings" ]; then
      echo "$(basename "$page") ${windows:-(Linux)}: $warnings"
      failed=1
    fi
  done
done
# As the Windows zip has them: of Windows where it differs, nowhere of
# signals, cron, mode bits or a command or path that only Linux has (root
# as a user); and the Linux pages nowhere of attributes.
for page in "$1"/*.1; do
  for windows in 0 1; do
    text=$(groff -man -Tutf8 -rwindows=$windows "$page" 2>/dev/null | sed 's/\x1b\[[0-9;]*m//g; s/.\x08//g')
    if [ "$windows" = 1 ]; then
      wrong=$(grep -n -E 'SIGINT|SIGTERM|cron|owner write|printf|lslocks|fuser|chmod|chown|sudo|/usr/|/srv/|/var/|\broot\b' <<<"$text" || true)
      # Windows' words: a folder and a drive, no FIFO, no manual page by its
      # section (the header aside).
      wrong+=$(grep -n -E 'director|[^a-z]mount|FIFO|[a-z]\(1\)' <<<"$text" || true)
    else
      wrong=$(grep -n -E 'attrib|Ctrl-C' <<<"$text" || true)
    fi
    if [ -n "$wrong" ]; then
      echo "$(basename "$page") for $([ "$windows" = 1 ] && echo Windows || echo Linux):"
      echo "$wrong"
      failed=1
    fi
  done
done
exit "$failed"
