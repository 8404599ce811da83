#!/usr/bin/env bash
# The systemd units of an unpacked Debian package, for the game directory
# /srv/zandorel (the instance srv-zandorel) as README.md sets them up:
# systemd-analyze rates each service's exposure at most 2.0, as shipped and
# with the README's drop-ins, and verifies the services and timers; every
# system call the programs (and the check before them) make in a night is
# one the services' filter allows; and the check before the programs stops
# a run as another user than the game directory's owner.
#   systemd_units_test.sh UNPACKED_PACKAGE SOURCE_DIR
set -euo pipefail
unpacked=$(cd "$1" && pwd) source=$(cd "$2" && pwd)
units="$unpacked/usr/lib/systemd/system"
instance=srv-zandorel
work=$(mktemp -d "${TMPDIR:-/tmp}/zwunits.XXXXXX")
trap 'rm -rf "$work"' EXIT
failed=0 passed=0 skipped=0
pass() { passed=$((passed + 1)); }
fail() { echo "units: $*"; failed=$((failed + 1)); }

[ "$(systemd-escape --path /srv/zandorel)" = "$instance" ] || fail "the instance of /srv/zandorel is not $instance"

# The fenced block after the marker comment <!-- systemd: $1 --> of the README.
block() {
  awk -v marker="<!-- systemd: $1 -->" '
    $0 == marker { found = 1; next }
    found && /^```/ { if (inside) exit; inside = 1; next }
    inside { print }' "$source/README.md"
}

# The exposure systemd-analyze gives the service `unit` of the file system
# root `root` (the package, and the drop-ins there).
exposure() {  # root unit
  systemd-analyze security --offline=true --root="$1" "$2" 2>&1 |
    sed -n 's/^→ Overall exposure level for [^:]*: \([0-9.]*\) .*/\1/p'
}
rated() {  # root unit what
  local level
  level=$(exposure "$1" "$2")
  if [ -z "$level" ] || awk -v l="$level" 'BEGIN { exit !(l > 2.0) }'; then
    fail "$2 $3: exposure ${level:-unknown}, more than 2.0"
    systemd-analyze security --offline=true --root="$1" "$2" | grep '✗' || true
  else
    echo "units: $2 $3: exposure $level"
    pass
  fi
}
shipped="$work/shipped" dropped="$work/dropped"
mkdir -p "$shipped/usr/lib/systemd" "$dropped/usr/lib/systemd"
cp -r "$units" "$shipped/usr/lib/systemd/"
cp -r "$units" "$dropped/usr/lib/systemd/"
for job in score daily; do
  [ -n "$(block "$job drop-in")" ] || fail "README.md shows no drop-in of zandorel-$job@"
  mkdir -p "$dropped/etc/systemd/system/zandorel-$job@$instance.service.d"
  block "$job drop-in" >"$dropped/etc/systemd/system/zandorel-$job@$instance.service.d/override.conf"
  rated "$shipped" "zandorel-$job@$instance.service" "as shipped"
  rated "$dropped" "zandorel-$job@$instance.service" "with the README's drop-in"
done

# systemd-analyze verify: the instances, with and without the drop-ins. It
# looks for the programs where systemd would (the package's are shown at
# /usr/local/bin, in a mount namespace of its own) and for the manual pages
# the units name (the package's, through MANPATH).
for variant in shipped dropped; do
  mkdir -p "$work/verify-$variant"
  for unit in zandorel-score@ zandorel-daily@; do
    for kind in service timer; do
      cp "$units/$unit.$kind" "$work/verify-$variant/$unit$instance.$kind"
    done
  done
done
cp -r "$dropped/etc/systemd/system/"*.d "$work/verify-dropped/"
if unshare -m true 2>/dev/null; then
  for variant in shipped dropped; do
    # shellcheck disable=SC2016
    if out=$(cd "$work/verify-$variant" && MANPATH="$unpacked/usr/share/man" unshare -m sh -c \
      'mount --bind "$1" /usr/local/bin && systemd-analyze verify ./*.service ./*.timer' \
      sh "$unpacked/usr/bin" 2>&1) && [ -z "$out" ]; then
      echo "units: systemd-analyze verify is content ($variant)"
      pass
    else
      fail "systemd-analyze verify ($variant): $out"
    fi
  done
else
  echo "units: systemd-analyze verify skipped: it needs a mount namespace (root)" \
    "to show the programs where systemd looks for them"
  skipped=$((skipped + 1))
fi

# The system calls of a night of each job, the check before it included,
# against the filter of its service (SystemCallFilter=: a list of groups
# and calls allowed, then one of those denied).
allowed_by() {  # service
  local allow deny
  allow=$(sed -n 's/^SystemCallFilter=\([^~].*\)/\1/p' "$units/$1")
  deny=$(sed -n 's/^SystemCallFilter=~\(.*\)/\1/p' "$units/$1")
  comm -23 <(expand_calls $allow) <(expand_calls $deny)
}
expand_calls() {  # group or call...
  local name
  for name in "$@"; do
    if [[ $name == @* ]]; then
      # shellcheck disable=SC2046
      expand_calls $(systemd-analyze syscall-filter "$name" | sed -n '2,$p' | sed 's/#.*//')
    elif [ -n "$name" ]; then
      echo "$name"
    fi
  done | sort -u
}
calls_of() {  # trace files
  sed -n 's/^[0-9]* *\([a-z0-9_]*\)(.*/\1/p' "$@" | sort -u
}
check() {  # service: the command of ExecStartPre=, run in the game directory
  sed -n 's/^ExecStartPre=//p' "$units/$1"
}
night="$work/night"
mkdir -p "$night/game" "$night/kept"
cp "$source"/sample/* "$night/game/"
bin="$unpacked/usr/bin"
traced() {  # name command...
  local name=$1
  shift
  (cd "$night/game" && strace -f -qq -o "$night/$name.trace" "$@" >/dev/null 2>&1) || true
}
traced check-score sh -c "$(check zandorel-score@.service)"
traced score "$bin/zwscore"
traced ansi "$bin/zwansi"
traced check-daily sh -c "$(check zandorel-daily@.service)"
traced dry-run "$bin/zwdaily" --dry-run --keep-removed ../kept
traced daily "$bin/zwdaily" --keep-removed ../kept
kept=$(find "$night/kept" -mindepth 2 -maxdepth 2 -type d | head -n 1)
[ -n "$kept" ] || fail "the night of the sample kept nobody"
traced restore "$bin/zwdaily" --restore "${kept:-none}"
for job in score daily; do
  case $job in
    score) traces=("$night"/check-score.trace "$night"/score.trace "$night"/ansi.trace) ;;
    daily) traces=("$night"/check-daily.trace "$night"/dry-run.trace "$night"/daily.trace "$night"/restore.trace) ;;
  esac
  # (strace's own execve of the command is the one systemd makes.)
  outside=$(comm -23 <(calls_of "${traces[@]}") <(allowed_by "zandorel-$job@.service"))
  if [ -n "$outside" ]; then
    fail "zandorel-$job@.service forbids calls its night makes: $(echo $outside)"
  else
    echo "units: zandorel-$job@.service allows the $(calls_of "${traces[@]}" | wc -l) system calls of its night"
    pass
  fi
done

# The check before the programs: a run as another user than the game
# directory's owner stops, saying why; the owner's run goes on.
mkdir "$work/theirs"
if [ "$(id -u)" -ne 0 ]; then
  echo "units: the check of the owner skipped: only root makes a folder of another user"
  skipped=$((skipped + 1))
fi
[ "$(id -u)" -ne 0 ] || chown 1:1 "$work/theirs"  # daemon's
for job in score daily; do
  [ "$(id -u)" -eq 0 ] || break
  if out=$(cd "$work/theirs" && sh -c "$(check "zandorel-$job@.service")" 2>&1); then
    fail "zandorel-$job@.service starts in a game directory of another user"
  elif [[ $out != *"belongs to another user"*"User="* ]]; then
    fail "zandorel-$job@.service stops another user's run saying: $out"
  elif ! (cd "$night/game" && sh -c "$(check "zandorel-$job@.service")" >/dev/null); then
    fail "zandorel-$job@.service stops its owner's run"
  else
    pass
  fi
done

echo "units: $passed passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ]
