#!/usr/bin/env bash
# A Windows program under Wine that ends at once (two breaks from a thread
# of its own, as the console's control handler sends them):
#
#   wine_end_at_once.sh CASE WINDOWS_BIN POSIX_BIN WORK
#
#   farewell             end_at_once.EXE holds COM4 at 57600 bit/s with a read
#                        pending and a farewell of two lines at 4800 bit/s set;
#                        vario-sim on COM4 receives both lines at 4800 bit/s,
#                        and the program ends with 16 within a few seconds
#   child-ended          the companion it runs (appending to a file) is gone
#                        once the program has ended at once: the file grows
#                        no more
#   child-of-terminated  as child-ended, the program terminated from inside
#                        (no cleanup of its own): the child's job ends it
#
# Needs $WINEPREFIX and $VRN_WINE_PORTS as wine_prefix.sh made them. Exits 77
# (skipped) with the reason when a POSIX build is missing.
set -uo pipefail
case_name=$1 winbin=$2 posixbin=$3 work=$4
source "$(dirname "${BASH_SOURCE[0]}")/wine_lib.sh"
wine_begin vario-sim

# run ARGS...: end_at_once.EXE in $work; rc, seconds taken, out.txt, err.txt.
run() {
  local start=$SECONDS
  (cd "$work" && timeout 60 wine "$winbin/end_at_once.EXE" "$@" </dev/null >out.txt 2>err.txt)
  rc=$?
  took=$((SECONDS - start))
}

expect_rc() {  # what, wanted
  [ "$rc" = "$2" ] || { fail "$1: exit code $rc, wanted $2"; sed 's/^/  | /' "$work/out.txt" "$work/err.txt" | tail -20; }
}

size_of() { stat -c %s "$1" 2>/dev/null || echo 0; }

# The child's file grows no more once the program has ended.
expect_child_gone() {
  local file=$1 before after
  [ "$(size_of "$file")" -gt 0 ] || { fail "the child never wrote to its file"; return; }
  sleep 0.3
  before=$(size_of "$file")
  sleep 1
  after=$(size_of "$file")
  [ "$before" = "$after" ] || fail "the child outlived the program: its file grew from $before to $after bytes"
}

case $case_name in
  farewell)
    transcript=$work/transcript.txt
    start_sim vario-sim 4 --transcript "$transcript"
    run farewell '\\.\COM4'
    expect_rc "ended at once" 16
    grep -q '^waiting' "$work/out.txt" || fail "the port was not opened: $(cat "$work/out.txt")"
    [ "$took" -le 10 ] || fail "ending at once took $took s"
    sleep 0.3
    for line in 'bye 1' 'bye 2'; do
      grep -Eq "^RX [0-9]+ 4800 $line\\\\r\$" "$transcript" ||
        fail "'$line' did not arrive at 4800 bit/s:$(sed 's/^/\n  | /' "$transcript")"
    done
    ;;
  child-ended)
    run parent "$work\\alive.txt"
    expect_rc "ended at once" 16
    expect_child_gone "$work/alive.txt"
    ;;
  child-of-terminated)
    run killed "$work\\alive.txt"
    expect_rc "terminated" 3
    expect_child_gone "$work/alive.txt"
    ;;
  *)
    echo "unknown case $case_name"
    exit 2
    ;;
esac
[ "$failed" = 0 ] && echo "PASSED: $case_name"
exit "$failed"
