#!/usr/bin/env bash
# The demo's sample on any date: with its dates moved to today
# (scripts/move-sample-dates), zwdaily removes the same players with the
# same day counts on nights years apart, leap days included.
#   sample_dates_test.sh SOURCE_DIR BIN_DIR
set -euo pipefail
command -v faketime >/dev/null || { echo "faketime is missing"; exit 77; }
root=$(cd "$1" && pwd)
bin=$(cd "$2" && pwd)
# A sanitizer build's programs run under the preloaded clock library too.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"
work=$(mktemp -d "${TMPDIR:-/tmp}/zwdates.XXXXXX")
trap 'rm -rf "$work"' EXIT
expected="Removed: Dorn                 last on:DATE # days: 11846 
Removed: Halvard              last on:DATE # days: 9470 "
failed=0
for night in "2026-12-13 21:00:00" "2027-03-01 03:00:00" "2031-06-01 12:00:00" \
  "2040-02-29 23:30:00" "2099-12-31 12:00:00"; do
  rm -rf "$work/game" && cp -r "$root/sample" "$work/game"
  faketime "$night" "$root/scripts/move-sample-dates" "$work/game"
  removed=$(cd "$work/game" && faketime "$night" "$bin/zwdaily" |
    grep '^Removed' | sed 's/[0-9][0-9]-[0-9][0-9]-[0-9]\{4\}/DATE/')
  if [ "$removed" != "$expected" ]; then
    echo "on $night:"
    echo "$removed"
    failed=1
  fi
done
exit "$failed"
