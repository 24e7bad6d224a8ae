#!/usr/bin/env bash
# The main job on the stand-in recorder: builds what is needed into build/,
# starts recorder-sim with its generated flights on a pseudo-terminal, runs
# PULL-VRN against it in FOLDER (default ./demo-out), which downloads a log,
# writes the .ZOR file and hands over to MAKE-VRN for the IGC file, then
# runs VRFY-VRN on the .ZOR file. The screens are the programs' own; they
# follow one another without clearing away what came before. The stand-in
# is stopped at the end, whatever happens.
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
cleanup() {
  if [ -n "$sim_pid" ]; then kill -TERM "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; fi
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
for target in PULL-VRN MAKE-VRN VRFY-VRN recorder-sim; do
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
echo "== the demo's files are in $out (the next run starts it afresh)"
ls -l "$out"
echo "   .ZOR: the downloaded logs; .IGC: MAKE-VRN's conversions; recorder-transcript.txt: the serial dialogue"
echo "   programs: $build/bin"
exit "$status"
