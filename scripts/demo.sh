#!/usr/bin/env bash
# The main job on the stand-in recorder: builds what is needed into build/,
# starts recorder-sim with its generated flights on a pseudo-terminal, runs
# PULL-VRN against it in FOLDER (default ./demo-out), which downloads a log,
# writes the .ZOR file and hands over to MAKE-VRN for the IGC file, then
# runs VRFY-VRN on the .ZOR file. The screens are the programs' own. The
# stand-in is stopped at the end, whatever happens.
#
#   scripts/demo.sh [FOLDER] [PULL-VRN arguments...]
#   VRN_BUILD_DIR=build-x scripts/demo.sh     # builds into build-x instead
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-./demo-out}
[ $# -gt 0 ] && shift
build=${VRN_BUILD_DIR:-"$top/build"}   # VRN_BUILD_DIR: another build folder

echo "== building PULL-VRN, MAKE-VRN, VRFY-VRN and recorder-sim into $build"
# A machine without GoogleTest still gets the programs.
cmake -S "$top" -B "$build" -G Ninja >/dev/null 2>&1 ||
  cmake -S "$top" -B "$build" -G Ninja -DVRN_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target PULL-VRN MAKE-VRN VRFY-VRN recorder-sim >/dev/null

mkdir -p "$out"
out=$(cd "$out" && pwd)
work=$(mktemp -d)
sim_pid=
cleanup() {
  if [ -n "$sim_pid" ]; then kill -TERM "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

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

echo "== PULL-VRN in $out"
status=0
(cd "$out" && VRN_COM1="$device" "$build/bin/PULL-VRN" "$@") || status=$?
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
(cd "$out" && "$build/bin/VRFY-VRN" "$(basename "$newest")")
echo
echo "== files in $out"
ls -l "$out"
exit "$status"
