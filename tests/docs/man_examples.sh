#!/usr/bin/env bash
# Runs the manual pages' examples that start a stand-in, as pasted into a
# shell, against the programs in BINDIR: each must find the stand-in's link
# (no "Cannot open"), keep the stand-in's own lines out of the program's
# output, and end by itself.
#
#   man_examples.sh MANDIR BINDIR
#
# The stand-ins run unpaced (--no-pace) to keep the runs short, their
# /tmp/ paths go to a scratch folder of the run's own, and standard input
# holds one Escape, which ends a screen. An example that shows a fault
# (--fault) ends as that fault makes it; the others end with 0.
set -uo pipefail
mandir=$1
bindir=$(cd "$2" && pwd)
limit=${VRN_EXAMPLE_SECONDS:-60}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

count=0
failed=0
for page in "$mandir"/*.1; do
  # The example blocks (.EX to .EE) that start a stand-in on a link.
  awk -v dir="$scratch" -v page="$(basename "$page")" '
    /^\.EX/ { block = ""; inside = 1; start = NR; next }
    /^\.EE/ { if (inside && block ~ /--link/) { n++; f = dir "/" page "." n ".sh"; printf "%s", block > f; close(f)
                                                print start > (f ".line"); close(f ".line") }
              inside = 0; next }
    inside { line = $0
             gsub(/\\-/, "-", line); gsub(/\\\(aq/, "\047", line); gsub(/\\&/, "", line); gsub(/\\e/, "\\", line)
             block = block line "\n" }
  ' "$page"
done

for example in "$scratch"/*.sh; do
  [ -e "$example" ] || continue
  count=$((count + 1))
  name=$(basename "$example" .sh)
  where="$name (line $(cat "$example.line"))"
  run="$scratch/run.$count"
  mkdir -p "$run/tmp"
  sed -e "s#/tmp/#$run/tmp/#g" -e 's/\(recorder-sim\|vario-sim\) --link/\1 --no-pace --link/' "$example" >"$run/example.sh"
  (cd "$run" && PATH="$bindir:$PATH" exec setsid timeout "$limit" bash "$run/example.sh") \
    >"$run/out" 2>&1 < <(printf '\033') &
  pid=$!
  wait "$pid"
  status=$?
  # Whatever the example left running (its stand-in) ends with it.
  pkill -TERM -s "$pid" 2>/dev/null || true
  problem=
  if [ "$status" -eq 124 ]; then
    problem="did not end within $limit s"
  elif grep -q 'Cannot open\|No such file\|ERROR -' "$run/out"; then
    problem="did not find the stand-in's link"
  elif grep -q '^VRN_COM1=' "$run/out"; then
    problem="the stand-in's VRN_COM1= line is in the output"
  elif [ "$status" -ne 0 ] && ! grep -q -- '--fault' "$example"; then
    problem="ended with $status"
  fi
  if [ -n "$problem" ]; then
    echo "FAIL $where: $problem"
    sed 's/^/    | /' "$example"
    sed 's/^/    > /' "$run/out" | tail -20
    failed=1
  else
    echo "ok   $where"
  fi
done
if [ "$count" -eq 0 ]; then
  echo "no stand-in examples in $mandir"
  exit 1
fi
exit "$failed"
