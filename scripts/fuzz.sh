#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, ASan+UBSan; the fuzz preset, in build/fuzz) and
# runs every one of them, as many at a time as there are processors.
#   scripts/fuzz.sh [SECONDS]        short run: all targets within about SECONDS of wall time
#                                    (default 60), each for an equal share
#   scripts/fuzz.sh --long [RUNS]    long run: RUNS executions of each target (default
#                                    1000000), at most an hour each
#   scripts/fuzz.sh --only NAME ...  the same, for the named targets only (before the mode)
#   scripts/fuzz.sh --jobs N ...     N targets at a time instead of one per processor
#                                    (before the mode)
#   scripts/fuzz.sh --from DIR ...   the targets already built in the build tree DIR (the
#                                    sanitized unit-test build builds them too) instead of
#                                    building the fuzz preset (before the mode)
# Exits non-zero when a target finds a crash, a leak or a broken invariant; the input that
# did it is left in build/fuzz/artifacts/<target>/ and the log in build/fuzz/logs/<target>.log.
# New inputs go to build/fuzz/corpus/<target>/; the seeds in fuzz/corpus/ are not changed.
set -euo pipefail
cd "$(dirname "$0")/.."

only=()
jobs=$(nproc)
from=
while [ "${1:-}" = "--only" ] || [ "${1:-}" = "--jobs" ] || [ "${1:-}" = "--from" ]; do
  case "$1" in
    --only) only+=("$2") ;;
    --from) from=$2 ;;
    --jobs)
      case "$2" in
        ''|*[!0-9]*|0) echo "fuzz: --jobs expects a positive number, got \"$2\"" >&2; exit 2 ;;
      esac
      jobs=$2 ;;
  esac
  shift 2
done

mode=short
if [ "${1:-}" = "--long" ]; then
  mode=long
  shift
fi
amount="${1:-}"
case "$amount" in
  ''|*[!0-9]*)
    if [ -n "$amount" ]; then echo "fuzz: expected a number, got \"$amount\"" >&2; exit 2; fi ;;
esac

out=build/fuzz
if [ -n "$from" ]; then
  binaries=$from
  echo "fuzz: the targets built in $from"
else
  binaries=$out
  echo "fuzz: building the targets"
  cmake --preset fuzz >/dev/null
  cmake --build --preset fuzz -j "$(nproc)" >"$out-build.log" 2>&1 || { tail -n 40 "$out-build.log"; exit 1; }
fi

targets=()
for source in fuzz/*_fuzzer.cpp; do
  name=$(basename "$source" _fuzzer.cpp)
  if [ "${#only[@]}" -eq 0 ] || printf '%s\n' "${only[@]}" | grep -qx "$name"; then targets+=("$name"); fi
done
if [ "${#targets[@]}" -eq 0 ]; then echo "fuzz: no such target" >&2; exit 2; fi

mkdir -p "$out/logs" "$out/seeds/url"
# The URL target also starts from the inputs of the WPT URL table, one file each.
python3 - "$out/seeds/url" <<'PY'
import json, os, sys
dest = sys.argv[1]
entries = json.load(open("tests/data/wpt-url/urltestdata.json", encoding="utf-8"))
n = 0
for e in entries:
    if isinstance(e, dict):
        with open(os.path.join(dest, "wpt-%04d" % n), "wb") as f:
            f.write(e["input"].encode("utf-8", "surrogatepass"))
        n += 1
PY

rounds=$(( (${#targets[@]} + jobs - 1) / jobs ))
if [ "$mode" = short ]; then
  seconds=$(( ${amount:-60} / rounds ))
  [ "$seconds" -ge 5 ] || seconds=5
  limit=(-max_total_time="$seconds")
  bound=$(( seconds + 120 ))
  echo "fuzz: ${#targets[@]} targets, $jobs at a time, ${seconds}s each"
else
  limit=(-runs="${amount:-1000000}" -max_total_time=3600)
  bound=3720
  echo "fuzz: ${#targets[@]} targets, $jobs at a time, ${amount:-1000000} executions each"
fi

run_one() {
  local name=$1
  local corpus=$out/corpus/$name artifacts=$out/artifacts/$name
  mkdir -p "$corpus" "$artifacts"
  local seeds=()
  [ -d "fuzz/corpus/$name" ] && seeds+=("fuzz/corpus/$name")
  [ -d "$out/seeds/$name" ] && seeds+=("$out/seeds/$name")
  local dict=()
  [ -f "fuzz/$name.dict" ] && dict=(-dict="fuzz/$name.dict")
  # The outer timeout bounds the run even if the fuzzer hangs in one input.
  if [ ! -x "$binaries/fuzz/${name}_fuzzer" ]; then
    echo "FAILED $name"
    echo "fuzz: $binaries/fuzz/${name}_fuzzer is not built" >"$out/logs/$name.log"
    return
  fi
  if timeout --kill-after=30 "$bound" "$binaries/fuzz/${name}_fuzzer" "${limit[@]}" -timeout=10 -rss_limit_mb=2048 \
      -max_len=4096 -print_final_stats=1 "${dict[@]}" -artifact_prefix="$artifacts/" \
      "$corpus" "${seeds[@]}" >"$out/logs/$name.log" 2>&1; then
    echo "ok $name"
  else
    echo "FAILED $name"
  fi
}
export -f run_one
export out bound binaries
export FUZZ_LIMIT="${limit[*]}"

start=$(date +%s)
results=$(printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'limit=($FUZZ_LIMIT); run_one {}')
elapsed=$(( $(date +%s) - start ))

failed=0
printf '%-22s %12s %8s %8s  %s\n' target executions seconds corpus result
for name in "${targets[@]}"; do
  log=$out/logs/$name.log
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  time=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log" | tail -n 1)
  units=$(find "$out/corpus/$name" -type f | wc -l)
  if printf '%s\n' "$results" | grep -qx "ok $name"; then
    result=clean
  else
    result=FAILED
    failed=1
  fi
  printf '%-22s %12s %8s %8s  %s\n' "$name" "${runs:-?}" "${time:-?}" "$units" "$result"
done
echo "fuzz: ${elapsed}s of wall time"
if [ "$failed" -ne 0 ]; then
  for name in "${targets[@]}"; do
    if ! printf '%s\n' "$results" | grep -qx "ok $name"; then
      echo "== $name (build/fuzz/logs/$name.log)"
      grep -v '^#[0-9]' "$out/logs/$name.log" | tail -n 40
    fi
  done
  exit 1
fi
