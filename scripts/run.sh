#!/usr/bin/env bash
# Installs the packages, builds the shell and starts it against the bundled loopback
# stand-in of the hosted application: on the current display, or under Xvfb with a
# screenshot when there is none.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

scripts/install-deps.sh
cmake --preset dev >/dev/null
cmake --build --preset dev -j "$(nproc)"

cert="$root/build/test-cert/localhost.pem"
key="$root/build/test-cert/localhost-key.pem"
tests/common/make_cert.sh "$cert" "$key"

pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap cleanup EXIT

python3 tests/e2e/standin/server.py --cert "$cert" --key "$key" --port 47443 &
pids+=($!)

binary="$root/build/dev/src/kestrion-desktop"
if [ -n "${DISPLAY:-}" ]; then
  "$binary"
  exit $?
fi

# No display: a private Xvfb, a window manager, then a screenshot of the running window.
displayfile=$(mktemp)
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$displayfile" &
pids+=($!)
for _ in $(seq 100); do [ -s "$displayfile" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n 1 "$displayfile")"
rm -f "$displayfile"
openbox --sm-disable >/dev/null 2>&1 &
pids+=($!)
"$binary" &
shell=$!
pids+=($shell)
sleep "${KESTRION_SCREENSHOT_DELAY:-8}"
shot="$root/build/dev/screenshot.png"
import -window root "$shot"
echo "No display: the shell ran under Xvfb $DISPLAY; screenshot saved to $shot"
