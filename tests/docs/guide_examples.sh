#!/usr/bin/env bash
# Runs the examples of the pilot's guide as written, against the programs in
# BINDIR (the build's or an installed package's).
#
#   guide_examples.sh GUIDE BINDIR
#
# The guide marks what is run:
#   ```sh test           a block of commands, run by bash in the guide's
#                        scratch folder with BINDIR first on PATH
#   ```text output       what the block before it prints (standard output and
#                        error together), compared line by line, trailing
#                        blanks ignored
#   ```sh file=NAME      written into the scratch folder as NAME (executable),
#                        for a later block to run
# A block passes when its last command ends with 0 and its output is the one
# shown. The blocks run one after another in one folder, so a later block can
# use the files of an earlier one; each runs in a session of its own, and
# whatever it leaves running (a stand-in) is ended with it.
set -uo pipefail
guide=$1
bindir=$(cd "$2" && pwd)
limit=${VRN_EXAMPLE_SECONDS:-120}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
blocks="$scratch/.blocks"
mkdir "$blocks"

# Split the guide: block N is $blocks/N.sh, its expected output $blocks/N.out,
# its line number in the guide $blocks/N.line; files go straight to $scratch.
awk -v dir="$blocks" -v scratch="$scratch" '
  function close_block() { if (out != "") close(out); out = ""; kind = "" }
  kind == "" && /^```sh test[ \t]*$/ { n++; kind = "test"; out = dir "/" n ".sh"; print NR > (dir "/" n ".line"); close(dir "/" n ".line"); printf "" > out; next }
  kind == "" && /^```text output[ \t]*$/ { if (n == 0) { print "output block without a test block at line " NR > "/dev/stderr"; exit 2 }
                                           kind = "output"; out = dir "/" n ".out"; printf "" > out; next }
  kind == "" && /^```sh file=[^ \t]+[ \t]*$/ { kind = "file"; name = $0; sub(/^```sh file=/, "", name); sub(/[ \t]*$/, "", name)
                                               out = scratch "/" name; printf "" > out; next }
  kind != "" && /^```[ \t]*$/ { close_block(); next }
  kind != "" { print > out; next }
' "$guide" || exit 2
chmod +x "$scratch"/* 2>/dev/null || true

count=$(find "$blocks" -name '*.sh' | wc -l)
if [ "$count" -eq 0 ]; then
  echo "no \`\`\`sh test blocks in $guide"
  exit 1
fi

normalise() { sed -e 's/\r$//' -e 's/[ \t]*$//' "$1" | sed -e ':a' -e '/^\n*$/{$d;N;ba' -e '}'; }

failed=0
for ((i = 1; i <= count; i++)); do
  line=$(cat "$blocks/$i.line")
  started=$SECONDS
  # A session of its own, so that its background jobs end with it; timeout
  # signals the whole session when the block takes too long. No example
  # opens a fixed serial device of the machine: without VRN_COMn its port
  # is a missing one in the scratch folder.
  (cd "$scratch" && PATH="$bindir:$PATH" VRN_SERIAL_BY_ID="$scratch/.no-adapters" \
    VRN_SERIAL_FIXED="$scratch/.no-ttyS" exec setsid timeout "$limit" bash "$blocks/$i.sh") \
    >"$blocks/$i.got" 2>&1 </dev/null &
  pid=$!
  wait "$pid"
  status=$?
  kill -TERM -- "-$pid" 2>/dev/null
  echo "-- example $i (guide line $line): $((SECONDS - started)) s"
  if [ "$status" -ne 0 ]; then
    echo "FAILED: example $i (guide line $line) ended with $status; its output:"
    cat "$blocks/$i.got"
    failed=1
    continue
  fi
  if [ -f "$blocks/$i.out" ] && ! diff -u <(normalise "$blocks/$i.out") <(normalise "$blocks/$i.got") \
       >"$blocks/$i.diff"; then
    echo "FAILED: example $i (guide line $line) printed other than the guide shows (- guide, + real):"
    cat "$blocks/$i.diff"
    failed=1
  fi
done
if [ "$failed" -ne 0 ]; then exit 1; fi
echo "all $count examples of $guide ran as shown"
