#!/usr/bin/env bash
# Both instruments on their stand-ins: builds what is needed into build/,
# starts recorder-sim with its generated flights on a pseudo-terminal, runs
# PULL-VRN against it in FOLDER (default ./demo-out), which downloads a log,
# writes the .ZOR file and hands over to MAKE-VRN for the IGC file, then
# runs VRFY-VRN on the .ZOR file. Then it starts vario-sim, the stand-in
# 740 variometer, and PULLVRN2 -q fetches every log from it into
# FOLDER/740, and lists the IGC files it wrote. The screens are the
# programs' own; they follow one another without clearing away what came
# before. The stand-ins are stopped at the end, whatever happens. Last it
# prints the one command that opens PULLVRN2's screen on a stand-in 740,
# into a folder of its own, where every log is still to fetch.
#
# FOLDER is the demo's own: the demo marks it (.vrn-demo) and the next run
# removes a marked folder and starts afresh, so that it shows the same first
# transfer again. A folder that exists without the mark is left alone: the
# demo then stops and asks for another.
#
#   scripts/demo.sh [FOLDER] [PULL-VRN arguments...]
#   VRN_BUILD_DIR=build-x scripts/demo.sh     # builds into build-x instead
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-./demo-out}
[ $# -gt 0 ] && shift
build=${VRN_BUILD_DIR:-"$top/build"}   # VRN_BUILD_DIR: another build folder
mark=.vrn-demo

work=$(mktemp -d)
sim_pid=
vario_pid=
pull_pid=
cleanup() {
  local pid
  for pid in $pull_pid $sim_pid $vario_pid; do
    kill -TERM "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

# The demo folder: removed when it is a marked one of an earlier run, then
# made and marked.
if [ -L "$out" ]; then
  echo "$out is a symbolic link; the demo uses a folder of its own: name another one" >&2
  exit 1
fi
if [ -d "$out" ]; then
  if [ -f "$out/$mark" ] && [ ! -L "$out/$mark" ]; then
    rm -rf -- "$out"
  elif [ -n "$(ls -A -- "$out")" ]; then
    echo "$out holds files the demo did not put there; it is left alone: name another folder" >&2
    exit 1
  fi
elif [ -e "$out" ]; then
  echo "$out is not a folder; name another one" >&2
  exit 1
fi
mkdir -p -- "$out"
out=$(cd -- "$out" && pwd)
echo "Made by scripts/demo.sh; its next run with this folder removes it." >"$out/$mark"

# One line per step; a step that fails shows its output.
step() {  # text, command...
  local text=$1; shift
  echo "   $text"
  if ! "$@" >"$work/step.log" 2>&1; then
    cat "$work/step.log" >&2
    echo "demo: failed: $text" >&2
    exit 1
  fi
}

echo "== building into $build"
# A machine without GoogleTest still gets the programs.
configure() {
  cmake -S "$top" -B "$build" -G Ninja || cmake -S "$top" -B "$build" -G Ninja -DVRN_BUILD_TESTS=OFF
}
step "configuring (cmake)" configure
for target in PULL-VRN MAKE-VRN VRFY-VRN recorder-sim PULLVRN2 vario-sim; do
  step "building $target" cmake --build "$build" --target "$target"
done
echo

echo "== starting the stand-in recorder (3 generated flights, real line rate)"
mkfifo "$work/sim.out"
"$build/bin/recorder-sim" --transcript "$out/recorder-transcript.txt" >"$work/sim.out" 2>"$work/sim.err" &
sim_pid=$!
exec 3<"$work/sim.out"   # kept open: the stand-in may write more later
line=
read -r -t 10 line <&3 || true
case "$line" in
  VRN_COM1=*) ;;
  *) echo "recorder-sim did not start:" >&2; cat "$work/sim.err" >&2; exit 1 ;;
esac
device=${line#VRN_COM1=}
echo "   recorder on $device"
echo

# The programs clear the screen when they start on a terminal. PULL-VRN
# keeps its terminal (its progress line, Escape and Ctrl-C) on a
# pseudo-terminal of its own, whose output reaches the screen without the
# clear-screen sequence; VRFY-VRN writes into a pipe, where its report is
# plain text.
without_clear() {
  perl -e '
    $| = 1;
    my $held = "";
    while (sysread(STDIN, my $chunk, 4096)) {
      my $text = $held . $chunk;
      $text =~ s/\e\[2J\e\[H//g;
      # A sequence cut off at the end of the chunk waits for the next one.
      $held = ($text =~ s/(\e(?:\[(?:2(?:J(?:\e(?:\[)?)?)?)?)?)\z//) ? $1 : "";
      syswrite(STDOUT, $text);
    }
    syswrite(STDOUT, $held);
  '
}
run_pullvrn() {
  if [ -t 0 ] && [ -t 1 ] && command -v script >/dev/null 2>&1 && command -v perl >/dev/null 2>&1; then
    local cmd
    cmd=$(printf '%q ' env VRN_COM1="$device" "$build/bin/PULL-VRN" "$@")
    SHELL=$BASH script -qefc "$cmd" /dev/null | without_clear
  else
    VRN_COM1="$device" "$build/bin/PULL-VRN" "$@" | cat
  fi
}

echo "== PULL-VRN${*:+ $*} in $out"
status=0
(cd "$out" && run_pullvrn "$@") || status=$?
echo
echo "== PULL-VRN (and MAKE-VRN) ended with exit code $status"

shopt -s nullglob nocaseglob
zors=("$out"/*.zor)
if [ ${#zors[@]} -eq 0 ]; then
  echo "no .ZOR file in $out" >&2
  exit 1
fi
newest=$(ls -t "${zors[@]}" | head -1)
echo
echo "== VRFY-VRN $(basename "$newest")"
(cd "$out" && "$build/bin/VRFY-VRN" "$(basename "$newest")" | cat)

echo
echo "== starting the stand-in 740 variometer (3 generated flights, real line rate)"
"$build/bin/vario-sim" --link "$work/740" --transcript "$out/vario-transcript.txt" >"$work/vario.out" 2>"$work/vario.err" &
vario_pid=$!
for _ in $(seq 100); do [ -e "$work/740" ] && break; sleep 0.1; done
if [ ! -e "$work/740" ]; then
  echo "vario-sim did not start:" >&2
  cat "$work/vario.err" >&2
  exit 1
fi
echo "   740 on $(sed -n 's/^VRN_COM1=//p' "$work/vario.out")"
echo
mkdir -p "$out/740"
fetch_start=$SECONDS
echo "== PULLVRN2 -q -d740 in $out: every log not yet on disk, without a screen"
echo "   (the 740's 3 logs come at its real line rate: about 45 seconds; each file is named as it arrives)"
vario_status=0
(cd "$out" && VRN_COM1="$work/740" "$build/bin/PULLVRN2" -q -d740) &
pull_pid=$!
# The files as they arrive (each is written under a hidden temporary name
# and renamed when whole), so that the wait shows its progress.
seen=" "
while kill -0 "$pull_pid" 2>/dev/null; do
  for f in "$out/740"/*.igc; do
    case "$seen" in *" $f "*) continue ;; esac
    seen="$seen$f "
    echo "   $(basename "$f") fetched after $((SECONDS - fetch_start)) s"
  done
  sleep 1
done
wait "$pull_pid" || vario_status=$?
pull_pid=
echo "== PULLVRN2 ended with exit code $vario_status; the IGC files it wrote:"
ls -l "$out/740"
kill -TERM "$vario_pid" 2>/dev/null || true
wait "$vario_pid" 2>/dev/null || true
vario_pid=

echo
echo "== the demo's files are in $out (the next run starts it afresh)"
ls -l "$out"
echo "   .ZOR: the downloaded logs; .IGC: MAKE-VRN's conversions; 740/: PULLVRN2's IGC files;"
echo "   recorder-transcript.txt, vario-transcript.txt: the serial dialogues"
echo "   programs: $build/bin"
echo
echo "== to try PULLVRN2's screen on a stand-in 740 (Up, Down, Enter; Escape ends it),"
echo "   into a folder of its own, so that Enter has a log to fetch:"
printf '   (cd %q && mkdir -p 740-screen && { %q --link ./740-line >/dev/null & until [ -e ./740-line ]; do sleep 0.1; done; VRN_COM1=./740-line %q -d740-screen; kill $!; })\n' \
  "$out" "$build/bin/vario-sim" "$build/bin/PULLVRN2"
[ "$status" -ne 0 ] && exit "$status"
exit "$vario_status"
