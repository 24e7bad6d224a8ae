#!/usr/bin/env bash
# End-to-end runs of the Windows programs under Wine on a pilot's Windows
# PC as it is: names in any script, programs unpacked in a folder of any
# name, files that another program holds open, long paths.
#
#   wine_home.sh CASE WINDOWS_BIN POSIX_BIN WORK
#
#   names     MAKE-VRN.EXE A.ZOR -nü飞行.IGC, MAKE-VRN.EXE *.ZOR among ü.ZOR
#             and 飞.ZOR: the same files, text and exit codes as the POSIX
#             build
#   names-pullvrn2 PULLVRN2.EXE -q -d飞: the logs in 飞\ byte-equal to the
#             stand-in's export
#   handover  PULL-VRN.EXE and MAKE-VRN.EXE unpacked in a folder named in
#             Cyrillic and Chinese: PULL-VRN.EXE started there by its path
#             from another folder finds MAKE-VRN.EXE beside it, and the .ZOR
#             and IGC files are byte-equal to the POSIX build's
#   in-use    a file held open by another program (hold_file.EXE, no
#             sharing): MAKE-VRN.EXE, PULLVRN2.EXE -q -o and VRFY-VRN.EXE say
#             "in use by another program" and leave the file as it was;
#             PULL-VRN.EXE -o with its .ZOR held transfers nothing
#   long-path MAKE-VRN.EXE writes into a folder whose path is longer than
#             MAX_PATH (the \\?\ form) and reads the log back from there
#   console   on a console (Wine's, in a tmux window): MAKE-VRN.EXE shows
#             ü.ZOR and PULLVRN2.EXE -d飞 -o its folder as they are, and each,
#             alone on its console, waits for a key at its end; PULLVRN2's
#             log whose file another program holds is not written
#
# Needs $WINEPREFIX and $VRN_WINE_PORTS as wine_prefix.sh made them; the
# stand-ins use COM3. Exits 77 (skipped) when a POSIX build (or, for the
# console, tmux) is missing.
set -uo pipefail
case_name=$1 winbin=$2 posixbin=$3 work=$4
source "$(dirname "${BASH_SOURCE[0]}")/wine_lib.sh"
wine_begin recorder-sim vario-sim PULL-VRN MAKE-VRN

# win DIR PROGRAM ARGS...: runs PROGRAM (a path, or a name in WINDOWS_BIN)
# in DIR, standard input empty; sets rc, output in $work/out.txt and
# $work/err.txt with DOS line ends taken off.
win() {
  local dir=$1 program=$2
  shift 2
  [ -f "$program" ] || program=$winbin/$program.EXE
  (cd "$dir" && timeout 180 wine "$program" "$@" </dev/null >"$work/out.raw" 2>"$work/err.raw")
  rc=$?
  tr -d '\r' <"$work/out.raw" >"$work/out.txt"
  # Wine's own notes on its standard error are not the program's.
  tr -d '\r' <"$work/err.raw" | grep -v -e '^it looks like wine32' -e '^multiarch needs' -e '^execute "dpkg' \
    -e '^apt-get install wine32' -e ':err:' -e ':fixme:' >"$work/err.txt"
}
# posix DIR PROGRAM ARGS...: the POSIX build's program the same way.
posix() {
  local dir=$1 program=$2
  shift 2
  (cd "$dir" && timeout 180 "$posixbin/$program" "$@" </dev/null >"$work/out.txt" 2>"$work/err.txt")
  rc=$?
}
expect_rc() {  # what, wanted
  [ "$rc" = "$2" ] || { fail "$1: exit code $rc, wanted $2"; sed 's/^/  | /' "$work/out.txt" "$work/err.txt" | tail -20; }
}
said() {  # what, text: the program's output holds text
  cat "$work/out.txt" "$work/err.txt" | grep -qF -- "$2" || { fail "$1 did not say '$2'"; sed 's/^/  | /' "$work/out.txt" "$work/err.txt" | tail -20; }
}
files() { (cd "$1" && ls -A | sort | tr '\n' ' '); }
same_files() {  # what, dir A, dir B: the same names, each byte-equal
  [ "$(files "$2")" = "$(files "$3")" ] || { fail "$1: files $(files "$2"), wanted $(files "$3")"; return; }
  local f
  for f in $(cd "$2" && ls -A); do
    cmp -s "$2/$f" "$3/$f" || fail "$1: $f differs"
  done
  echo "$1: $(files "$2")byte-equal"
}

# logs DIR SEED...: one .ZOR log per seed from the POSIX build, named as
# the recorder names it; sets zors to their names.
logs() {
  local dir=$1 seed
  shift
  mkdir -p "$dir"
  for seed in "$@"; do
    start_sim recorder-sim 0 --seed "$seed" --logs 1 --fixes 200 --no-pace
    (cd "$dir" && VRN_COM1=$sim_dev timeout 120 "$posixbin/PULL-VRN" -n </dev/null >/dev/null 2>&1) ||
      fail "POSIX PULL-VRN for seed $seed: exit code $?"
    stop_sim
  done
  zors=$(cd "$dir" && ls *.ZOR 2>/dev/null)
}

# hold FILE: hold_file.EXE holds FILE open (no sharing) until release.
holds=0
hold() {
  holds=$((holds + 1))
  local said=$work/hold-$holds.txt
  (cd "$(dirname "$1")" && exec wine "$winbin/hold_file.EXE" "$(basename "$1")" 120 >"$said" 2>&1) &
  hold_pid=$!
  sims+=("$hold_pid")
  for _ in $(seq 200); do
    grep -q '^held' "$said" 2>/dev/null && return 0
    sleep 0.05
  done
  fail "hold_file.EXE did not hold $1: $(cat "$said")"
}
release() { kill "$hold_pid" 2>/dev/null; wait "$hold_pid" 2>/dev/null; return 0; }

case $case_name in
  names)
    logs "$work/logs" 7 8 9
    set -- $zors
    [ $# = 3 ] || fail "3 logs wanted, got: $zors"
    for side in win posix; do
      mkdir -p "$work/$side/one" "$work/$side/all"
      cp "$work/logs/$1" "$work/$side/one/A.ZOR"
      cp "$work/logs/$1" "$work/$side/all/A.ZOR"
      cp "$work/logs/$2" "$work/$side/all/ü.ZOR"
      cp "$work/logs/$3" "$work/$side/all/飞.ZOR"
    done
    # One name given in the scripts of three languages.
    posix "$work/posix/one" MAKE-VRN A.ZOR -nü飞行.IGC
    want_rc=$rc
    cp "$work/err.txt" "$work/want.txt"
    win "$work/win/one" MAKE-VRN A.ZOR -nü飞行.IGC
    expect_rc "MAKE-VRN.EXE A.ZOR -nü飞行.IGC" "$want_rc"
    [ -f "$work/win/one/ü飞行.IGC" ] || fail "MAKE-VRN.EXE wrote no ü飞行.IGC: $(files "$work/win/one")"
    same_files "MAKE-VRN.EXE -nü飞行.IGC" "$work/win/one" "$work/posix/one"
    cmp -s "$work/err.txt" "$work/want.txt" || { fail "MAKE-VRN.EXE's text differs"; diff "$work/err.txt" "$work/want.txt"; }
    # A wildcard that finds them.
    posix "$work/posix/all" MAKE-VRN '*.ZOR'
    want_rc=$rc
    sort "$work/err.txt" >"$work/want.txt"
    win "$work/win/all" MAKE-VRN '*.ZOR'
    expect_rc "MAKE-VRN.EXE *.ZOR" "$want_rc"
    expect_rc "MAKE-VRN.EXE *.ZOR" 0
    grep -q "not a valid" "$work/err.txt" && fail "MAKE-VRN.EXE *.ZOR: $(grep "not a valid" "$work/err.txt")"
    same_files "MAKE-VRN.EXE *.ZOR" "$work/win/all" "$work/posix/all"
    # The same lines (the order of the matches is the host's name order).
    cmp -s <(sort "$work/err.txt") "$work/want.txt" || { fail "MAKE-VRN.EXE *.ZOR's text differs"; diff <(sort "$work/err.txt") "$work/want.txt"; }
    ;;

  names-pullvrn2)
    # PULLVRN2 into a folder of a Chinese name.
    exp=$work/export
    mkdir -p "$work/win2/飞" "$exp"
    start_sim vario-sim 3 --no-pace --logs 3 --seed 5 --fixes 200 --export "$exp"
    win "$work/win2" PULLVRN2 -q -p3 -d飞
    expect_rc "PULLVRN2.EXE -q -d飞" 0
    stop_sim
    [ "$(files "$work/win2/飞" | wc -w)" = 3 ] || fail "PULLVRN2.EXE -d飞: $(files "$work/win2/飞"), wanted 3 files"
    for sent in "$exp"/log*.igc; do
      match=
      for f in "$work/win2/飞"/*.IGC; do cmp -s "$f" "$sent" && match=$(basename "$f"); done
      [ -n "$match" ] && echo "$(basename "$sent") arrived byte-equal as 飞/$match" || fail "$(basename "$sent") did not arrive in 飞/"
    done
    ;;

  handover)
    home="$work/C/Users/Андрей/Downloads/Kestrane 飞行/bin"
    mkdir -p "$home" "$work/win" "$work/posix"
    cp "$winbin/PULL-VRN.EXE" "$winbin/MAKE-VRN.EXE" "$home/"
    start_sim recorder-sim 3 --seed 7 --logs 1 --fixes 200 --no-pace
    win "$work/win" "$home/PULL-VRN.EXE" -p3
    expect_rc "PULL-VRN.EXE from $home" 0
    stop_sim
    grep -q "Unable to start" "$work/out.txt" "$work/err.txt" && fail "PULL-VRN.EXE: $(grep -h "Unable to start" "$work/out.txt" "$work/err.txt")"
    start_sim recorder-sim 0 --seed 7 --logs 1 --fixes 200 --no-pace
    (cd "$work/posix" && VRN_COM1=$sim_dev timeout 120 "$posixbin/PULL-VRN" </dev/null >/dev/null 2>&1) ||
      fail "POSIX PULL-VRN: exit code $?"
    stop_sim
    ls "$work/win"/*.IGC >/dev/null 2>&1 || fail "no IGC file: MAKE-VRN.EXE was not started"
    same_files "PULL-VRN.EXE from a folder of any name" "$work/win" "$work/posix"
    ;;

  in-use)
    logs "$work/logs" 7
    zor=$zors
    dir=$work/win
    mkdir -p "$dir"
    cp "$work/logs/$zor" "$dir/"
    win "$dir" MAKE-VRN "$zor"
    expect_rc "MAKE-VRN.EXE $zor" 0
    igc=$(cd "$dir" && ls *.IGC)
    printf 'earlier file\r\n' >"$dir/$igc"
    # MAKE-VRN.EXE: its IGC file held.
    hold "$dir/$igc"
    win "$dir" MAKE-VRN "$zor"
    expect_rc "MAKE-VRN.EXE, the IGC file held" 1
    said "MAKE-VRN.EXE, the IGC file held" "$igc: in use by another program"
    # VRFY-VRN.EXE: the file it is to check held.
    win "$dir" VRFY-VRN "$igc"
    said "VRFY-VRN.EXE, the file held" "Unable to open file $igc (in use by another program)"
    release
    [ "$(cat "$dir/$igc")" = $'earlier file\r' ] || fail "the held IGC file changed"
    [ "$(files "$dir")" = "$(printf '%s\n' "$igc" "$zor" | sort | tr '\n' ' ')" ] || fail "left behind: $(files "$dir")"
    # MAKE-VRN.EXE: the log held by another program is not called broken.
    hold "$dir/$zor"
    win "$dir" MAKE-VRN "$zor" -nOTHER.IGC
    expect_rc "MAKE-VRN.EXE, the .ZOR file held" 2
    said "MAKE-VRN.EXE, the .ZOR file held" "$zor is in use by another program."
    grep -q "not a valid" "$work/err.txt" && fail "MAKE-VRN.EXE calls a held log not valid"
    release
    [ -e "$dir/OTHER.IGC" ] && fail "MAKE-VRN.EXE wrote OTHER.IGC from a held log"

    # PULL-VRN.EXE -o: its .ZOR file held: nothing is transferred.
    pull=$work/pull
    mkdir -p "$pull"
    printf 'earlier log' >"$pull/$zor"
    hold "$pull/$zor"
    start_sim recorder-sim 3 --seed 7 --logs 1 --fixes 200 --no-pace --transcript "$work/transcript.txt"
    win "$pull" PULL-VRN -o -n -p3
    stop_sim
    release
    [ "$rc" != 0 ] || fail "PULL-VRN.EXE -o, the .ZOR file held: exit code 0"
    said "PULL-VRN.EXE -o, the .ZOR file held" "Unable to open file $zor: in use by another program"
    grep -q "ransfer Log #1" "$work/out.txt" && fail "PULL-VRN.EXE -o started a transfer: $(grep "ransfer Log" "$work/out.txt")"
    grep -qE '^RX [0-9]+ [0-9]+ B ([1-9]|1[0-6])\\r$' "$work/transcript.txt" && fail "PULL-VRN.EXE -o asked the recorder for the log"
    [ "$(cat "$pull/$zor")" = "earlier log" ] || fail "the held .ZOR file changed"
    [ "$(files "$pull")" = "$zor " ] || fail "left behind: $(files "$pull")"

    # PULLVRN2.EXE -q -o: its IGC file held.
    pull2=$work/pull2
    mkdir -p "$pull2"
    start_sim vario-sim 3 --no-pace --logs 1 --serial ABC --time 1:031007090000,031007100000
    printf 'earlier file\r\n' >"$pull2/3A7QABC1.IGC"
    hold "$pull2/3A7QABC1.IGC"
    win "$pull2" PULLVRN2 -q -o -p3
    stop_sim
    release
    [ "$rc" != 0 ] || fail "PULLVRN2.EXE -q -o, the IGC file held: exit code 0"
    [ "$(cat "$pull2/3A7QABC1.IGC")" = $'earlier file\r' ] || fail "PULLVRN2.EXE: the held file changed"
    [ "$(files "$pull2")" = "3A7QABC1.IGC " ] || fail "PULLVRN2.EXE left behind: $(files "$pull2")"
    ;;

  long-path)
    logs "$work/logs" 7
    zor=$zors
    deep=$(printf 'Flights-of-the-club-season-%02d/' $(seq 1 12))
    mkdir -p "$work/win/$deep" "$work/posix/$deep"
    cp "$work/logs/$zor" "$work/win/$deep"
    winpath=$(printf '%s' "$deep" | tr '/' '\\')
    full="Z:$(cd "$work/win" && pwd)/$deep"
    [ "${#full}" -gt 300 ] || fail "the folder's path is only ${#full} characters: $full"
    win "$work/win" MAKE-VRN "$winpath$zor" "$winpath"
    expect_rc "MAKE-VRN.EXE into a path of ${#full} characters" 0
    cp "$work/logs/$zor" "$work/posix/$deep"
    posix "$work/posix" MAKE-VRN "$deep$zor" "$deep"
    same_files "MAKE-VRN.EXE, a path past MAX_PATH" "$work/win/$deep" "$work/posix/$deep"
    win "$work/win" VRFY-VRN "$winpath$zor"
    said "VRFY-VRN.EXE on a path past MAX_PATH" "Security check: pass"
    ;;
  console)
    command -v tmux >/dev/null || skip "tmux is not installed"
    logs "$work/logs" 7
    dir=$work/win
    mkdir -p "$dir/飞"
    cp "$work/logs/$zors" "$dir/ü.ZOR"
    start_sim vario-sim 3 --no-pace --logs 1 --serial ABC --time 1:031007090000,031007100000
    printf 'earlier file\r\n' >"$dir/飞/3A7QABC1.IGC"
    hold "$dir/飞/3A7QABC1.IGC"
    tmux_socket=vrn-wine-home-$$
    cat >"$work/console.sh" <<SCRIPT
cd "$dir"
wine "$winbin/MAKE-VRN.EXE" ü.ZOR
echo \$? >"$work/exit-makevrn.txt"
wine "$winbin/PULLVRN2.EXE" -p3 -d飞 -o
echo \$? >"$work/exit-pullvrn2.txt"
sleep 600
SCRIPT
    tmux -L "$tmux_socket" -f /dev/null new-session -d -x 80 -y 25 "bash $work/console.sh"
    screen() { tmux -L "$tmux_socket" capture-pane -p; }
    wait_for() {  # text, seconds
      for _ in $(seq $(( ${2:-30} * 10 ))); do screen | grep -qF -- "$1" && return 0; sleep 0.1; done
      fail "the screen never showed '$1'"; screen | sed 's/^/  | /'; return 1
    }
    exit_of() {  # program: its exit code once it has ended
      for _ in $(seq 100); do [ -s "$work/exit-$1.txt" ] && break; sleep 0.1; done
      cat "$work/exit-$1.txt" 2>/dev/null
    }
    # MAKE-VRN: the name as it is; then the window waits for a key.
    wait_for "Translating:        ü.ZOR to" 60
    wait_for "Press any key to close this window." 20
    [ -s "$work/exit-makevrn.txt" ] && fail "MAKE-VRN.EXE ended before a key was pressed"
    tmux -L "$tmux_socket" send-keys x
    [ "$(exit_of makevrn)" = 0 ] || fail "MAKE-VRN.EXE: exit code '$(exit_of makevrn)', wanted 0"
    # PULLVRN2: its folder on row 2 as it is; the file of the log held.
    if wait_for "1 Files Available." 60; then
      [ "$(screen | sed -n 2p | sed 's/ *$//')" = "Using COM3:   Path for output files:飞\\" ] ||
        fail "row 2: '$(screen | sed -n 2p)'"
      tmux -L "$tmux_socket" send-keys Enter
      wait_for "Can't open 飞\\3A7QABC1.IGC for writing: in use by another program." 30
      release
      [ "$(cat "$dir/飞/3A7QABC1.IGC")" = $'earlier file\r' ] || fail "PULLVRN2.EXE: the held file changed"
      [ "$(files "$dir/飞")" = "3A7QABC1.IGC " ] || fail "PULLVRN2.EXE left behind: $(files "$dir/飞")"
      tmux -L "$tmux_socket" send-keys Escape Escape
      wait_for "Press any key to close this window." 20 && tmux -L "$tmux_socket" send-keys x
      [ "$(exit_of pullvrn2)" = 0 ] || fail "PULLVRN2.EXE: exit code '$(exit_of pullvrn2)', wanted 0"
    fi
    stop_sim
    ;;
  *)
    echo "unknown case $case_name"; exit 2 ;;
esac

[ "$failed" = 0 ] && echo "passed: $case_name" && exit 0
exit 1
