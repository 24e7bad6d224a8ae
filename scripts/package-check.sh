#!/usr/bin/env bash
# Builds the Debian package and checks it as a user would meet it: lintian
# finds no error in it, and the programs unpacked from it (dpkg -x into a
# scratch root) work there: every help text, a download from each stand-in
# (PULL-VRN with its hand-over to MAKE-VRN, PULLVRN2 -q), a conversion and a
# check, the manual pages clean and complete.
#
#   scripts/package-check.sh [BUILD-FOLDER]     (default build-package)
#
# Needs cmake, ninja, dpkg-deb, dpkg-shlibdeps (dpkg-dev), lintian and
# mandoc; scripts/test.sh installs them. The last line is
# "package checks: N passed, M failed"; the exit code is 0 only when none failed.
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$top/build-package"}
jobs=${VRN_JOBS:-$(nproc)}
passed=0 failed=0

ok() { echo "ok: $1"; passed=$((passed + 1)); }
bad() { echo "FAILED: $1"; failed=$((failed + 1)); }
finish() { echo "package checks: $passed passed, $failed failed"; [ "$failed" -eq 0 ]; exit; }
check() {  # text, command... : passes when the command ends with 0
  local text=$1; shift
  if "$@"; then ok "$text"; else bad "$text"; fi
}

# VRN_PACKAGE_BUILT=1: BUILD-FOLDER is a release build made already (the
# tests' own, say); it is brought up to date and packaged as it is.
if [ "${VRN_PACKAGE_BUILT:-}" = 1 ]; then
  if ! cmake --build "$build" -j "$jobs" >/dev/null; then
    bad "build"
    finish
  fi
elif ! { cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVRN_BUILD_TESTS=OFF >/dev/null &&
         cmake --build "$build" -j "$jobs" >/dev/null; }; then
  bad "build"
  finish
fi
rm -f "$build"/*.deb
if ! (cd "$build" && cpack -G DEB >/dev/null); then
  bad "cpack -G DEB"
  finish
fi
deb=$(ls "$build"/*.deb)
ok "cpack -G DEB: $(basename "$deb")"

# The package's control data: a dependency list from dpkg-shlibdeps, a
# description, a maintainer, a section.
control=$(dpkg-deb -f "$deb")
echo "$control" | sed 's/^/   /'
check "depends on the C and C++ run-time libraries" grep -q '^Depends:.*libc6.*libstdc++6' <<<"$control"
check "has a maintainer, a section and a description" \
  bash -c 'grep -q "^Maintainer: .*<.*@.*>" <<<"$1" && grep -q "^Section: " <<<"$1" && grep -q "^  PULLVRN2 " <<<"$1"' _ "$control"

lint=$(lintian --tag-display-limit 0 "$deb" 2>&1)
[ -n "$lint" ] && echo "$lint" | sed 's/^/   lintian: /'
if grep -q '^E: ' <<<"$lint"; then bad "lintian: errors"; else ok "lintian: no errors"; fi

root=$(mktemp -d)
work=$(mktemp -d)
sims=()
cleanup() {
  local pid
  for pid in "${sims[@]}"; do kill -TERM "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; done
  rm -rf "$root" "$work"
}
trap cleanup EXIT
dpkg -x "$deb" "$root"
bin=$root/usr/bin
doc=$root/usr/share/doc/kestrane-suite
for f in bin/PULL-VRN bin/MAKE-VRN bin/VRFY-VRN bin/PULLVRN2 bin/recorder-sim bin/vario-sim \
         share/man/man1/PULL-VRN.1.gz share/man/man1/PULLVRN2.1.gz share/doc/kestrane-suite/guide.md \
         share/doc/kestrane-suite/LICENSE share/doc/kestrane-suite/copyright share/doc/kestrane-suite/changelog.gz; do
  [ -e "$root/usr/$f" ] || bad "missing in the package: /usr/$f"
done
ok "unpacked into a scratch root"

# Only the unpacked programs: PULL-VRN must find MAKE-VRN beside itself.
export PATH=/usr/bin:/bin
help_of() {  # expected exit code, program, arguments...
  local want=$1 out code; shift
  out=$("$@" </dev/null 2>&1); code=$?
  [ "$code" -eq "$want" ] && grep -q -- "$(basename "$1")" <<<"$out"
}
check "PULL-VRN -? shows its help (0)" help_of 0 "$bin/PULL-VRN" -?
check "MAKE-VRN alone shows its help (0)" help_of 0 "$bin/MAKE-VRN"
check "PULLVRN2 -? shows its help (4)" help_of 4 "$bin/PULLVRN2" -?
check "recorder-sim --help (0)" help_of 0 "$bin/recorder-sim" --help
check "vario-sim --help (0)" help_of 0 "$bin/vario-sim" --help
check "VRFY-VRN alone says that no file was given (0)" \
  bash -c '"$1" </dev/null | grep -q "No flight log file was specified"' _ "$bin/VRFY-VRN"

# Manual pages as installed (compressed): clean, and every option of the help texts on them.
mkdir "$work/man"
for page in "$root"/usr/share/man/man1/*.1.gz; do
  gzip -dc "$page" >"$work/man/$(basename "$page" .gz)"
done
check "manual pages: mandoc -T lint without a warning" bash "$top/tests/docs/man_pages.sh" lint "$work/man"
quietly() { "$@" >"$work/out.txt" 2>&1 || { cat "$work/out.txt"; return 1; }; }
check "manual pages: every option of the help texts" quietly bash "$top/tests/docs/man_pages.sh" options "$work/man" "$bin"

start_sim() {  # program, link, arguments...
  local program=$1 link=$2; shift 2
  "$bin/$program" --no-pace --link "$link" "$@" >"$link.txt" 2>&1 &
  sims+=($!)
  for _ in $(seq 50); do [ -e "$link" ] && return 0; sleep 0.1; done
  return 1
}

# The recorder: one log downloaded, handed over to MAKE-VRN, checked.
mkdir "$work/recorder"
if start_sim recorder-sim "$work/recorder-line"; then
  (cd "$work/recorder" && VRN_COM1="$work/recorder-line" "$bin/PULL-VRN" -q)
  check "PULL-VRN downloads from recorder-sim and hands over (exit $?)" test $? -eq 0
  check "PULL-VRN wrote 67JQ13J1.ZOR, MAKE-VRN 67JQ13J1.IGC" \
    test -s "$work/recorder/67JQ13J1.ZOR" -a -s "$work/recorder/67JQ13J1.IGC"
  check "VRFY-VRN passes the log" \
    bash -c '"$1" "$2" | grep -q "Security check: pass"' _ "$bin/VRFY-VRN" "$work/recorder/67JQ13J1.ZOR"
  mkdir "$work/igc"
  (cd "$work/recorder" && "$bin/MAKE-VRN" -q 67JQ13J1.ZOR "$work/igc")
  check "MAKE-VRN converts it again, into a folder (exit $?)" cmp -s "$work/igc/67JQ13J1.IGC" "$work/recorder/67JQ13J1.IGC"
else
  bad "recorder-sim did not start"
fi

# The 740: every log fetched unattended, byte for byte as the instrument sent it.
mkdir "$work/vario" "$work/export"
if start_sim vario-sim "$work/vario-line" --logs 2 --export "$work/export"; then
  VRN_COM1="$work/vario-line" "$bin/PULLVRN2" -q -d"$work/vario"
  check "PULLVRN2 -q downloads from vario-sim (exit $?)" test $? -eq 0
  check "PULLVRN2 -q wrote both logs as sent" \
    bash -c 'cmp -s "$1/log01.igc" "$2/67JQK741.IGC" && cmp -s "$1/log02.igc" "$2/67KQK741.IGC"' \
    _ "$work/export" "$work/vario"
else
  bad "vario-sim did not start"
fi
finish
