#!/usr/bin/env bash
# The first night of a game directory set up exactly as README.md says: its
# set-up commands, then its nightly crontab lines, with the paths of this
# build. Every line must exit 0 and leave the colour bulletin and its web
# page on the board.
#   first_night_test.sh README BIN_DIR SOURCE_DIR
set -euo pipefail
readme=$1 bin=$2 source=$3

# The fenced block that follows the marker comment `<!-- first-night: $1 -->`.
block() {
  awk -v marker="<!-- first-night: $1 -->" '
    $0 == marker { found = 1; next }
    found && /^```/ { if (inside) exit; inside = 1; next }
    inside { print }' "$readme"
}

work=$(mktemp -d "${TMPDIR:-/tmp}/zwfirst.XXXXXX")
trap 'rm -rf "$work"' EXIT
game="$work/srv/zandorel"
mkdir -p "$game"
localize() {
  sed -e "s|/srv/zandorel|$game|g" \
      -e "s|/usr/share/zandorel/|$source/data/|g" \
      -e "s|/usr/bin/|$bin/|g"
}

setup=$(block setup | localize)
[ -n "$setup" ] || { echo "no set-up block in $readme"; exit 1; }
(cd "$work" && bash -euo pipefail -c "$setup")

nightly=$(block nightly | grep -v '^#' | awk 'NF { $1 = $2 = $3 = $4 = $5 = ""; print }' | localize)
[ "$(grep -c . <<<"$nightly")" -ge 2 ] || { echo "no nightly lines in $readme"; exit 1; }
while IFS= read -r line; do
  [ -n "${line// }" ] || continue
  echo "night: $line"
  (cd "$work" && TZ=UTC bash -c "$line") || { echo "failed: $line"; exit 1; }
done <<<"$nightly"

[ -s "$game/score.ans" ] || { echo "no score.ans after the first night"; exit 1; }
[ -s "$game/score.txt" ] || { echo "no score.txt after the first night"; exit 1; }
grep -q "<pre>" "$game/score.htm" || { echo "no web page score.htm after the first night"; exit 1; }
[ ! -e "$game/end.fil" ] || { echo "end.fil is still there"; exit 1; }
grep -q "Top Scores for" "$game/score.ans"
echo "first night: 1 passed, 0 failed"
