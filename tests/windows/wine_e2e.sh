#!/usr/bin/env bash
# End-to-end runs of the Windows programs under Wine against the POSIX
# stand-ins, as a pilot would run them on a Windows PC:
#
#   wine_e2e.sh CASE WINDOWS_BIN POSIX_BIN WORK
#
#   pullvrn        PULL-VRN.EXE downloads from recorder-sim on COM1, hands
#                  over to MAKE-VRN.EXE, then VRFY-VRN.EXE reports on the log:
#                  the .ZOR and IGC files byte-equal to the POSIX build's for
#                  the same stand-in seed, the report the same text
#   pullvrn2-quiet PULLVRN2.EXE -q -p2 fetches every log from vario-sim on
#                  COM2: the files byte-equal to the stand-in's export
#   pullvrn2-screen PULLVRN2.EXE on its screen in an 80x25 tmux window: the
#                  list, Down, Enter (a transfer), Escape, then a key to close
#                  the window (Wine gives the program a console of its own,
#                  as Explorer does); the terminal left as it was (cursor
#                  shown, line mode and echo back)
#   file-safety    an existing file kept after a failed transfer; no file
#                  written through a symbolic link or into NUL or COM1 given
#                  as the output name
#
# Needs $WINEPREFIX and $VRN_WINE_PORTS as wine_prefix.sh made them. Exits 77
# (skipped) with the reason when a POSIX build or tmux is missing.
set -uo pipefail
case_name=$1 winbin=$2 posixbin=$3 work=$4
source "$(dirname "${BASH_SOURCE[0]}")/wine_lib.sh"
wine_begin recorder-sim vario-sim PULL-VRN VRFY-VRN

# wine_run DIR PROGRAM ARGS...: runs the .EXE in DIR, standard input empty;
# sets rc, output in DIR/out.txt and DIR/err.txt.
wine_run() {
  local dir=$1 program=$2
  shift 2
  (cd "$dir" && timeout 180 wine "$winbin/$program.EXE" "$@" </dev/null >out.txt 2>err.txt)
  rc=$?
}

expect_rc() {  # what, wanted
  [ "$rc" = "$2" ] || { fail "$1: exit code $rc, wanted $2"; sed 's/^/  | /' "$dir/out.txt" "$dir/err.txt" 2>/dev/null | tail -20; }
}

files() { (cd "$1" && ls -A | grep -v '^out.txt$\|^err.txt$\|^report.txt$' | sort | tr '\n' ' '); }

case $case_name in
  pullvrn)
    win=$work/win posix=$work/posix
    mkdir -p "$win" "$posix"
    start_sim recorder-sim 1 --seed 7 --fixes 300 --transcript "$work/transcript.txt"
    dir=$win wine_run "$win" PULL-VRN
    dir=$win expect_rc "PULL-VRN.EXE" 0
    stop_sim
    start_sim recorder-sim 0 --seed 7 --fixes 300 --no-pace
    (cd "$posix" && VRN_COM1=$sim_dev timeout 120 "$posixbin/PULL-VRN" </dev/null >out.txt 2>err.txt) ||
      fail "POSIX PULL-VRN: exit code $?"
    stop_sim
    zor=$(cd "$posix" && ls *.ZOR 2>/dev/null | head -1)
    igc=${zor%.ZOR}.IGC
    [ -n "$zor" ] || fail "the POSIX build wrote no .ZOR file"
    [ "$(files "$win")" = "$(files "$posix")" ] || fail "files: Windows $(files "$win"), POSIX $(files "$posix")"
    for f in "$zor" "$igc"; do
      cmp -s "$win/$f" "$posix/$f" && echo "$f: byte-equal ($(wc -c <"$win/$f") bytes)" || fail "$f differs"
    done
    # The same screen text, with DOS line ends.
    cmp -s <(tr -d '\r' <"$win/out.txt") "$posix/out.txt" || { fail "PULL-VRN's text differs"; diff <(tr -d '\r' <"$win/out.txt") "$posix/out.txt" | head; }
    grep -q $'\r$' "$win/out.txt" || fail "PULL-VRN.EXE's text has no CR LF line ends"
    dir=$win
    (cd "$win" && timeout 60 wine "$winbin/VRFY-VRN.EXE" "$zor" </dev/null >report.txt 2>&1)
    rc=$?
    expect_rc "VRFY-VRN.EXE" 0
    (cd "$posix" && "$posixbin/VRFY-VRN" "$zor" </dev/null >report.txt 2>&1)
    cmp -s <(tr -d '\r' <"$win/report.txt") "$posix/report.txt" || { fail "VRFY-VRN's report differs"; diff <(tr -d '\r' <"$win/report.txt") "$posix/report.txt" | head; }
    for check in "Data integrity check: pass" "Security check: pass"; do
      grep -q "$check" "$win/report.txt" || fail "the report does not say '$check'"
    done
    ;;

  pullvrn2-quiet)
    dir=$work/win exp=$work/export
    mkdir -p "$dir" "$exp"
    start_sim vario-sim 2 --logs 3 --seed 5 --fixes 300 --export "$exp"
    wine_run "$dir" PULLVRN2 -q -p2
    expect_rc "PULLVRN2.EXE -q" 0
    [ ! -s "$dir/out.txt" ] || fail "-q printed: $(cat "$dir/out.txt")"
    got=$(files "$dir" | wc -w)
    [ "$got" = 3 ] || fail "$got files, wanted 3: $(files "$dir")"
    for sent in "$exp"/log*.igc; do
      match=
      for f in "$dir"/*.IGC; do cmp -s "$f" "$sent" && match=$(basename "$f"); done
      [ -n "$match" ] && echo "$(basename "$sent") arrived byte-equal as $match" || fail "$(basename "$sent") did not arrive whole"
    done
    # Everything on disk: a second run fetches nothing and succeeds.
    before=$(cd "$dir" && md5sum *.IGC)
    wine_run "$dir" PULLVRN2 -q -p2
    expect_rc "PULLVRN2.EXE -q again" 0
    [ "$(cd "$dir" && md5sum *.IGC)" = "$before" ] || fail "the second run changed the files"
    ;;

  pullvrn2-screen)
    command -v tmux >/dev/null || skip "tmux is not installed"
    dir=$work/win
    mkdir -p "$dir"
    start_sim vario-sim 1 --logs 3 --fixes 400 --serial ABC --time 1:031007090000,031007100000 \
      --time 2:031008093000,031008120500 --time 3:031009235000,031010002000 --label 1:Ridge --label 2:Wave --label 3:Late
    tmux_socket=vrn-wine-$$
    # stty before and after, into files: the terminal must be left as found.
    cat >"$work/screen.sh" <<SCRIPT
cd "$dir"
stty -a >"$work/stty-before.txt"
wine "$winbin/PULLVRN2.EXE" -d.
echo \$? >"$work/exit.txt"
stty -a >"$work/stty-after.txt"
sleep 600
SCRIPT
    tmux -L "$tmux_socket" -f /dev/null new-session -d -x 80 -y 25 "bash $work/screen.sh"
    screen() { tmux -L "$tmux_socket" capture-pane -p; }
    wait_for() {  # text, seconds
      for _ in $(seq $(( ${2:-30} * 10 ))); do screen | grep -qF -- "$1" && return 0; sleep 0.1; done
      fail "the screen never showed '$1'"; screen | sed 's/^/  | /'; return 1
    }
    row() { screen | sed -n "$1p" | sed 's/ *$//'; }
    if wait_for "3 Files Available." 60 && wait_for "Press Escape to exit." 10; then
      [ "$(row 1)" = "PULLVRN2.EXE Version:1.0.2" ] || fail "row 1: '$(row 1)'"
      [ "$(row 2)" = "Using COM1:   Path for output files:.\\" ] || fail "row 2: '$(row 2)'"
      [ "$(row 8)" = ">03-10-07 09:00 (01:00)  Ridge" ] || fail "row 8: '$(row 8)'"
      [ "$(row 9)" = " 03-10-08 09:30 (02:35)  Wave" ] || fail "row 9: '$(row 9)'"
      [ "$(row 22)" = "Press Escape to exit." ] || fail "row 22: '$(row 22)'"
      [ "$(tmux -L "$tmux_socket" display -p '#{cursor_flag}')" = 0 ] || fail "the cursor is shown on the list"
      tmux -L "$tmux_socket" send-keys Down
      for _ in $(seq 50); do [ "$(row 9)" = ">03-10-08 09:30 (02:35)  Wave" ] && break; sleep 0.1; done
      [ "$(row 9)" = ">03-10-08 09:30 (02:35)  Wave" ] || fail "Down: row 9 '$(row 9)'"
      [ "$(row 8)" = " 03-10-07 09:00 (01:00)  Ridge" ] || fail "Down: row 8 '$(row 8)'"
      tmux -L "$tmux_socket" send-keys Enter
      if wait_for "Transfer Complete" 90; then
        wait_for "Wave exists as 3A8QABC1.IGC" 5
        [ "$(files "$dir")" = "3A8QABC1.IGC " ] || fail "files: $(files "$dir")"
      fi
      # Wine's console on a terminal holds a lone ESC byte until the next
      # byte comes (it may begin a key's sequence) and reads ESC ESC as
      # one Alt+Escape key: that is the Escape key here. A Windows console
      # sends the key itself.
      tmux -L "$tmux_socket" send-keys Escape Escape
      # Alone on a console of its own (as when started from Explorer), the
      # program keeps the window open until a key is pressed.
      wait_for "Press any key to close this window." 10 && tmux -L "$tmux_socket" send-keys x
      for _ in $(seq 100); do [ -s "$work/exit.txt" ] && break; sleep 0.1; done
      [ "$(cat "$work/exit.txt" 2>/dev/null)" = 0 ] || fail "exit code '$(cat "$work/exit.txt" 2>/dev/null)' after Escape, wanted 0"
      for _ in $(seq 50); do [ -s "$work/stty-after.txt" ] && break; sleep 0.1; done
      cmp -s "$work/stty-before.txt" "$work/stty-after.txt" || { fail "the terminal's settings changed"; diff "$work/stty-before.txt" "$work/stty-after.txt"; }
      [ "$(tmux -L "$tmux_socket" display -p '#{cursor_flag}')" = 1 ] || fail "the cursor is hidden after the end"
    fi
    ;;

  file-safety)
    dir=$work/win
    mkdir -p "$dir"
    # An existing file stays as it was when the transfer fails (a block
    # that never comes right), even with -o.
    start_sim vario-sim 1 --no-pace --logs 1 --serial ABC --time 1:031007090000,031007100000 --fault bad-sum:2:always
    printf 'earlier file\r\n' >"$dir/3A7QABC1.IGC"
    wine_run "$dir" PULLVRN2 -q -o
    expect_rc "PULLVRN2.EXE -q -o, a transfer that fails" 16
    [ "$(cat "$dir/3A7QABC1.IGC")" = $'earlier file\r' ] || fail "the earlier file changed"
    [ "$(files "$dir")" = "3A7QABC1.IGC " ] || fail "left behind: $(files "$dir")"
    stop_sim
    rm -f "$dir"/*
    # A log of the POSIX build to work on.
    start_sim recorder-sim 0 --seed 7 --fixes 300 --no-pace
    (cd "$dir" && VRN_COM1=$sim_dev timeout 120 "$posixbin/PULL-VRN" -n </dev/null >/dev/null 2>&1)
    stop_sim
    zor=$(cd "$dir" && ls *.ZOR | head -1)
    [ -n "$zor" ] || fail "no log to convert"
    # PULL-VRN.EXE -o: the recorder's line gone in mid-transfer (Wine sees
    # the pseudo-terminal close); the earlier file of that name stays.
    pull=$work/pull
    mkdir -p "$pull"
    printf 'earlier log' >"$pull/$zor"
    start_sim recorder-sim 1 --no-pace --seed 7 --fixes 300 --fault hangup:1:3
    dir=$pull wine_run "$pull" PULL-VRN -o -n
    dir=$pull expect_rc "PULL-VRN.EXE -o, the line gone in mid-transfer" 16
    grep -q "Transfer failed" "$pull/out.txt" || fail "PULL-VRN.EXE did not say the transfer failed"
    [ "$(cat "$pull/$zor")" = "earlier log" ] || fail "the earlier log file changed"
    [ "$(files "$pull")" = "$zor " ] || fail "left behind: $(files "$pull")"
    stop_sim

    # MAKE-VRN.EXE with a device as the output name: refused, nothing
    # written, and no device opened.
    for name in NUL COM1 nul.igc COM1.IGC; do
      wine_run "$dir" MAKE-VRN "$zor" "-n$name"
      [ "$rc" = 1 ] || fail "MAKE-VRN.EXE -n$name: exit code $rc, wanted 1"
      cat "$dir/out.txt" "$dir/err.txt" | grep -q "$name: a device, not a regular file" || fail "MAKE-VRN.EXE -n$name does not name the device"
    done
    [ "$(files "$dir")" = "$zor " ] || fail "left behind: $(files "$dir")"
    # A symbolic link at the output name: its target is never written.
    # (Wine shows a POSIX link as the file it points to, so the new file
    # takes the link's place there; Windows refuses a link, a reparse point.)
    echo "target" >"$work/target.txt"
    ln -s "$work/target.txt" "$dir/LINKED.IGC"
    wine_run "$dir" MAKE-VRN "$zor" -nLINKED.IGC
    [ "$(cat "$work/target.txt")" = target ] || fail "MAKE-VRN.EXE wrote through the link"
    start_sim vario-sim 1 --no-pace --logs 1 --serial ABC --time 1:031007090000,031007100000
    ln -s "$work/target.txt" "$dir/3A7QABC1.IGC"
    wine_run "$dir" PULLVRN2 -q -o
    [ "$(cat "$work/target.txt")" = target ] || fail "PULLVRN2.EXE wrote through the link"
    stop_sim
    ;;
  *)
    echo "unknown case $case_name"; exit 2 ;;
esac

[ "$failed" = 0 ] && echo "passed: $case_name" && exit 0
exit 1
