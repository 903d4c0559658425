#!/usr/bin/env bash
# The user install puts the entry and icons under a scratch home and makes the entry the
# handler of kestrion:// links; the entry itself passes desktop-file-validate.
set -euo pipefail
root=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

if command -v desktop-file-validate >/dev/null 2>&1; then
  # Hints (two main categories) are not errors; errors make it fail.
  desktop-file-validate "$root/packaging/kestrion-desktop.desktop" | { ! grep -q "error:"; } ||
    fail "desktop-file-validate reports errors"
fi

export HOME=$scratch/home XDG_CONFIG_HOME=$scratch/home/.config
unset XDG_DATA_HOME XDG_CURRENT_DESKTOP
mkdir -p "$HOME"
bash "$root/scripts/install-desktop-entry.sh" >/dev/null

data=$HOME/.local/share
[ -f "$data/applications/kestrion-desktop.desktop" ] || fail "desktop entry not installed"
grep -qx 'Exec=kestrion-desktop %u' "$data/applications/kestrion-desktop.desktop" || fail "Exec line"
grep -qx 'MimeType=x-scheme-handler/kestrion;' "$data/applications/kestrion-desktop.desktop" || fail "MimeType line"
for size in 32x32 128x128 256x256; do
  if [ -f "$root/icons/${size/256x256/128x128@2x}.png" ]; then
    [ -f "$data/icons/hicolor/$size/apps/kestrion-desktop.png" ] || fail "icon $size not installed"
  fi
done
if command -v xdg-mime >/dev/null 2>&1; then
  got=$(XDG_DATA_DIRS="$data:/usr/share" xdg-mime query default x-scheme-handler/kestrion)
  [ "$got" = kestrion-desktop.desktop ] || fail "kestrion:// handler is '$got'"
fi
# A second run is harmless.
bash "$root/scripts/install-desktop-entry.sh" >/dev/null
echo ok
