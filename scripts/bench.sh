#!/usr/bin/env bash
# Runs the benchmarks of the ci build and prints their ratios. --quick: one short run each.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${KESTRION_BENCH_BUILD:-build/ci}
quick=0
[ "${1:-}" = "--quick" ] && quick=1

if [ -x "$build/bench/url/bench_url" ]; then
  echo "== URL parser versus curl_url"
  if [ "$quick" = 1 ]; then
    "$build/bench/url/bench_url" --quick
  else
    "$build/bench/url/bench_url"
  fi
fi
if [ -x "$build/bench/updater/bench_updater" ]; then
  echo "== update download, verification and staging in constant memory; verification versus minisign -Vm"
  if [ "$quick" = 1 ]; then
    "$build/bench/updater/bench_updater" --quick
  else
    "$build/bench/updater/bench_updater"
  fi
fi
if [ -f bench/startup/bench_startup.py ] && [ -x "$build/bench/startup/kestrion-desktop-marked" ]; then
  echo "== start-up, memory and idle CPU versus a bare two-view WebKitGTK program"
  args=()
  [ "$quick" = 1 ] && args+=(--runs 1 --offline-idle 5 --no-steady)
  python3 bench/startup/bench_startup.py --build "$build" "${args[@]}"
fi
