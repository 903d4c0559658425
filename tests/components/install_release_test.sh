#!/usr/bin/env bash
# scripts/install.sh and scripts/uninstall.sh on a release archive made here, in scratch homes:
# a second install replaces the first in one exchange and clears the leftovers of runs cut
# short; uninstall leaves the home as it was before the install, byte for byte, with the
# files and mimeapps.list lines of another program untouched.
set -euo pipefail
root=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

# A release: the marker, a program, the desktop entry and the icons.
release=$scratch/release
mkdir -p "$release/bin" "$release/share/applications"
: > "$release/.app-installation"
printf '#!/bin/sh\necho %s\n' 1 > "$release/bin/kestrion-desktop"
chmod 0755 "$release/bin/kestrion-desktop"
cp "$root/packaging/kestrion-desktop.desktop" "$release/share/applications/"
for pair in "32x32.png:32x32" "128x128.png:128x128" "128x128@2x.png:256x256"; do
  mkdir -p "$release/share/icons/hicolor/${pair##*:}/apps"
  cp "$root/icons/${pair%%:*}" "$release/share/icons/hicolor/${pair##*:}/apps/kestrion-desktop.png"
done
tar -C "$release" -czf "$scratch/first.tar.gz" .
printf '#!/bin/sh\necho %s\n' 2 > "$release/bin/kestrion-desktop"
tar -C "$release" -czf "$scratch/second.tar.gz" .

# Every path of the home with its type and, for files, its bytes' digest.
state() {
  (cd "$HOME" && find . -mindepth 1 -printf '%p %y\n' | sort | while read -r path type; do
    if [ "$type" = f ]; then echo "$path f $(sha256sum < "$path" | cut -c1-16)"; else echo "$path $type"; fi
  done)
}
use_home() {
  export HOME=$scratch/$1 XDG_CONFIG_HOME=$scratch/$1/.config
  unset XDG_DATA_HOME XDG_CURRENT_DESKTOP
  mkdir -p "$HOME"
}
prefix() { echo "$HOME/.local/opt/kestrion-desktop"; }

# An empty home: install twice, then uninstall leaves it empty.
use_home empty
bash "$root/scripts/install.sh" "$scratch/first.tar.gz" >/dev/null
[ "$("$(prefix)/bin/kestrion-desktop")" = 1 ] || fail "the first release is not installed"
first_inode=$(stat -c %i "$(prefix)")
mkdir -p "$HOME/.local/opt/.kestrion-desktop.previous.cut/tree" "$HOME/.local/opt/.kestrion-desktop.install.cut"
bash "$root/scripts/install.sh" "$scratch/second.tar.gz" >/dev/null
[ "$("$(prefix)/bin/kestrion-desktop")" = 2 ] || fail "the second release is not installed"
[ "$(stat -c %i "$(prefix)")" != "$first_inode" ] || fail "the installation was not replaced whole"
left=$(cd "$HOME/.local/opt" && ls -A | tr '\n' ' ')
[ "$left" = "kestrion-desktop " ] || fail "beside the installation: $left"
bash "$root/scripts/uninstall.sh" >/dev/null
after=$(state)
[ -z "$after" ] || fail "uninstall left in the empty home: $after"

# A home where another program has its entry and its handler lines, before and after ours.
use_home shared
mkdir -p "$HOME/.local/share/applications" "$XDG_CONFIG_HOME"
printf '[Desktop Entry]\nType=Application\nName=Other\nExec=other %%u\nMimeType=x-scheme-handler/other;\n' \
  > "$HOME/.local/share/applications/other.desktop"
printf '[Default Applications]\nx-scheme-handler/other=other.desktop\n\n[Added Associations]\ntext/plain=other.desktop;\n' \
  > "$XDG_CONFIG_HOME/mimeapps.list"
before=$(state)
bash "$root/scripts/install.sh" "$scratch/first.tar.gz" >/dev/null
grep -q '^x-scheme-handler/kestrion=kestrion-desktop.desktop' "$XDG_CONFIG_HOME/mimeapps.list" ||
  fail "kestrion:// is not handed to the installed entry"
bash "$root/scripts/uninstall.sh" >/dev/null
after=$(state)
[ "$after" = "$before" ] || fail "uninstall changed what was there: $(diff <(echo "$before") <(echo "$after"))"
echo ok
