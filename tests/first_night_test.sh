#!/usr/bin/env bash
# The first nights of a game directory set up exactly as README.md says, for
# each way of installing it offers (the Debian package, cmake --install),
# its lines in order with the paths of this build: the install into a
# prefix of the test's own (the package's files are those of cmake --install
# under /usr), the game user's folders as root, the set-up as that user with
# its dry run, the nightly crontab lines as cron runs them, and for
# cmake --install the uninstall, which must leave no file of it behind.
# Every line must exit 0, every night must log status 0, and the first night
# must leave the colour bulletin and its web page on the board.
#   first_night_test.sh README BUILD_DIR SOURCE_DIR
set -euo pipefail
readme=$1 build=$2 source=$3

# The fenced block that follows the marker comment `<!-- first-night: $1 -->`.
block() {
  awk -v marker="<!-- first-night: $1 -->" '
    $0 == marker { found = 1; next }
    found && /^```/ { if (inside) exit; inside = 1; next }
    inside { print }' "$readme"
}
fail() { echo "first night ($choice): $*"; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/zwfirst.XXXXXX")
trap 'rm -rf "$work"' EXIT
passed=0
for choice in package cmake; do
  rm -rf "${work:?}"/*
  root="$work/root" game="$work/root/srv/zandorel" home="$work/home/bbs"
  mkdir -p "$root/srv" "$home"
  localize() {
    sed -e "s|/srv/zandorel|$game|g" -e "s|/usr/local/bin|$root/usr/local/bin:/usr/local/bin|" \
        -e "s|:/usr/bin:|:$root/usr/bin:/usr/bin:|"
  }

  # The install: its line, into the prefix it names.
  install=$(block "install $choice")
  grep -q '^cmake --build build-release$' <<<"$install" || fail "no build line"
  case $choice in
    package) grep -q 'dpkg -i build-release/zandorel_\*\.deb' <<<"$install" || fail "no dpkg -i"
             prefix=$root/usr ;;
    cmake) grep -q '^cmake --install build-release$' <<<"$install" || fail "no cmake --install"
           prefix=$root/usr/local ;;
  esac
  cmake --install "$build" --prefix "$prefix" >/dev/null

  # As root: the game directory and the kept folder, made before su -.
  user=$(block "game user")
  [ "$(grep -n 'mkdir -m 0700 /srv/zandorel-removed && chown bbs: /srv/zandorel-removed' <<<"$user" | cut -d: -f1)" \
    -lt "$(grep -n '^su - bbs' <<<"$user" | cut -d: -f1)" ] || fail "the kept folder is not made before su - bbs"
  while IFS= read -r line; do
    line=${line%%#*}
    case $line in mkdir*) bash -euo pipefail -c "$(localize <<<"${line%% && chown*}")" ;; esac
  done <<<"$user"
  [ -d "$game" ] && [ "$(stat -c %a "$root/srv/zandorel-removed")" = 700 ] || fail "the folders are not there"

  # As the game user, who finds the programs on the PATH of a login shell.
  setup=$(block setup | localize)
  [ -n "$setup" ] || fail "no set-up block in $readme"
  (cd "$home" && HOME=$home PATH="$prefix/bin:$PATH" bash -euo pipefail -c "$setup") || fail "the set-up failed"

  # The crontab as cron takes it: settings, then lines run by sh with the
  # user's HOME.
  nightly=$(block nightly)
  cron_env=(HOME="$home" SHELL=/bin/sh PATH=/usr/bin:/bin)
  nights=0
  while IFS= read -r line; do
    case $line in
      "" | "#"*) continue ;;
      [A-Z]*=*) cron_env+=("$(localize <<<"$line")"); continue ;;
    esac
    command=$(awk '{ $1 = $2 = $3 = $4 = $5 = ""; sub(/^ +/, ""); print }' <<<"$line" | localize)
    echo "night: $command"
    (cd "$home" && env -i "${cron_env[@]}" TZ=UTC sh -c "$command") || fail "failed: $command"
    nights=$((nights + 1))
  done <<<"$nightly"
  [ "$nights" -ge 3 ] || fail "no nightly lines in $readme"
  # The month's end moved the log aside: both nights are in it, with 0.
  log="$home/zandorel.log.old"
  [ "$(grep -c '^status 0$' "$log")" -eq 2 ] || fail "the log holds: $(cat "$log")"

  [ -s "$game/score.ans" ] || fail "no score.ans after the first night"
  [ -s "$game/score.txt" ] || fail "no score.txt after the first night"
  grep -q "<pre>" "$game/score.htm" || fail "no web page score.htm after the first night"
  [ ! -e "$game/end.fil" ] || fail "end.fil is still there"
  grep -q "Top Scores for" "$game/score.ans"

  if [ "$choice" = cmake ]; then
    uninstall=$(block "uninstall cmake")
    grep -q '^cmake --build build-release --target uninstall' <<<"$uninstall" || fail "no uninstall line"
    cmake --build "$build" --target uninstall >/dev/null
    left=$(find "$prefix" -type f)
    [ -z "$left" ] || fail "the uninstall left $left"
  fi
  passed=$((passed + 1))
done
echo "first night: $passed passed, 0 failed"
