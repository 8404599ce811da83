#!/usr/bin/env bash
# The ARM programs under qemu-user write the same bytes as the x86-64
# programs: each game directory below is copied twice, the programs run in
# one copy natively and in the other under qemu, each with the clock library
# of its own architecture frozen at the same time, and the copies (folders
# of kept players included), the exit statuses, the console and standard
# error are compared. The game directories hold what differs between the
# architectures: bytes of 0x80 and above (code page 437) in names and fields,
# where char is unsigned on ARM; files past 2 GiB and 4 GiB, where long is
# 32 bits on armhf; and a clock past January 2038, where a 32-bit time_t
# ends.
#   arm_e2e_test.sh SOURCE_DIR NATIVE_BIN NATIVE_CLOCK ARM_BIN ARM_CLOCK QEMU PAST_2038
# NATIVE_CLOCK and ARM_CLOCK are the LD_PRELOAD of each side's programs;
# PAST_2038 is "no" where the ARM clock library cannot go past 2038 (armhf).
# ZW_SCENARIOS names some of the scenarios below to run only those.
# (The nights_<scenario> and clock_<scenario> values are read by name.)
# shellcheck disable=SC2034
set -euo pipefail
source=$1 native=$2 native_clock=$3 arm=$4 arm_clock=$5 qemu=$6 past_2038=$7
export TZ=UTC FAKETIME_DONT_FAKE_MONOTONIC=1
work=$(mktemp -d "${TMPDIR:-/tmp}/zwarm.XXXXXX")
trap '[ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT

crlf() { printf '%s\r\n' "$@"; }
record() { printf '%-20s%s' "$1" "$2"; }
player() {  # name level experience days
  crlf 1 "$1" 9 "$2" 9 9 9 9 9 9 9 9 "$3" 9 9 9 9 9 "$4"
}
vacant() {  # vacant records of the slots $1 to $2 (50)
  for _ in $(seq "$1" "${2:-50}"); do record None 01-01-2000; done
}
# Writes standard input into `file` at `offset`, after a hole where the file
# was shorter.
put_at() {  # file offset
  dd of="$1" bs=64K seek="$2" oflag=seek_bytes conv=notrunc status=none
}

# Each scenario fills the current directory, the game directory (and
# ../kept beside it, which keeps removed players); nights_<scenario> lists
# its runs, one a line, and clock_<scenario> its frozen time when not the
# usual.
scenario_sample() { cp -p "$source"/sample/* .; }
scenario_first_night() {
  cp "$source/data/score.fil" .
  crlf 30 > limit.fil
  crlf None 0 0 0 - N - - > end.fil
}
# Names and fields in code page 437: Åsa Öberg, Ñandú, ßigrún (a level
# field with ½), Æthelwyn (an experience of "1523°"), a name of box and
# block bytes up to 0xFF; the quest of a name with É and a quest field
# with ü; a roster of such names, whose idle players are moved aside,
# their roster records in removed.fil, and one put back.
scenario_code_page_437() {
  cp "$source/data/score.fil" .
  player $'\x8fsa \x99berg' 7 15230 41 > 1.plr
  player $'\xa5and\xa3' 3 9875.5 12 > 2.plr
  player $'\xe1igr\xa3n' $'\xab' 500 3 > 3.plr
  player $'\x92thelwyn' 2 $'1523\xf8' 8 > 4.plr
  player $'\xc9\xcd\xbb\xdb\xb0\xfe\xff\x80' 1 77 1 > 5.plr
  echo maze > 2_1.maz
  echo maze > 4_1.maz
  crlf $'\x90lodie' 3 9 21 $'D\x81ne' Y $'\x9bword' $'Shi\x82ld' > end.fil
  crlf 30 > limit.fil
  crlf 03-14-2024 ' 12 ' ' 42 ' ' 3 ' > daily.fil
  { record $'\x8fsa \x99berg' 03-10-2024; record $'\xa5and\xa3' 01-01-2020
    record $'\xe1igr\xa3n' 03-01-2024; record $'\x92thelwyn' 12-31-2023
    record $'\xc9\xcd\xbb\xdb\xb0\xfe\xff\x80' 03-15-2024; vacant 6; } > user.maz
  mkdir ../kept
}
nights_code_page_437="zwscore
zwansi
zwdaily --dry-run --keep-removed ../kept
zwdaily --keep-removed ../kept
zwdaily --restore ../kept/2024-03-15/4"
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
    vacant 4 49
    record Zed 03-10; } > user.maz  # the last record cut short
  for f in 1_1.maz 1_2.MAZ 1.plr 2.plr 2_5.maz 10_1.maz 11.plr; do echo "$f" > "$f"; done
  mkdir ../kept
}
nights_purge_and_spellings="zwscore
zwansi
zwdaily --keep-removed ../kept"
scenario_failures() {
  crlf $'3\xb0' > limit.fil
  crlf 03-14-2024 ' 7 ' ' 7 ' ' 7 ' > daily.fil
  crlf Short 1 2 > 3.plr
}
# A player file of 5 GB, its text after a hole of 5 GB, and a roster of
# 4.5 GiB: its records, then data across 2 GiB and at its end past 4 GiB,
# with holes between, which the backup copies as they are.
scenario_large_files() {
  cp "$source/data/score.fil" .
  player Colossus 9 987654 99 | put_at 1.plr 5000000000
  player Aldric 7 15230 41 > 2.plr
  crlf 9999 > limit.fil
  { record Colossus 03-10-2024; record Aldric 03-12-2024; vacant 3; } > user.maz
  printf 'Across 2 GiB' | put_at user.maz $(((1 << 31) - 6))
  printf 'The end' | put_at user.maz $(((9 << 29) - 7))
  crlf None 0 0 0 - N - - > end.fil
}
# A night in 2040 (a leap day): day counts across January 2038, the night's
# folder of kept players, the date on the bulletin.
scenario_after_2038() {
  cp "$source/data/score.fil" .
  player Aldric 7 15230 41 > 1.plr
  player Brynn 5 9875 30 > 2.plr
  echo maze > 2_1.maz
  crlf Aldric 3 9 21 x Y a b > end.fil
  crlf 30 > limit.fil
  crlf 02-28-2040 ' 12 ' ' 42 ' ' 3 ' > daily.fil
  { record Aldric 02-28-2040; record Brynn 01-18-2038; record Cato 01-20-2038
    vacant 4; } > user.maz
  mkdir ../kept
}
clock_after_2038="2040-02-29 23:30:00"
nights_after_2038="zwscore
zwansi
zwdaily --keep-removed ../kept"

# Whether the trees `a` and `b` hold the same files with the same bytes. A
# file of more than 64 MiB is compared by what tar keeps of it, finding its
# holes as the programs do (by seeking), so that its data and holes must be
# the same; reading holes of gigabytes would take a minute.
same_tree() {  # a b
  local big excluded=()
  big=$(cd "$1" && find . -type f -size +64M | sort)
  for f in $big; do excluded+=(-x "$(basename "$f")"); done
  diff -r "${excluded[@]}" "$1" "$2" || return 1
  [ "$big" = "$(cd "$2" && find . -type f -size +64M | sort)" ] ||
    { echo "the files of more than 64 MiB differ"; return 1; }
  for f in $big; do
    if [ "$(sparse_digest "$1" "$f")" != "$(sparse_digest "$2" "$f")" ]; then
      echo "$f differs"
      return 1
    fi
  done
}
sparse_digest() {  # dir file
  tar -C "$1" -c --sparse --hole-detection=seek --mtime=@0 --owner=0 \
    --group=0 --numeric-owner --mode=0600 -f - "$2" | sha256sum
}

# One run of a side in the scenario's copy: console, standard error (the
# copy's path made GAME) and exit status into ../../<n>.<side>.out.
run() {  # side n program [argument...]
  local side=$1 n=$2
  shift 2
  local program=$1
  shift
  local dir=$PWD
  set +e
  local out=../../$n.$side
  if [ "$side" = native ]; then
    LD_PRELOAD=$native_clock FAKETIME=$clock "$native/$program" "$@" >"$out.out" 2>"$out.err"
  else
    LD_PRELOAD=$arm_clock FAKETIME=$clock "$qemu" "$arm/$program" "$@" >"$out.out" 2>"$out.err"
  fi
  echo "status $?" >>"$out.out"
  set -e
  sed "s|$dir|GAME|g" "$out.err" >>"$out.out"
}

# The journals of kept players without what differs from one copy of a
# game directory to another: each file's volume, id and time.
plain_journals() {  # dir
  find "$1" -name removed.fil -o -name restored.fil | while read -r f; do
    sed -E -i 's/^(.* [0-9]+) [0-9]+:[0-9]+:-?[0-9]+ ([0-9]+:[0-9]+ [0-7]+) -?[0-9]+\.[0-9]{9} (file|link)\r$/\1 V:I:B \2 T \3\r/' "$f"
  done
}

status=0
scenarios=${ZW_SCENARIOS:-"sample first_night code_page_437 no_quest_end purge_and_spellings failures large_files after_2038"}
for s in $scenarios; do
  if [ "$s" = after_2038 ] && [ "$past_2038" = no ]; then
    echo "$s: skipped: the clock library of this architecture keeps 32-bit" \
      "times, so it cannot freeze the clock past January 2038 (a clock" \
      "past 2038 runs through the seam's test clock here, ClockAfter2038.*)"
    continue
  fi
  nights_var="nights_$s" clock_var="clock_$s"
  nights=${!nights_var:-$'zwscore\nzwansi\nzwdaily'}
  clock=${!clock_var:-"2024-03-15 21:07:45"}
  for side in native arm; do
    mkdir -p "$work/$s/$side/game" && (cd "$work/$s/$side/game" && "scenario_$s")
  done
  n=0
  while IFS= read -r night; do
    n=$((n + 1))
    # (The words of a night are plain, without quotes.)
    # shellcheck disable=SC2086
    for side in native arm; do (cd "$work/$s/$side/game" && run "$side" "$n" $night); done
    if ! cmp -s "$work/$s/$n.native.out" "$work/$s/$n.arm.out"; then
      echo "$s: $night: the console, standard error or exit status differs"
      diff "$work/$s/$n.native.out" "$work/$s/$n.arm.out" || true
      status=1
    fi
  done <<<"$nights"
  plain_journals "$work/$s/native"
  plain_journals "$work/$s/arm"
  if ! same_tree "$work/$s/native" "$work/$s/arm"; then
    echo "$s: the game directories differ"
    status=1
  else
    echo "$s: the same $(find "$work/$s/native" -type f | wc -l) files and" \
      "$(grep -c . <<<"$nights") runs, byte for byte"
  fi
done

# What the comparison takes on trust from the x86-64 programs, checked here
# where it depends on the sizes: the player after the hole of 5 GB is on the
# bulletin, and the backup of the roster of 4.5 GiB is whole, its holes kept.
large="$work/large_files/arm/game"
grep -q Colossus "$large/score.txt" || { echo "large_files: no Colossus on the bulletin"; status=1; }
[ "$(stat -c %s "$large/user.bak")" -eq $((9 << 29)) ] &&
  [ "$(stat -c %b "$large/user.bak")" -lt 100000 ] &&
  [ "$(dd if="$large/user.bak" bs=1 skip=$(((1 << 31) - 6)) count=12 status=none)" = "Across 2 GiB" ] ||
  { echo "large_files: user.bak is not the roster with its holes"; status=1; }
exit "$status"
