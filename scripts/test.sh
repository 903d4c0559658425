#!/usr/bin/env bash
# Installs the packages, builds, and runs every test: the unit tests (also under
# AddressSanitizer and UndefinedBehaviorSanitizer), the URL conformance tables, a short
# fuzzing run, the benchmarks once, and the end-to-end tests under Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
jobs=$(nproc)

echo "== unit tests under ASan+UBSan"
cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs"
ctest --preset asan -j "$jobs" --timeout 300

echo "== URL parser fuzzing (bounded)"
if [ -x scripts/fuzz-url.sh ]; then
  scripts/fuzz-url.sh "${KESTRION_FUZZ_SECONDS:-60}"
fi

echo "== build (warnings are errors)"
cmake --preset ci >/dev/null
cmake --build --preset ci -j "$jobs"

echo "== benchmarks (one short run each)"
if [ -x scripts/bench.sh ]; then
  scripts/bench.sh --quick
fi

echo "== unit, conformance and end-to-end tests"
ctest --preset ci -j "$jobs" --timeout 600
