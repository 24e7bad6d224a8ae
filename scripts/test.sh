#!/usr/bin/env bash
# Builds everything and runs every test on a fresh machine: installs the
# third-party IGC readers the tests use (gpsbabel from Debian, igc-parser from
# npm), builds and tests the normal build and the AddressSanitizer +
# UndefinedBehaviorSanitizer build, then runs each fuzz target for a bounded
# time. Exits non-zero when anything fails.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
jobs=$(nproc)
test_jobs=$(( jobs < 4 ? 4 : jobs ))
fuzz_seconds=${VRN_FUZZ_SECONDS:-60}

if ! command -v gpsbabel >/dev/null 2>&1; then
  if [ "$(id -u)" = 0 ]; then
    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq gpsbabel >/dev/null
  else
    sudo apt-get update -qq && sudo DEBIAN_FRONTEND=noninteractive apt-get install -y -qq gpsbabel >/dev/null
  fi
fi

build_and_test() {  # folder, extra cmake arguments...
  local dir=$1; shift
  cmake -S "$top" -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  if [ ! -d "$dir/node/node_modules/igc-parser" ]; then
    mkdir -p "$dir/node"
    (cd "$dir/node" && npm install --silent --no-audit --no-fund igc-parser >/dev/null)
  fi
  # Most end-to-end tests wait on serial timeouts, not the processor.
  VRN_REQUIRE_TOOLS=1 ctest --test-dir "$dir" --output-on-failure -j "$test_jobs" --timeout 600
}

echo "== normal build"
build_and_test build
echo "== AddressSanitizer + UndefinedBehaviorSanitizer build"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  build_and_test build-asan -DVRN_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug

if [ -f fuzz/CMakeLists.txt ]; then
  echo "== fuzzing (${fuzz_seconds} s per target)"
  cmake -S "$top" -B build-fuzz -G Ninja -DVRN_BUILD_FUZZERS=ON \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
  cmake --build build-fuzz -j "$jobs"
  for target in build-fuzz/bin/fuzz-*; do
    [ -x "$target" ] || continue
    name=$(basename "$target")
    corpus="build-fuzz/corpus/$name"
    mkdir -p "$corpus"
    args=("$corpus")
    if [ -x "build-fuzz/seeds/$name-seeds" ]; then
      mkdir -p "build-fuzz/seedcorpus/$name"
      "build-fuzz/seeds/$name-seeds" "build-fuzz/seedcorpus/$name"
      args+=("build-fuzz/seedcorpus/$name")
    fi
    echo "-- $name"
    "$target" -max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=0 "${args[@]}" 2>build-fuzz/$name.log \
      || { tail -50 build-fuzz/$name.log; exit 1; }
  done
fi
echo "all tests passed"
