#!/usr/bin/env bash
# Builds the URL fuzzer with clang (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer)
# into build/fuzz and runs it for a bounded time.
#   scripts/fuzz-url.sh [SECONDS]     default 60
# Exits non-zero when the fuzzer finds a crash or a broken round trip; the input that did it
# is left in build/fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-60}"
case "$seconds" in
  ''|*[!0-9]*) echo "fuzz-url: duration must be a number of seconds" >&2; exit 2 ;;
esac

cxx="${FUZZ_CXX:-}"
if [ -z "$cxx" ]; then
  for c in clang++ clang++-14; do
    if command -v "$c" >/dev/null; then cxx="$c"; break; fi
  done
fi
if [ -z "$cxx" ]; then
  echo "fuzz-url: clang++ not found (install clang and libclang-rt-14-dev)" >&2
  exit 1
fi

out=build/fuzz
mkdir -p "$out/corpus" "$out/artifacts" "$out/seeds"

# libstdc++ 12 hides std::expected from clang 14; the stand-in in fuzz/compat fills in.
compat=()
if ! printf '#include <expected>\nint main() { std::expected<int, int> e = 1; return *e - 1; }\n' |
    "$cxx" -std=c++2b -x c++ - -fsyntax-only 2>/dev/null; then
  compat=(-isystem fuzz/compat)
fi

echo "fuzz-url: building with $cxx"
# shellcheck disable=SC2046
"$cxx" -std=c++2b -O1 -g -fno-omit-frame-pointer \
  -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  "${compat[@]}" -Iurl/include -Iurl/src \
  url/src/*.cpp fuzz/url_fuzzer.cpp \
  $(pkg-config --cflags --libs libidn2) \
  -o "$out/url_fuzzer"

# Seeds: the inputs of the WPT URL table, one file each.
if command -v python3 >/dev/null && [ -f tests/data/wpt-url/urltestdata.json ]; then
  python3 - "$out/seeds" <<'PY'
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
fi

echo "fuzz-url: running for ${seconds}s"
# The outer timeout bounds the run even if the fuzzer hangs in one input.
timeout --kill-after=30 "$((seconds + 120))" \
  "$out/url_fuzzer" \
  -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=4096 \
  -dict=fuzz/url.dict -artifact_prefix="$out/artifacts/" -print_final_stats=1 \
  "$out/corpus" "$out/seeds"
echo "fuzz-url: no failure in ${seconds}s"
