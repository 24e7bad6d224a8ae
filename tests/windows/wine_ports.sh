#!/usr/bin/env bash
# The Windows programs under Wine on ports beyond COM4, as a pilot with a USB
# adapter meets them (the Device Manager shows COM5, COM7, COM11 ...):
#
#   wine_ports.sh CASE WINDOWS_BIN POSIX_BIN WORK
#
#   pullvrn-com11   PULL-VRN.EXE -p11 downloads a whole log from recorder-sim
#                   on COM11 (VRFY-VRN.EXE passes it)
#   pullvrn2-com11  PULLVRN2.EXE -q -p11 fetches every log from vario-sim on
#                   COM11, byte-equal to the stand-in's export
#   missing-com12   both programs on COM12, a port whose device is missing:
#                   the port, its device and the reason named, exit code 16
#
# Needs $WINEPREFIX and $VRN_WINE_PORTS as wine_prefix.sh made them (COM11
# and COM12 mapped). Exits 77 (skipped) with the reason when a POSIX build
# is missing.
set -uo pipefail
case_name=$1 winbin=$2 posixbin=$3 work=$4
source "$(dirname "${BASH_SOURCE[0]}")/wine_lib.sh"
wine_begin recorder-sim vario-sim

# wine_run DIR PROGRAM ARGS...: the .EXE in DIR, standard input empty, no
# VRN_COMn set; rc, and the output in DIR/out.txt and DIR/err.txt.
wine_run() {
  local dir=$1 program=$2
  shift 2
  (cd "$dir" && for n in $(seq 1 12); do unset "VRN_COM$n"; done &&
    timeout 180 wine "$winbin/$program.EXE" "$@" </dev/null >out.txt 2>err.txt)
  rc=$?
}

expect_rc() {  # what, wanted
  [ "$rc" = "$2" ] || { fail "$1: exit code $rc, wanted $2"; sed 's/^/  | /' "$dir/out.txt" "$dir/err.txt" 2>/dev/null | tail -20; }
}

case $case_name in
  pullvrn-com11)
    dir=$work/win
    mkdir -p "$dir"
    start_sim recorder-sim 11 --seed 3 --fixes 300 --no-pace
    wine_run "$dir" PULL-VRN -p11 -n
    expect_rc "PULL-VRN.EXE -p11" 0
    grep -q "Connected via COM11" "$dir/out.txt" || fail "no 'Connected via COM11': $(cat "$dir/out.txt")"
    zor=$(cd "$dir" && ls *.ZOR 2>/dev/null | head -1)
    if [ -z "$zor" ]; then
      fail "no .ZOR file"
    else
      (cd "$dir" && timeout 60 wine "$winbin/VRFY-VRN.EXE" "$zor" </dev/null >report.txt 2>&1)
      for check in "Data integrity check: pass" "Security check: pass"; do
        grep -q "$check" "$dir/report.txt" || fail "$zor: the report does not say '$check'"
      done
      echo "$zor arrived whole over COM11 ($(wc -c <"$dir/$zor") bytes)"
    fi
    ;;

  pullvrn2-com11)
    dir=$work/win exp=$work/export
    mkdir -p "$dir" "$exp"
    start_sim vario-sim 11 --logs 2 --seed 4 --fixes 300 --no-pace --export "$exp"
    wine_run "$dir" PULLVRN2 -q -p11
    expect_rc "PULLVRN2.EXE -q -p11" 0
    [ ! -s "$dir/out.txt" ] && [ ! -s "$dir/err.txt" ] || fail "-q printed: $(cat "$dir/out.txt" "$dir/err.txt")"
    for sent in "$exp"/log*.igc; do
      match=
      for f in "$dir"/*.IGC; do cmp -s "$f" "$sent" && match=$(basename "$f"); done
      [ -n "$match" ] && echo "$(basename "$sent") arrived byte-equal as $match over COM11" ||
        fail "$(basename "$sent") did not arrive whole"
    done
    ;;

  missing-com12)
    rm -f "$ports/com12"
    dir=$work/pullvrn
    mkdir -p "$dir"
    wine_run "$dir" PULL-VRN -p12 -n
    expect_rc "PULL-VRN.EXE -p12" 16
    grep -qF 'Cannot open COM12 (\\.\COM12): ' "$dir/err.txt" || fail "PULL-VRN.EXE: no refusal naming COM12 and its device: $(cat "$dir/err.txt")"
    grep -qF 'No connection via COM12 (\\.\COM12)' "$dir/out.txt" || fail "PULL-VRN.EXE: no 'No connection via COM12 (\\.\COM12)': $(cat "$dir/out.txt")"
    dir=$work/pullvrn2
    mkdir -p "$dir"
    wine_run "$dir" PULLVRN2 -q -p12
    expect_rc "PULLVRN2.EXE -q -p12" 16
    [ "$(tr -d '\r' <"$dir/out.txt")" = "ERROR -14:" ] || fail "PULLVRN2.EXE: standard output '$(cat "$dir/out.txt")'"
    grep -qF 'Bad or missing UART.' "$dir/err.txt" || fail "PULLVRN2.EXE: no library text: $(cat "$dir/err.txt")"
    grep -qF 'Cannot open COM12 (\\.\COM12): ' "$dir/err.txt" || fail "PULLVRN2.EXE: no refusal naming COM12 and its device: $(cat "$dir/err.txt")"
    cat "$work/pullvrn/err.txt" "$dir/err.txt"
    ;;

  *)
    echo "unknown case $case_name"
    exit 2
    ;;
esac
[ "$failed" = 0 ] && echo "PASSED: $case_name"
exit "$failed"
