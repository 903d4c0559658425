#!/usr/bin/env bash
# Makes the minisign key pair that demo/test builds trust for updates, unless it exists:
# <dir>/updater.pub and <dir>/updater.key (no password; it signs only test archives).
# Usage: make_updater_key.sh <dir>
set -euo pipefail
dir=$1
[ -s "$dir/updater.pub" ] && [ -s "$dir/updater.key" ] && exit 0
mkdir -p "$dir"
# The configuration wants the 152-character form, so the key id must print as 16 hex digits:
# minisign drops leading zeros, so draw again when it did.
for _ in $(seq 1 32); do
  rm -f "$dir/updater.pub.new" "$dir/updater.key.new"
  minisign -G -W -f -p "$dir/updater.pub.new" -s "$dir/updater.key.new" >/dev/null
  if head -n1 "$dir/updater.pub.new" | grep -Eq '^untrusted comment: minisign public key [0-9A-F]{16}$'; then
    chmod 600 "$dir/updater.key.new"
    mv "$dir/updater.key.new" "$dir/updater.key"
    mv "$dir/updater.pub.new" "$dir/updater.pub"
    exit 0
  fi
done
echo "make_updater_key.sh: no key with a 16-digit id after 32 tries" >&2
exit 1
