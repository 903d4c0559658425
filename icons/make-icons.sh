#!/usr/bin/env bash
# Regenerates the bundle icons from the same drawing as the window icon
# (src/config/icon_design.h). Needs g++ and ImageMagick's convert.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

g++ -std=c++23 -O2 -I"$here/../src" "$here/render_icon.cpp" -o "$work/render_icon"
png() {  # png SIZE OUTPUT
  "$work/render_icon" "$1" > "$work/$1.rgba"
  convert -size "$1x$1" -depth 8 "rgba:$work/$1.rgba" -strip "png32:$2"
}
png 32 "$work/32x32.png"
png 128 "$work/128x128.png"
png 256 "$work/128x128@2x.png"
png 16 "$work/16.png"
png 48 "$work/48.png"
png 64 "$work/64.png"
png 512 "$work/512.png"

convert "$work/16.png" "$work/32x32.png" "$work/48.png" "$work/64.png" "$work/128x128.png" \
        "$work/128x128@2x.png" "$work/icon.ico"

# ICNS: "icns", the total length, then one chunk per size (type, length, PNG data), all
# lengths big-endian and counting their 8-byte headers.
be32() { printf '%08x' "$1" | xxd -r -p; }
{
  for entry in "icp4 16.png" "icp5 32x32.png" "icp6 64.png" "ic07 128x128.png" "ic08 128x128@2x.png" "ic09 512.png"; do
    set -- $entry
    printf '%s' "$1"
    be32 $(( $(stat -c %s "$work/$2") + 8 ))
    cat "$work/$2"
  done
} > "$work/chunks"
{ printf 'icns'; be32 $(( $(stat -c %s "$work/chunks") + 8 )); cat "$work/chunks"; } > "$work/icon.icns"

for f in 32x32.png 128x128.png 128x128@2x.png icon.ico icon.icns; do
  mv "$work/$f" "$here/$f"
done
echo "icons written to $here"
