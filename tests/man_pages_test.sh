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
exit "$failed"
