#!/usr/bin/env bash
# The Windows programs under wine, end to end. They write the same bytes as
# the Linux programs: each game directory below is copied twice, the nightly
# programs run in one copy natively and in the other under wine, with the
# same frozen clock, and the copies (the web page of zwansi --html and the
# kept folders among them), the exit statuses and the console (less its CR,
# paths with either separator) are compared. Then what only Windows has: the
# command line with /? and folders of any script, Ctrl-C, hidden, system and
# read-only files, files another program holds open, and the Windows guide's
# set-up and command files as they stand.
#   windows_e2e_test.sh LINUX_BIN WINDOWS_BIN SOURCE_DIR
set -eEuo pipefail
# What stops the test is named: the last line that failed.
trap 'failed_at=$LINENO' ERR
linux=$1 windows=$2 source=$3
# The clock library of the architecture of the Linux programs and of wine64
# (this machine's, which its compiler names): Debian's multiarch packages may
# install those of other architectures (arm64, armhf) beside it.
faketime_lib="/usr/lib/$(c++ -print-multiarch)/faketime/libfaketime.so.1"
[ -e "$faketime_lib" ] || { echo "no clock library at $faketime_lib (Debian package faketime)"; exit 1; }
wine=$(command -v /usr/lib/wine/wine64 || command -v wine64 || command -v wine)
export WINEDEBUG=-all TZ=UTC FAKETIME="2024-03-15 21:07:45"
# Names on disk and on the command line in UTF-8, as wine hands them over.
export LC_ALL=C.UTF-8
work=$(mktemp -d "${TMPDIR:-/tmp}/zwsame.XXXXXX")
trap 'status=$?; [ "$status" -eq 0 ] ||
  echo "windows_e2e_test.sh: stopped with status $status, the last line that failed $failed_at"
  [ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
failed_at=none

crlf() { printf '%s\r\n' "$@"; }
winpath() { local p="Z:$1"; printf '%s' "${p//\//\\}"; }  # as wine names it
# The processes of program $2 (a part of their command line) that have the
# file $1 open.
opened_by() {
  local p
  for p in /proc/[0-9]*; do
    { tr '\0' ' ' < "$p/cmdline"; } 2>/dev/null | grep -q -- "$2" || continue
    { ls -l "$p/fd" 2>/dev/null || true; } | grep -q -- "$1" && echo "${p#/proc/}"
  done
  return 0
}
# Waits until program $2 has the file $1 open (a guard of two minutes
# against a program that never opens it).
await_open() {
  for _ in $(seq 2400); do
    [ -n "$(opened_by "$1" "$2")" ] && return 0
    sleep 0.05
  done
  echo "$2 never opened $1"
  exit 1
}
# Another program holds the file $1 (a Windows path) open, to read it or
# to append to it ($2: read or append), until let_go: hold returns once the
# file is open.
hold() {
  rm -f "$work/hold.in" "$work/hold.out"
  mkfifo "$work/hold.in" "$work/hold.out"
  "$wine" "$windows/../tests/hold_open.exe" "$1" "$2" \
    <"$work/hold.in" >"$work/hold.out" 2>&1 &
  holder=$!
  exec 7>"$work/hold.in" 8<"$work/hold.out"
  local said=""
  read -r said <&8 || true
  [ "${said%$'\r'}" = held ] || { echo "hold_open: $1: ${said:-no word}"; exit 1; }
}
# The holder lets go: its standard input ends.
let_go() {
  exec 7>&- 8<&-
  wait "$holder" || true
}
record() { printf '%-20s%s' "$1" "$2"; }
player() {  # name level experience days
  crlf 1 "$1" 9 "$2" 9 9 9 9 9 9 9 9 "$3" 9 9 9 9 9 "$4"
}

# Each scenario fills the current directory.
scenario_sample() { cp -p "$source"/sample/* .; }
scenario_first_night() {
  cp "$source/data/score.fil" .
  crlf 30 > limit.fil
  crlf None 0 0 0 - N - - > end.fil
}
scenario_no_quest_end() {
  cp "$source/data/score.fil" .
  player Aldric 7 15230 41 > 1.plr
  player "A name of forty characters, and more...." 3 99.5 2 > 7.PLR
  crlf 0 > limit.fil
}
scenario_purge_and_spellings() {
  cp "$source/data/score.fil" .
  crlf 13 > limit.fil
  crlf 03-14-2024 ' 12 ' ' 42 ' ' 3 ' > daily.fil
  { record Mira 03-01-2024; record "Old Timer" 01-01-2020; record Future 04-01-2024
    for _ in $(seq 4 49); do record None 01-01-2000; done
    record Zed 03-10; } > user.maz  # the last record cut short
  for f in 1_1.maz 1_2.MAZ 1.plr 2.plr 2_5.maz 10_1.maz 11.plr; do echo "$f" > "$f"; done
}
scenario_failures() {
  crlf thirty > limit.fil
  crlf 03-14-2024 ' 7 ' ' 7 ' ' 7 ' > daily.fil
  crlf Short 1 2 > 3.plr
}
# The purge keeps the removed players' files in a folder beside the game
# directory, and its dry run names where each would go.
scenario_keep() { scenario_purge_and_spellings; mkdir ../kept; }
scenario_keep_dry_run() { scenario_keep; }
declare -A daily_args=([keep]="--keep-removed ../kept" [keep_dry_run]="-n --keep-removed ../kept")

# The journals of kept players as both platforms write them: a file's
# volume, id, owner, group, mode and time are the system's own.
plain_journals() {  # dir
  find "$1" -name removed.fil -o -name restored.fil | while read -r f; do
    sed -E -i 's/^(.* [0-9]+) [0-9]+:[0-9]+:-?[0-9]+ [0-9]+:[0-9]+ [0-7]+ -?[0-9]+\.[0-9]{9} (file|link)\r$/\1 \2\r/' "$f"
  done
}

status=0
for s in sample first_night no_quest_end purge_and_spellings failures keep keep_dry_run; do
  # Each side's game directory is game/, beside the folder kept/.
  for side in linux windows; do
    mkdir -p "$work/$s/$side/game" && (cd "$work/$s/$side/game" && "scenario_$s")
  done
  for program in zwscore zwansi zwdaily; do
    # zwansi writes its web page too, score.htm.
    args=()
    [ "$program" = zwansi ] && args=(--html)
    [ "$program" = zwdaily ] && read -ra args <<<"${daily_args[$s]:-}"
    (cd "$work/$s/linux/game" && set +e
     LD_PRELOAD=$faketime_lib "$linux/$program" "${args[@]}" 2>/dev/null |
       tr '\\' / > "../../$program.linux.out"
     echo "${PIPESTATUS[0]}" >> "../../$program.linux.out")
    # A path is written with "\" on Windows.
    (cd "$work/$s/windows/game" && set +e
     LD_PRELOAD=$faketime_lib "$wine" "$windows/$program.exe" "${args[@]}" 2>/dev/null |
       tr -d '\r' | tr '\\' / > "../../$program.windows.out"
     echo "${PIPESTATUS[0]}" >> "../../$program.windows.out")
    if ! cmp -s "$work/$s/$program.linux.out" "$work/$s/$program.windows.out"; then
      echo "$s: $program: the console or exit status differs"
      diff "$work/$s/$program.linux.out" "$work/$s/$program.windows.out" || true
      status=1
    fi
  done
  # The backup is readable by its owner alone on Linux; the bytes count.
  plain_journals "$work/$s/linux"
  plain_journals "$work/$s/windows"
  if ! diff -r "$work/$s/linux" "$work/$s/windows"; then
    echo "$s: the game directories differ"
    status=1
  else
    echo "$s: the same $(find "$work/$s/linux" -type f | wc -l) files, byte for byte"
  fi
done
[ "$status" -eq 0 ] || exit 1

# The command line: /? is --help, and the help speaks of Windows' breaks;
# anything else is a usage error, exit 2.
"$wine" "$windows/zwscore.exe" '/?' > "$work/help.txt"
help=$(tr -d '\r' < "$work/help.txt")
[[ "$help" == "Usage: zwscore [--help | /? | --version]"* ]] || { echo "/? gave: $help"; exit 1; }
[[ "$help" == *Ctrl-C* && "$help" != *SIGINT* ]] || { echo "the help names no Windows break: $help"; exit 1; }
# In Windows' words: a folder and a drive, a kept folder with "\".
"$wine" "$windows/zwdaily.exe" '/?' > "$work/help.txt"
help=$(tr -d '\r' < "$work/help.txt")
[[ "$help" == *"game folder"* && "$help" == *'DIR\yyyy-mm-dd\SLOT\'* && "$help" != *director* &&
  "$help" != *mount* ]] || { echo "zwdaily /? is not in Windows' words: $help"; exit 1; }
set +e
"$wine" "$windows/zwdaily.exe" --purge >/dev/null 2>&1
[ $? -eq 2 ] || { echo "a bad argument did not exit 2"; exit 1; }
set -e

# Ctrl-C (wine turns SIGINT into it) to `program` once it has `file` open,
# the console in console.txt; `code` is its exit status.
interrupt() {  # program file
  LD_PRELOAD=$faketime_lib "$wine" "$windows/$1.exe" > console.txt 2>/dev/null &
  local pid=$!  # wine becomes the Windows process itself
  for _ in $(seq 200); do
    ls -l "/proc/$pid/fd" 2>/dev/null | grep -q "$2" && break
    sleep 0.05
  done
  kill -INT "$pid"
  set +e
  wait "$pid"
  code=$?
  set -e
}

# Ctrl-C breaks a run off while it reads a terabyte of NUL bytes: *Break*,
# the files as they were, and status 130, as a shell gives for a run ended
# by SIGINT (never a negative status, which `if errorlevel 1` would take for
# success).
mkdir "$work/break" && cd "$work/break"
crlf 03-14-2024 ' 7 ' ' 7 ' ' 7 ' > daily.fil
for _ in $(seq 50); do record None 01-01-2024; done > user.maz
truncate -s 1T limit.fil
interrupt zwdaily limit.fil
[ "$code" -eq 130 ] || { echo "Ctrl-C: status $code"; exit 1; }
[ "$(tr -d '\r' < console.txt)" = "*Break*" ] || { echo "Ctrl-C: console: $(cat console.txt)"; exit 1; }
[ "$(cat daily.fil)" = "$(crlf 03-14-2024 ' 7 ' ' 7 ' ' 7 ')" ] || { echo "Ctrl-C: daily.fil changed"; exit 1; }

# zwansi makes no break check: Ctrl-C ends it at once, still with status
# 130, and the board's old score.ans stays.
mkdir "$work/break-ansi" && cd "$work/break-ansi"
truncate -s 1T score.txt
crlf "old colour bulletin" > score.ans
interrupt zwansi score.txt
[ "$code" -eq 130 ] || { echo "Ctrl-C, zwansi: status $code"; exit 1; }
[ "$(cat score.ans)" = "$(crlf "old colour bulletin")" ] || { echo "Ctrl-C, zwansi: score.ans changed"; exit 1; }

# A hidden roster and a daily file with the system attribute are never
# written over (DOS never did): the run stops at the step that would write
# the file, naming the attribute, and the file keeps its bytes; it does not
# say it creates a roster it will not make.
mkdir "$work/attributes" && cd "$work/attributes"
crlf 30 > limit.fil
crlf 03-14-2024 ' 7 ' ' 7 ' ' 7 ' > daily.fil
{ record Aldric 03-10-2024; for _ in $(seq 49); do record None 01-01-2024; done; } > user.maz
refused() {  # file attribute line reason
  cp "$1" kept.txt
  "$wine" cmd.exe /c attrib "+$2" "$1" >/dev/null 2>&1
  set +e
  LD_PRELOAD=$faketime_lib "$wine" "$windows/zwdaily.exe" > console.txt 2> errors.txt
  local code=$?
  set -e
  "$wine" cmd.exe /c attrib "-$2" "$1" >/dev/null 2>&1
  [ "$code" -eq 255 ] || { echo "$1 +$2: status $code"; exit 1; }
  grep -q "^Path/File access error in line $3 " console.txt || { echo "$1 +$2: $(cat console.txt)"; exit 1; }
  [ "$(tr -d '\r' < errors.txt)" = "zwdaily: $1: $4" ] || { echo "$1 +$2: $(cat errors.txt)"; exit 1; }
  ! grep -q Creating console.txt || { echo "$1 +$2: $(cat console.txt)"; exit 1; }
  cmp -s "$1" kept.txt || { echo "$1 +$2: written over"; exit 1; }
}
refused user.maz h 7 "the file has the hidden attribute"
refused daily.fil s 1 "the file has the system attribute"

# A read-only file: standard error gives the command that makes it
# writable, and that command, run as given, lets the next run through.
"$wine" cmd.exe /c attrib +r daily.fil >/dev/null 2>&1
set +e
LD_PRELOAD=$faketime_lib "$wine" "$windows/zwdaily.exe" > console.txt 2> errors.txt
code=$?
set -e
line=$(tr -d '\r' < errors.txt)
[ "$code" -eq 255 ] && [ "$line" = "zwdaily: daily.fil: the file is read-only; attrib -r daily.fil makes it writable" ] ||
  { echo "read-only: status $code: $line"; exit 1; }
command=${line#*; }
"$wine" cmd.exe /c "${command% makes it writable}" >/dev/null 2>&1
set +e
LD_PRELOAD=$faketime_lib "$wine" "$windows/zwdaily.exe" > console.txt 2> errors.txt
code=$?
set -e
[ "$code" -eq 0 ] || { echo "read-only: after attrib -r: status $code: $(cat errors.txt)"; exit 1; }

# A file another program holds open (here one that reads it) is left as
# it is, and standard error says how to find who has it.
mkdir "$work/held" && cd "$work/held"
cp "$source/data/score.fil" .
crlf None 0 0 0 - N - - > end.fil
crlf "old bulletin" > score.txt
hold "$(winpath "$work/held/score.txt")" read
set +e
LD_PRELOAD=$faketime_lib "$wine" "$windows/zwscore.exe" > console.txt 2> errors.txt
code=$?
set -e
let_go
[ "$code" -eq 255 ] && grep -q "^zwscore: score.txt: .*another program has the file open, and it is left as it is: Resource Monitor shows which" errors.txt ||
  { echo "held open: status $code: $(cat errors.txt)"; exit 1; }
# The new score file is in place: its quest waits, taken in, for the next
# run to complete the bulletin.
[ "$(cat score.txt)" = "$(crlf "old bulletin")" ] && [ -e taken.fil ] ||
  { echo "held open: score.txt changed, or the quest is gone: $(ls)"; exit 1; }

# Removed players kept, and put back. A purge of 3,000 maze files broken
# off by Ctrl-C and run again goes on in its folder, and a restore broken
# off and run again gives back every file. A hidden file at a name of the slot's files is in the
# way of a restore. A folder on another drive takes copies.
keeping() {  # a game whose slot 2 is removed, with many maze files
  crlf 30 > limit.fil
  crlf 03-14-2024 ' 7 ' ' 7 ' ' 7 ' > daily.fil
  { record Aldric 03-10-2024; record Brynn 01-01-2020
    for _ in $(seq 48); do record None 01-01-2024; done; } > user.maz
  player Brynn 5 9875 30 > 2.plr
  for i in $(seq 1 "$1"); do echo "maze $i" > "2_$i.maz"; done
}
run_daily() {  # arguments; the console in console.txt, the status in $code
  set +e
  LD_PRELOAD=$faketime_lib "$wine" "$windows/zwdaily.exe" "$@" > console.txt 2> errors.txt
  code=$?
  set -e
}
mkdir -p "$work/keep-cut/kept" "$work/keep-cut/game" && cd "$work/keep-cut/game"
keeping 3000
names() { ls | grep -v -e '^console.txt$' -e '^errors.txt$' -e '^user.bak$'; }
names > ../before.txt
LD_PRELOAD=$faketime_lib "$wine" "$windows/zwdaily.exe" --keep-removed ../kept > console.txt 2>/dev/null &
pid=$!
for _ in $(seq 400); do
  [ "$(ls ../kept/2024-03-15/2 2>/dev/null | wc -l)" -gt 100 ] && break
  sleep 0.02
done
kill -INT "$pid"
set +e; wait "$pid"; code=$?; set -e
# Meanwhile the game's user changes the player's last-on date: the removal
# is taken up in its own folder all the same, whatever the record says.
record Brynn 01-02-2020 | dd of=user.maz bs=1 seek=30 conv=notrunc status=none
run_daily --keep-removed ../kept
[ "$code" -eq 0 ] || { echo "keep, cut and again: status $code: $(cat errors.txt)"; exit 1; }
[ "$(ls ../kept/2024-03-15)" = "2" ] || { echo "keep, cut and again: folders $(ls ../kept/2024-03-15)"; exit 1; }
[ "$(ls ../kept/2024-03-15/2 | wc -l)" -eq 3002 ] || { echo "keep, cut and again: $(ls ../kept/2024-03-15/2 | wc -l) files kept"; exit 1; }
# A restore broken off by Ctrl-C while it puts the files back under their
# staging names holds the slot: run again, it gives back every file.
LD_PRELOAD=$faketime_lib "$wine" "$windows/zwdaily.exe" --restore '..\kept\2024-03-15\2' > console.txt 2>/dev/null &
pid=$!
for _ in $(seq 400); do
  [ "$(ls -A | grep -c '^\.zw-r-')" -gt 100 ] && break
  sleep 0.02
done
kill -INT "$pid" 2>/dev/null || true
set +e; wait "$pid"; set -e
run_daily --restore '..\kept\2024-03-15\2'
[ "$code" -eq 0 ] || { echo "keep, cut: restore status $code: $(cat errors.txt)"; exit 1; }
names | cmp -s ../before.txt - || { echo "keep, cut: the restore did not give back every file"; exit 1; }
[ "$(cat 2_3000.maz)" = "maze 3000" ] || { echo "keep, cut: 2_3000.maz is $(cat 2_3000.maz)"; exit 1; }
[ -z "$(ls -A | grep '^\.zw-')" ] || { echo "keep, cut: left $(ls -A | grep '^\.zw-' | head -n 3)"; exit 1; }

mkdir -p "$work/keep-hidden/kept" "$work/keep-hidden/game" && cd "$work/keep-hidden/game"
keeping 2
run_daily --keep-removed ../kept
echo "the game's" > 2.plr
"$wine" cmd.exe /c attrib +h 2.plr >/dev/null 2>&1
run_daily --restore ../kept/2024-03-15/2
[ "$code" -eq 255 ] || { echo "hidden in the way: status $code"; exit 1; }
[ "$(tr -d '\r' < errors.txt)" = "zwdaily: 2.plr: in the way of slot 2's files in the game folder; nothing was restored" ] ||
  { echo "hidden in the way: $(cat errors.txt)"; exit 1; }
[ "$(cat 2.plr)" = "the game's" ] && [ -e ../kept/2024-03-15/2/2.plr ] || { echo "hidden in the way: files changed"; exit 1; }

# A second drive letter on a file system of its own.
shm=$(mktemp -d /dev/shm/zwdrive.XXXXXX)
prefix=${WINEPREFIX:-$HOME/.wine}
ln -sfn "$shm" "$prefix/dosdevices/r:"
mkdir -p "$work/keep-drive" && cd "$work/keep-drive"
keeping 2
run_daily --keep-removed 'R:\'
[ "$code" -eq 0 ] || { echo "another drive: status $code: $(cat errors.txt)"; rm -rf "$shm" "$prefix/dosdevices/r:"; exit 1; }
kept_ok=1
[ "$(cat "$shm/2024-03-15/2/2_1.maz")" = "maze 1" ] && [ ! -e 2_1.maz ] || kept_ok=0
run_daily --restore 'R:\2024-03-15\2'
restored=$code
rm -rf "$shm" "$prefix/dosdevices/r:"
[ "$kept_ok" -eq 1 ] || { echo "another drive: the files were not copied there"; exit 1; }
[ "$restored" -eq 0 ] && [ "$(cat 2_1.maz)" = "maze 1" ] || { echo "another drive: restore status $restored"; exit 1; }

# Folders of any script: the command line reaches the program whole, not
# through the ANSI code page. A Cyrillic folder beside the game directory
# and a Greek one with a blank, named by its whole path, keep and give back;
# the dry run names the folder with "\" between names, each letter the
# console's code page lacks a "?".
for folder in '..\Игроки' "$(winpath "$work/keep-greek/Παλιοί παίκτες")"; do
  mkdir -p "$work/keep-greek/Παλιοί παίκτες" "$work/keep-cyrillic/Игроки" "$work/keep-cyrillic/game"
  cd "$work/keep-cyrillic/game"
  rm -f ./*.plr ./*.maz
  keeping 2
  run_daily -n --keep-removed "$folder"
  [ "$code" -eq 0 ] && LC_ALL=C grep -q '^  2\.plr -> .*\\2024-03-15\\2\\2\.plr' console.txt ||
    { echo "$folder, dry run: status $code: $(cat console.txt errors.txt)"; exit 1; }
  run_daily --keep-removed "$folder"
  [ "$code" -eq 0 ] || { echo "$folder: status $code: $(cat errors.txt)"; exit 1; }
  kept=$([ "$folder" = '..\Игроки' ] && echo "$work/keep-cyrillic/Игроки" || echo "$work/keep-greek/Παλιοί παίκτες")
  [ "$(cat "$kept/2024-03-15/2/2_2.maz")" = "maze 2" ] && [ ! -e 2.plr ] ||
    { echo "$folder: the files were not kept there"; exit 1; }
  run_daily --restore "$folder\2024-03-15\2"
  [ "$code" -eq 0 ] && [ "$(cat 2_2.maz)" = "maze 2" ] && grep -q "^Restored: Brynn" console.txt ||
    { echo "$folder: restore status $code: $(cat console.txt errors.txt)"; exit 1; }
  [ -e "$kept/2024-03-15/2/restored.fil" ] || { echo "$folder: no restored.fil"; exit 1; }
  rm -rf "$kept/2024-03-15"
done
# Paths on standard error are in Windows' form too, in the console's code
# page: a byte a letter.
run_daily --keep-removed '..\Игроки/nowhere'
[ "$code" -eq 255 ] && LC_ALL=C grep -q -E '^zwdaily: \.\.\\.{6}\\nowhere: no such folder.?$' errors.txt ||
  { echo "a folder that is not there: status $code: $(cat errors.txt)"; exit 1; }

# The Windows guide's set-up lines as they stand (the framed block of
# README.txt in the zip) and the zip's command files as shipped, with this
# build's folders for D:\BBS\Zandorel and C:\Zandorel: cmd runs them to a
# first night that ends with exit 0, a colour bulletin and a log of each
# task. The command files run in the programs' folder, where they find the
# programs beside themselves, and copied to C:\Zandorel as the guide says,
# their first lines set; only those lines change. A failed run, a missing
# game folder and two tasks at once each end their task with a status other
# than 0 and are in that task's log.
guide="$source/packaging/windows/README.txt"
block() {  # the lines framed under "-- $1" in the guide
  tr -d '\r' < "$guide" | T="-- $1" awk '
    index($0, ENVIRON["T"]) == 1 { inside = 1; next }
    inside && /^-+$/ { exit }
    inside { print }'
}
setup="$work/setup"
zip="$setup/unzip/zandorel-1.0.0-win64"
mkdir -p "$zip/new-game" "$setup/unzip/removed"
cp "$windows"/*.exe "$zip/"
cp "$source/data/score.fil" "$source/data/end.fil" "$zip/new-game/"
shipped=$(dirname "$windows")  # the build puts them there as the zip has them
for task in score daily clean; do
  grep -q -v $'\r$' "$shipped/$task.cmd" && { echo "set-up: $task.cmd has a line without CR LF"; exit 1; }
  cp "$shipped/$task.cmd" "$zip/"
done
game=$(winpath "$setup/game")
unzip=$(winpath "$setup/unzip")
localize() {  # the guide's folders become these; lines end with CR LF
  sed -e "s|D:\\\\BBS\\\\Zandorel|${game//\\/\\\\}|g" \
      -e "s|C:\\\\Zandorel|${unzip//\\/\\\\}|g" -e 's/\r*$/\r/'
}
# The first lines of a command file, set as the guide says: the game
# folder (the kept folder for clean.cmd), the log folder, and for a copy
# the programs' folder.
configure() {  # file, game folder, programs' folder or ""
  local lines=(-e "s|^set game=.*|set game=${2//\\/\\\\}\r|"
    -e "s|^set kept=.*|set kept=${unzip//\\/\\\\}\\\\removed\r|")
  [ -z "$3" ] || lines+=(-e "s|^set zw=.*|set zw=${3//\\/\\\\}\r|")
  sed -i "${lines[@]}" "$1"
}
block set-up | localize > "$setup/setup.cmd"
for task in score daily clean; do
  cp "$zip/$task.cmd" "$setup/unzip/$task.cmd"
  configure "$setup/unzip/$task.cmd" "$game" "$(winpath "$zip")"
  configure "$zip/$task.cmd" "$game" ""
  # Only the set lines differ from the file as shipped.
  changed=$(diff "$shipped/$task.cmd" "$setup/unzip/$task.cmd" | grep '^>' | grep -v -c '^> set ' || true)
  [ "$changed" -eq 0 ] || { echo "set-up: $task.cmd: more than its set lines changed"; exit 1; }
done
grep -q "Z:" "$setup/setup.cmd" && ! grep -q -e 'D:\\' -e 'C:\\' "$setup/setup.cmd" ||
  { echo "set-up: setup.cmd is not the guide's with this build's folders: $(cat "$setup/setup.cmd")"; exit 1; }
night() {  # command file, expected status
  set +e
  (cd "$setup" && LD_PRELOAD=$faketime_lib "$wine" cmd.exe /c "$1" >"$setup/out.txt" 2>&1)
  local code=$?
  set -e
  [ "$code" -eq "$2" ] || { echo "set-up: $1 ended with $code: $(cat "$setup/out.txt")"; exit 1; }
}
log() { tr -d '\r' < "$setup/unzip/$1.log" | grep -v '^$'; }  # its lines, not the empty ones
# A game folder on a drive that is not there: the set-up writes nothing
# anywhere else and ends with a failure. (Wine's cmd runs what follows a cd
# that failed after &&; the dry run then refuses the console's folder, which
# holds no game file.)
sed -e "s|${game//\\/\\\\}|Q:\\\\BBS\\\\Zandorel|g" "$setup/setup.cmd" > "$setup/elsewhere.cmd"
set +e
(cd "$setup" && LD_PRELOAD=$faketime_lib "$wine" cmd.exe /c elsewhere.cmd >"$setup/out.txt" 2>&1)
code=$?
set -e
[ "$code" -ne 0 ] && [ -z "$(ls "$setup" | grep -v -x -e unzip -e setup.cmd -e elsewhere.cmd -e out.txt)" ] &&
  ! grep -q "Dry run" "$setup/out.txt" ||
  { echo "set-up: a game folder that cannot be made: $code $(ls "$setup"; cat "$setup/out.txt")"; exit 1; }
# The set-up makes the game folder.
night setup.cmd 0
[ "$(cat "$setup/game/limit.fil")" = "$(crlf 30)" ] || { echo "set-up: limit.fil is $(od -c "$setup/game/limit.fil")"; exit 1; }
[ "$(cat "$setup/game/end.fil")" = "$(crlf None 0 0 0 - N - -)" ] || { echo "set-up: end.fil is $(od -c "$setup/game/end.fil")"; exit 1; }
night "$unzip\\score.cmd" 0
night "$unzip\\daily.cmd" 0
[ -s "$setup/game/score.ans" ] && [ ! -e "$setup/game/end.fil" ] || { echo "set-up: no colour bulletin after the first night"; exit 1; }
grep -q "<pre>" "$setup/game/score.htm" || { echo "set-up: no web page after the first night"; exit 1; }
log score | grep -q "zwscore and zwansi" && log score | grep -q "status 0$" && ! log score | grep -q Creating &&
  log daily | grep -q "Creating" && log daily | grep -q "status 0$" ||
  { echo "set-up: the logs hold: $(log score; log daily)"; exit 1; }
rm "$setup/game/limit.fil"
night "$unzip\\daily.cmd" 255
log daily | grep -q "File not found" && log daily | grep -q "limit.fil" && log daily | tail -n 1 | grep -q "status 255$" ||
  { echo "set-up: a failed run is not in the log: $(log daily)"; exit 1; }
crlf 30 > "$setup/game/limit.fil"

# The command files as shipped, in the programs' folder: they find the
# programs beside themselves, and their logs go there.
night "$(winpath "$zip")\\daily.cmd" 0
tr -d '\r' < "$zip/daily.log" | grep -q "status 0$" || { echo "set-up: the shipped daily.cmd: $(cat "$zip/daily.log")"; exit 1; }

# A game folder that is not there (a drive not mounted, a typing error):
# the task ends with 1, and its log says so after the night's date.
mv "$setup/game" "$setup/game.away"
night "$unzip\\score.cmd" 1
mv "$setup/game.away" "$setup/game"
log score | tail -n 2 | head -n 1 | grep -q "zwscore and zwansi" && ! log score | tail -n 1 | grep -q "status" ||
  { echo "set-up: a missing game folder is not in the log: $(log score)"; exit 1; }

# Two tasks at once. The daily task still holds its log (here another cmd
# appends to it): the score task has a log of its own and runs; a second
# daily task, whose log cannot be opened, ends with 1, never with 0.
hold "$unzip\\daily.log" append
night "$unzip\\score.cmd" 0
night "$unzip\\daily.cmd" 1
let_go
# zwdaily runs long (a limit file of a terabyte) when the score task starts:
# zwscore finds the game folder held, ends with 255 and says so in
# score.log; the daily run, broken off, ends its task with 130 and says so
# in daily.log.
rm "$setup/game/limit.fil" && truncate -s 1T "$setup/game/limit.fil"
(cd "$setup" && set +e
 LD_PRELOAD=$faketime_lib "$wine" cmd.exe /c "$unzip\\daily.cmd" >/dev/null 2>&1
 echo $? > daily.status) &
daily_task=$!
await_open "$setup/game/limit.fil" zwdaily.exe
night "$unzip\\score.cmd" 255
kill -INT $(opened_by "$setup/game/limit.fil" zwdaily.exe)
wait "$daily_task" || true
crlf 30 > "$setup/game/limit.fil"
log score | grep -q "another run holds the game folder" && log score | tail -n 1 | grep -q "status 255$" ||
  { echo "set-up: the refused score run is not in its log: $(log score)"; exit 1; }
[ "$(cat "$setup/daily.status")" = 130 ] && log daily | grep -q '^\*Break\*' && log daily | tail -n 1 | grep -q "status 130$" ||
  { echo "set-up: the broken-off daily task ended with $(cat "$setup/daily.status"): $(log daily)"; exit 1; }

# The clean-up task ends with 0 on a day when no night is 90 days old, and
# with 1, in its log, when the folder is not there. Wine has no forfiles:
# a program that does what Windows' does when nothing is that old (a line
# on standard error, status 1) stands in for it.
mkdir -p "$setup/bin"
printf '#include <stdio.h>\nint main(void) {\n  fputs("ERROR: No files found with the specified search criteria.\\n", stderr);\n  return 1;\n}\n' |
  x86_64-w64-mingw32-gcc-posix -x c -o "$setup/bin/forfiles.exe" -
export WINEPATH
WINEPATH=$(winpath "$setup/bin")
night "$unzip\\clean.cmd" 0
log clean | tail -n 1 | grep -q "done$" && ! log clean | grep -q ERROR ||
  { echo "set-up: clean.log holds: $(log clean)"; exit 1; }
rmdir "$setup/unzip/removed"
night "$unzip\\clean.cmd" 1
log clean | tail -n 2 | head -n 1 | grep -q "more than 90 days" ||
  { echo "set-up: a missing folder is not in clean.log: $(log clean)"; exit 1; }
unset WINEPATH

# The lines that zwscore's manual, as the zip has it, gives to write a
# quest-end file in cmd write the zip's own, byte for byte.
if command -v groff >/dev/null; then
  mkdir "$work/end-lines" && cd "$work/end-lines"
  groff -man -Tascii -P-c -P-b -P-u -P-o -rwindows=1 "$source/man/zwscore.1" 2>/dev/null |
    sed -n 's/^ *\(>>*end\.fil echo .*\)$/\1\r/p' > lines.cmd
  [ "$(wc -l < lines.cmd)" -eq 8 ] || { echo "zwscore(1): the end.fil lines are $(cat lines.cmd)"; exit 1; }
  "$wine" cmd.exe /c lines.cmd >/dev/null 2>&1
  cmp -s end.fil "$source/data/end.fil" || { echo "zwscore(1): the lines write $(od -c end.fil)"; exit 1; }
fi
echo "windows: 30 passed, 0 failed"
