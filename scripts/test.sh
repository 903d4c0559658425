#!/usr/bin/env bash
# Installs the packages, builds, and runs every test: the unit tests (also under
# AddressSanitizer and UndefinedBehaviorSanitizer), the tests of the product's values again
# under the release defaults, the URL conformance tables, a short fuzzing run of every fuzz
# target, the benchmarks once, and the end-to-end tests under Xvfb.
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

stage "formatting"
scripts/check-format.sh

stage "unit tests under ASan+UBSan"
cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs"
ctest --preset asan -j "$jobs" --timeout 300

stage "product-value tests under the release defaults"
cmake --preset release-tests >/dev/null
cmake --build --preset release-tests -j "$jobs"
ctest --preset release-tests -j "$jobs" --timeout 300

stage "fuzzing every reader of outside input (bounded)"
mkdir -p build
if ! scripts/fuzz.sh "${KESTRION_FUZZ_SECONDS:-60}" > build/fuzz.log 2>&1; then
  tail -n 80 build/fuzz.log
  exit 1
fi
tail -n 16 build/fuzz.log

stage "build (warnings are errors)"
cmake --preset ci >/dev/null
cmake --build --preset ci -j "$jobs"

stage "benchmarks (one short run each)"
if [ -x scripts/bench.sh ]; then
  scripts/bench.sh --quick
fi

stage "unit, conformance and end-to-end tests"
ctest --preset ci -j "$jobs" --timeout 600

stage ""
echo "== wall time per stage"
printf '%s\n' "${timings[@]}"
