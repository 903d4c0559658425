#!/usr/bin/env bash
# Builds the unit tests of the core, the components, the updater and the shell under
# ThreadSanitizer (the tsan preset, in build/tsan) and runs them, the four suites side by
# side. Exits non-zero on a data race, a lock-order inversion or a failed test; each suite's
# output is in build/tsan/logs/<suite>.log.
#   scripts/tsan.sh [GTEST_FILTER]
# Suppressions: tests/tsan.supp (GLib and WebKit internals only, each explained there).
set -euo pipefail
cd "$(dirname "$0")/.."

suites=(core_tests component_tests updater_tests shell_tests)
jobs=$(nproc)
[ "$jobs" -le 4 ] || jobs=4

echo "tsan: building ${suites[*]}"
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$jobs" --target "${suites[@]}" single_instance_second_launch >build/tsan-build.log 2>&1 ||
  { tail -n 40 build/tsan-build.log; exit 1; }

out=build/tsan/logs
mkdir -p "$out"
export TSAN_OPTIONS="second_deadlock_stack=1 history_size=4 suppressions=$PWD/tests/tsan.supp"
filter="${1:-*}"

# The sanitizer's shadow memory wants the classic address-space layout; kernels with more
# random bits in mmap addresses make it abort at start, so randomisation is turned off.
run=()
if command -v setarch >/dev/null && setarch "$(uname -m)" -R true 2>/dev/null; then run=(setarch "$(uname -m)" -R); fi

declare -A dir=([core_tests]=core [component_tests]=components [updater_tests]=updater [shell_tests]=shell)
pids=()
for suite in "${suites[@]}"; do
  (cd "build/tsan/tests/${dir[$suite]}" && "${run[@]}" "./$suite" --gtest_filter="$filter" >"$PWD/../../logs/$suite.log" 2>&1) &
  pids+=($!)
done

failed=0
for i in "${!suites[@]}"; do
  suite=${suites[$i]}
  log=$out/$suite.log
  if wait "${pids[$i]}"; then status=passed; else status=FAILED; failed=1; fi
  races=$(grep -c '^WARNING: ThreadSanitizer' "$log" || true)
  summary=$(grep -E '^\[  PASSED  \]|^\[  FAILED  \]' "$log" | head -n 1 || true)
  printf '%-16s %-7s %s races, %s\n' "$suite" "$status" "$races" "${summary:-no summary}"
done
if [ "$failed" -ne 0 ]; then
  for suite in "${suites[@]}"; do
    grep -A 40 -m 1 '^WARNING: ThreadSanitizer' "$out/$suite.log" || true
  done
  exit 1
fi
echo "tsan: no race found"
