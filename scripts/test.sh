#!/usr/bin/env bash
# Installs the packages, builds, and runs every test: the unit tests and the URL conformance
# tables under AddressSanitizer and UndefinedBehaviorSanitizer (clang), the tests of the
# product's values again under the release defaults, a short fuzzing run of every fuzz
# target (built in the same sanitized tree), then the program with warnings as errors, the
# benchmarks once, and the display and end-to-end tests under Xvfb. The unit tests run once,
# in the sanitized build: the optimised build builds only what the program, the display and
# end-to-end tests and the benchmarks need.
set -euo pipefail
cd "$(dirname "$0")/.."

# Each stage's wall time is printed at the end, so a CI log shows where the time goes.
timings=()
stage_name=
stage_began=$SECONDS
stage() {
  [ -z "$stage_name" ] || timings+=("$(printf '%5ss  %s' $((SECONDS - stage_began)) "$stage_name")")
  stage_name=$1
  stage_began=$SECONDS
  [ -z "$1" ] || echo "== $1"
}

stage "packages"
scripts/install-deps.sh
jobs=$(nproc)
# One process per share of each test executable, not per test case (cmake/Testing.cmake).
shards=(-DKESTRION_TEST_SHARDS="$jobs")

stage "formatting"
scripts/check-format.sh

# The two sanitized builds (clang; the first also builds the fuzz targets) compile the
# framework with the same flags: a compiler cache in the build tree lets the second take
# those objects from the first. Depend mode spares a second preprocessor run on every miss.
sanitized_cache=()
if command -v ccache >/dev/null; then
  export CCACHE_DIR="$PWD/build/ccache" CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1 CCACHE_DEPEND=1
  sanitized_cache=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

stage "unit tests under ASan+UBSan"
cmake --preset asan "${sanitized_cache[@]}" "${shards[@]}" >/dev/null
cmake --build --preset asan -j "$jobs"
ctest --preset asan -j "$jobs" --timeout 300

stage "product-value tests under the release defaults"
cmake --preset release-tests "${sanitized_cache[@]}" "${shards[@]}" >/dev/null
cmake --build --preset release-tests -j "$jobs"
ctest --preset release-tests -j "$jobs" --timeout 300

stage "fuzzing every reader of outside input (bounded)"
mkdir -p build
if ! scripts/fuzz.sh --from build/asan "${KESTRION_FUZZ_SECONDS:-60}" > build/fuzz.log 2>&1; then
  tail -n 80 build/fuzz.log
  exit 1
fi
tail -n 16 build/fuzz.log

stage "build (warnings are errors)"
cmake --preset ci -DKESTRION_TESTS=display "${shards[@]}" >/dev/null
cmake --build --preset ci -j "$jobs"

stage "benchmarks (one short run each)"
if [ -x scripts/bench.sh ]; then
  scripts/bench.sh --quick
fi

stage "display, module-graph and end-to-end tests"
ctest --preset ci -j "$jobs" --timeout 600

stage ""
echo "== wall time per stage"
printf '%s\n' "${timings[@]}"
