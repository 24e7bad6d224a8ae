#!/usr/bin/env bash
# Builds everything and runs every test on a fresh machine: installs the
# third-party IGC readers the tests use (gpsbabel from Debian, igc-parser from
# npm), builds and tests the normal build and the AddressSanitizer +
# UndefinedBehaviorSanitizer build, the Windows build under Wine, then runs
# each fuzz target for a bounded time, and ends with a summary of every stage. Exits non-zero when anything
# fails.
#
#   VRN_FUZZ_SECONDS=N      seconds per fuzz target (default 60)
#   VRN_JOBS=N              parallel build jobs (default: every processor)
#   VRN_REQUIRE_TOOLS=1     (always set here) a missing gpsbabel or igc-parser fails its tests
#   VRN_REQUIRE_FLIGHTS=1   (set by CI) missing real flights fail their tests instead of skipping
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
jobs=${VRN_JOBS:-$(nproc)}
# Most end-to-end tests sleep on a serial line at its real rate, so at least
# 8 run at once even on a small machine.
test_jobs=$(( jobs < 8 ? 8 : jobs ))
fuzz_seconds=${VRN_FUZZ_SECONDS:-60}

if ! command -v gpsbabel >/dev/null 2>&1; then
  if [ "$(id -u)" = 0 ]; then
    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq gpsbabel >/dev/null
  else
    sudo apt-get update -qq && sudo DEBIAN_FRONTEND=noninteractive apt-get install -y -qq gpsbabel >/dev/null
  fi
fi

# ---- Manual pages and the Debian package: the tools they are checked with
# (mandoc for the pages in the normal build's tests; dpkg-shlibdeps from
# dpkg-dev and lintian for the package stage; strace for the tests that
# count a program's folder reads).
package_tools=()
command -v mandoc >/dev/null 2>&1 || package_tools+=(mandoc)
command -v lintian >/dev/null 2>&1 || package_tools+=(lintian)
command -v dpkg-shlibdeps >/dev/null 2>&1 || package_tools+=(dpkg-dev)
command -v strace >/dev/null 2>&1 || package_tools+=(strace)
if [ ${#package_tools[@]} -gt 0 ]; then
  as_root=(); [ "$(id -u)" = 0 ] || as_root=(sudo)
  "${as_root[@]}" apt-get update -qq &&
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${package_tools[@]}" >/dev/null
fi
# ---- end of the package tools

summary=()   # one line per stage
skips=()     # why tests were skipped, per stage
failed=0

duration() {  # seconds -> "1m05s" / "42s"
  local s=$1
  if [ "$s" -ge 60 ]; then printf '%dm%02ds' $((s / 60)) $((s % 60)); else printf '%ds' "$s"; fi
}

row() {  # stage, passed, skipped, failed, seconds, note
  summary+=("$(printf '%-34s %7s %8s %7s %8s  %s' "$1" "$2" "$3" "$4" "$(duration "$5")" "${6:-}" | sed 's/ *$//')")
}

# The reasons gtest gave for the skipped tests of a ctest JUnit file, each
# with the number of tests it skipped.
skip_reasons() {  # junit file
  awk '
    /<testcase / { notrun = ($0 ~ /status="notrun"/); next }
    notrun && /: Skipped$/ { getline; print; next }
  ' "$1" | sed 's/&lt;/</g; s/&gt;/>/g; s/&quot;/"/g; s/&apos;/'"'"'/g; s/&amp;/\&/g' |
    sort | uniq -c | awk '{ n = $1; sub(/^ *[0-9]+ /, ""); print n (n == 1 ? " test: " : " tests: ") $0 }'
}

build_and_test() {  # stage name, folder, [--no-warnings], extra cmake arguments...
  local stage=$1 dir=$2; shift 2
  local start=$SECONDS status=0 no_warnings=0
  if [ "${1:-}" = --no-warnings ]; then no_warnings=1; shift; fi
  mkdir -p "$dir"
  if ! { cmake -S "$top" -B "$dir" -G Ninja "$@" >/dev/null &&
         cmake --build "$dir" -j "$jobs" 2>&1 | tee "$dir/build.log"; }; then
    row "$stage" - - - $((SECONDS - start)) "build failed"
    failed=1
    return
  fi
  # The release build is the one pilots build and the package is made of: a
  # warning in it fails the stage.
  if [ "$no_warnings" = 1 ] && grep -q 'warning:' "$dir/build.log"; then
    grep 'warning:' "$dir/build.log" | sort -u | head -20
    row "$stage" - - - $((SECONDS - start)) "FAILED: compiler warnings"
    failed=1
    return
  fi
  if [ ! -d "$dir/node/node_modules/igc-parser" ]; then
    mkdir -p "$dir/node"
    (cd "$dir/node" && npm install --silent --no-audit --no-fund igc-parser >/dev/null)
  fi
  # Most end-to-end tests wait on serial timeouts, not the processor.
  local junit
  junit="$(cd "$dir" && pwd)/ctest-junit.xml"
  rm -f "$junit"
  VRN_REQUIRE_TOOLS=1 ctest --test-dir "$dir" --output-on-failure -j "$test_jobs" --timeout 600 \
    --output-junit "$junit" 2>&1 | tee "$dir/ctest.log" || status=${PIPESTATUS[0]}
  local total=0 bad=0 skipped=0 line
  line=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$dir/ctest.log" | tail -1 || true)
  if [ -n "$line" ]; then
    bad=$(sed -E 's/.* ([0-9]+) tests? failed out of.*/\1/' <<<"$line")
    total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$line")
  fi
  skipped=$(grep -c '(Skipped)$' "$dir/ctest.log" || true)
  local note=
  if [ "$status" -ne 0 ] || [ -z "$line" ]; then
    failed=1
    note="FAILED (ctest exit $status)"
  fi
  row "$stage" $((total - bad - skipped)) "$skipped" "$bad" $((SECONDS - start)) "$note"
  if [ "$skipped" -gt 0 ] && [ -f "$junit" ]; then
    while IFS= read -r reason; do skips+=("$stage: $reason"); done < <(skip_reasons "$junit")
  fi
}

echo "== normal build (release)"
build_and_test "normal build (release)" build --no-warnings -DCMAKE_BUILD_TYPE=Release
echo "== AddressSanitizer + UndefinedBehaviorSanitizer build"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  build_and_test "sanitizer build (ASan + UBSan)" build-asan -DVRN_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug

# ---- configured without the tests ---------------------------------------------
# What a pilot builds from the sources without GoogleTest: it must configure
# and generate with the tests off and GoogleTest not even looked for. The
# programs are the same targets with the same flags as the normal (release)
# build above, which is built warning-free, so they are not built again.
echo "== configured without the tests"
release_start=$SECONDS
if cmake -S "$top" -B build-notests -G Ninja --no-warn-unused-cli -DCMAKE_BUILD_TYPE=Release -DVRN_BUILD_TESTS=OFF \
     -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON >/dev/null &&
   ninja -C build-notests -n PULL-VRN MAKE-VRN VRFY-VRN PULLVRN2 >/dev/null; then
  row "configured without the tests" - - - $((SECONDS - release_start))
else
  row "configured without the tests" - - - $((SECONDS - release_start)) "FAILED: configure or generate"
  failed=1
fi
# ---- end of the configuration without the tests

# ---- windows build (MinGW-w64) under Wine ------------------------------------
# The four programs cross-built for Windows (the `windows` preset, statically
# linked) with GoogleTest built from Debian's sources for them; their unit
# tests run under Wine, one ctest entry per test program, and the .EXE files
# end to end against the normal build's stand-ins (tests/windows/), the
# installer installed, upgraded and removed under Wine. Installs the cross
# compiler, Wine, tmux, unzip, wixl, msitools and the GoogleTest sources
# when missing; ends with the ZIP and the MSI that cpack makes for Windows
# users.
windows_stage() {
  local stage="windows build (MinGW-w64) under Wine" dir=build-windows start=$SECONDS status=0
  local missing=()
  command -v x86_64-w64-mingw32-g++-posix >/dev/null 2>&1 || missing+=(g++-mingw-w64-x86-64)
  command -v wine >/dev/null 2>&1 || missing+=(wine wine64)
  command -v tmux >/dev/null 2>&1 || missing+=(tmux)
  [ -f /usr/src/googletest/CMakeLists.txt ] || missing+=(googletest)
  command -v unzip >/dev/null 2>&1 || missing+=(unzip)
  # The installer: wixl builds it, msibuild (msitools) adds the PATH entry.
  command -v wixl >/dev/null 2>&1 || missing+=(wixl)
  command -v msibuild >/dev/null 2>&1 || missing+=(msitools)
  if [ ${#missing[@]} -gt 0 ]; then
    local sudo=
    [ "$(id -u)" = 0 ] || sudo=sudo
    $sudo apt-get update -qq &&
      $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null ||
      { row "$stage" - - - $((SECONDS - start)) "could not install ${missing[*]}"; failed=1; return; }
  fi
  if ! { cmake --preset windows -DVRN_POSIX_BUILD_DIR="$top/build" >/dev/null &&
         cmake --build --preset windows -j "$jobs"; }; then
    row "$stage" - - - $((SECONDS - start)) "build failed"
    failed=1
    return
  fi
  ctest --preset windows -j "$test_jobs" --timeout 600 2>&1 | tee "$dir/ctest.log" || status=${PIPESTATUS[0]}
  local total=0 bad=0 skipped=0 line note=
  line=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$dir/ctest.log" | tail -1 || true)
  if [ -n "$line" ]; then
    bad=$(sed -E 's/.* ([0-9]+) tests? failed out of.*/\1/' <<<"$line")
    total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$line")
  fi
  skipped=$(grep -c '(Skipped)$' "$dir/ctest.log" || true)
  if [ "$status" -ne 0 ] || [ -z "$line" ]; then
    failed=1
    note="FAILED (ctest exit $status)"
  fi
  row "$stage" $((total - bad - skipped)) "$skipped" "$bad" $((SECONDS - start)) \
    "${note:-unit tests (one entry per program); PULL-VRN, PULLVRN2 -q, the PULLVRN2 screen, file safety, names in any script, files in use, long paths end to end; the manifests; the MSI}"
  # The download for Windows users: the four programs, a guide and the licence.
  local zip listing msi
  if (cd "$dir" && rm -f KestraneSuite-*-win64.zip KestraneSuite-*-win64.msi && cpack >/dev/null) &&
     zip=$(ls "$dir"/KestraneSuite-*-win64.zip) && listing=$(unzip -l "$zip") &&
     msi=$(ls "$dir"/KestraneSuite-*-win64.msi) && [ -s "$msi" ] &&
     [ "$(grep -cE '/bin/(PULL-VRN|MAKE-VRN|VRFY-VRN|PULLVRN2)\.EXE$' <<<"$listing")" = 4 ] &&
     grep -qE '/(GUIDE|README)\.TXT$' <<<"$listing"; then
    row "windows download (cpack ZIP, MSI)" 1 0 0 0 "$(basename "$zip"): $(grep -oE '[^/]+\.(EXE|TXT)$' <<<"$listing" | paste -sd' ' -); $(basename "$msi")"
  else
    row "windows download (cpack ZIP, MSI)" 0 0 1 0 "cpack failed, made no MSI, or the ZIP lacks a program or the guide"
    failed=1
  fi
  local reason
  while IFS= read -r reason; do skips+=("$stage: $reason"); done < <(sed -n 's/^.*SKIPPED: //p' "$dir/ctest.log" | sort -u)
  skips+=("$stage: not run under Wine: the test programs that start programs, use pseudo-terminals, signals or POSIX files (the POSIX build runs them), and the cases $(sed -n '/^set(VRN_WINDOWS_LEFT_OUT/,/)/p' tests/windows/CMakeLists.txt | grep -o '"[^"]*"' | tr -d '"' | paste -sd, -) (reasons in tests/windows/CMakeLists.txt)")
  skips+=("$stage: not testable here: real COM ports on Windows (USB adapters, modem lines, break), reparse points (Wine shows a POSIX link as its target)")
}
echo "== windows build (MinGW-w64) under Wine"
windows_stage
# ---- end of the windows stage --------------------------------------------------

if [ -f fuzz/CMakeLists.txt ]; then
  echo "== fuzzing (${fuzz_seconds} s per target)"
  start=$SECONDS
  if cmake -S "$top" -B build-fuzz -G Ninja -DVRN_BUILD_FUZZERS=ON \
       -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null &&
     cmake --build build-fuzz -j "$jobs"; then
    row "fuzz build" - - - $((SECONDS - start))
    # The targets run side by side: each is bounded by its own time, so the
    # stage takes one target's time, not the sum.
    start=$SECONDS
    names=()
    for target in build-fuzz/bin/fuzz-*; do
      [ -x "$target" ] || continue
      case $target in *-seeds) continue ;; esac
      name=$(basename "$target")
      names+=("$name")
      rm -f "build-fuzz/$name.status"
      corpus="build-fuzz/corpus/$name"
      artifacts="build-fuzz/artifacts/$name"
      mkdir -p "$corpus" "$artifacts"
      args=("$corpus")
      if [ -x "build-fuzz/seeds/$name-seeds" ]; then
        rm -rf "build-fuzz/seedcorpus/$name"
        mkdir -p "build-fuzz/seedcorpus/$name"
        "build-fuzz/seeds/$name-seeds" "build-fuzz/seedcorpus/$name"
        args+=("build-fuzz/seedcorpus/$name")
      fi
      echo "-- $name"
      # Crash inputs go into the build folder, not the current directory.
      # A fuzz target counts as one test: passed when it ran clean.
      ( "$target" -max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
          -artifact_prefix="$artifacts/" "${args[@]}" 2>"build-fuzz/$name.log"
        echo $? >"build-fuzz/$name.status" ) &
    done
    wait
    for name in "${names[@]}"; do
      artifacts="build-fuzz/artifacts/$name"
      if [ "$(cat "build-fuzz/$name.status" 2>/dev/null)" = 0 ]; then
        ok=1 bad=0 result=clean
      else
        ok=0 bad=1 result="crash: see build-fuzz/$name.log and $artifacts/"
        tail -50 "build-fuzz/$name.log"
        failed=1
      fi
      runs=$(sed -n 's/^stat::number_of_executed_units: *\([0-9]*\).*/\1/p' "build-fuzz/$name.log" | tail -1)
      row "$name" "$ok" 0 "$bad" $((SECONDS - start)) "${runs:-?} inputs, $result"
    done
  else
    row "fuzz build" - - - $((SECONDS - start)) "build failed"
    failed=1
  fi
fi

# ---- The Debian package: built, checked by lintian, unpacked into a scratch
# root and its programs run there (scripts/package-check.sh). One row.
echo "== Debian package"
start=$SECONDS
mkdir -p build-package
# The normal (release) build is the one packaged: nothing is built twice.
VRN_PACKAGE_BUILT=1 scripts/package-check.sh "$top/build" 2>&1 | tee build-package/check.log || true
line=$(grep -E '^package checks: [0-9]+ passed, [0-9]+ failed$' build-package/check.log | tail -1 || true)
if [ -n "$line" ]; then
  ok=$(sed -E 's/^package checks: ([0-9]+) passed.*/\1/' <<<"$line")
  bad=$(sed -E 's/.* ([0-9]+) failed$/\1/' <<<"$line")
  note=
  [ "$bad" -eq 0 ] || { failed=1; note="FAILED: see build-package/check.log"; }
  row "Debian package (lintian, dpkg -x)" "$ok" 0 "$bad" $((SECONDS - start)) "$note"
else
  failed=1
  row "Debian package (lintian, dpkg -x)" - - - $((SECONDS - start)) "FAILED: see build-package/check.log"
fi
# ---- end of the Debian package

flights=$(sed -n 's/^VRN_SHARED_DIR:[A-Z]*=//p' build/CMakeCache.txt 2>/dev/null || true)
flights=$(realpath -m "${flights:-$top/../shared}/flights")

echo
echo "== summary"
printf '%-34s %7s %8s %7s %8s\n' stage passed skipped failed time
printf '%s\n' "${summary[@]}"
if [ -d "$flights" ]; then
  echo "real flights: $flights"
elif [ "${VRN_REQUIRE_FLIGHTS:-}" = 1 ]; then
  echo "real flights: not found in $flights, and VRN_REQUIRE_FLIGHTS=1: the tests that read them failed"
else
  echo "real flights: not found in $flights; the tests that read them were skipped"
fi
if [ ${#skips[@]} -gt 0 ]; then
  echo "skipped:"
  printf '  %s\n' "${skips[@]}"
fi
if [ "$failed" -ne 0 ]; then
  echo "FAILED"
  exit 1
fi
echo "all tests passed"
