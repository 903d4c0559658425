#!/usr/bin/env bash
# Installs a release for this user:
#
#   scripts/install.sh kestrion-desktop-<version>-linux-x86_64.tar.gz [--prefix DIR]
#
# unpacks the archive into ~/.local/opt/kestrion-desktop (--prefix for another directory),
# the installation that the program's updater replaces with each later release, then
# installs the desktop entry and icons and makes Kestrion the handler of kestrion:// links
# (scripts/install-desktop-entry.sh). An existing directory is replaced only when it is an
# installation (it holds .app-installation), in one exchange of the two names.
# scripts/uninstall.sh removes all of it, and only that.
set -euo pipefail

usage() {
  awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0"
}
fail() {
  echo "install: $*" >&2
  exit 1
}

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
: "${HOME:?HOME must be set}"
prefix=$HOME/.local/opt/kestrion-desktop
archive=""

while [ $# -gt 0 ]; do
  case "$1" in
    --prefix)
      [ $# -ge 2 ] || fail "--prefix needs a directory"
      prefix=$2
      shift 2
      ;;
    -h | --help)
      usage
      exit 0
      ;;
    -*)
      usage >&2
      fail "unknown argument: $1"
      ;;
    *)
      [ -z "$archive" ] || fail "one archive at a time"
      archive=$1
      shift
      ;;
  esac
done

[ -n "$archive" ] || { usage >&2; fail "no release archive given"; }
[ -r "$archive" ] || fail "cannot read $archive"
prefix=${prefix%/}
[ -n "$prefix" ] || fail "--prefix may not be /"
if [ -e "$prefix" ] && [ ! -f "$prefix/.app-installation" ]; then
  fail "$prefix exists and is not a Kestrion installation (no .app-installation): not replacing it"
fi

parent=$(dirname "$prefix")
data_dir=${XDG_DATA_HOME:-$HOME/.local/share}
config_dir=${XDG_CONFIG_HOME:-$HOME/.config}
# What this installation makes that was not there, for scripts/uninstall.sh: the directories
# (removed again only when empty) and the shared files that the desktop tools write.
state_dir=${XDG_STATE_HOME:-$HOME/.local/state}
record=$state_dir/kestrion-desktop.made-by-install
candidates=()
missing_chain() { # the directory and its missing parents
  local dir=$1
  while [ ! -e "$dir" ] && [ "$dir" != / ] && [ "$dir" != . ]; do
    candidates+=("dir $dir")
    dir=$(dirname "$dir")
  done
}
missing_chain "$parent"
missing_chain "$data_dir/applications"
for size in 32x32 128x128 256x256; do missing_chain "$data_dir/icons/hicolor/$size/apps"; done
missing_chain "$config_dir"
missing_chain "$state_dir"
for file in "$data_dir/applications/mimeinfo.cache" "$config_dir/mimeapps.list" \
  "$data_dir/applications/mimeapps.list"; do
  [ -e "$file" ] || candidates+=("file $file")
done

mkdir -p "$parent"
# Leftovers of install runs that were cut short.
rm -rf "$parent"/.kestrion-desktop.previous.* "$parent"/.kestrion-desktop.install.*
# Unpacked beside its final place, so that it takes that place in one step on one file system.
incoming=$(mktemp -d "$parent/.kestrion-desktop.install.XXXXXX")
trap 'rm -rf "$incoming"' EXIT
tar -xzf "$archive" -C "$incoming" --no-same-owner ||
  fail "$archive is not a readable release archive"
[ -f "$incoming/.app-installation" ] || fail "$archive holds no .app-installation: not a release archive"
[ -x "$incoming/bin/kestrion-desktop" ] || fail "$archive holds no executable bin/kestrion-desktop"
chmod 0755 "$incoming"
sync -f "$incoming"

if [ -e "$prefix" ]; then
  # One exchange of the two names (renameat2 RENAME_EXCHANGE), as the updater does: there
  # is never a moment without an installation. No fallback of two renames.
  python3 - "$incoming" "$prefix" <<'PY' || fail "$prefix is left as it was"
import ctypes, os, sys
libc = ctypes.CDLL(None, use_errno=True)
AT_FDCWD, RENAME_EXCHANGE = -100, 2
if libc.renameat2(AT_FDCWD, os.fsencode(sys.argv[1]), AT_FDCWD, os.fsencode(sys.argv[2]), RENAME_EXCHANGE) != 0:
    err = ctypes.get_errno()
    sys.exit(f"install: cannot exchange the new release with {sys.argv[2]}: {os.strerror(err)}")
PY
  # $incoming now holds the previous release.
else
  mv -T "$incoming" "$prefix"
fi
rm -rf "$incoming"
trap - EXIT
echo "installed $prefix"

"$here/install-desktop-entry.sh" --from "$prefix"

# What exists now of what was missing joins what earlier installs made.
mkdir -p "$state_dir"
{
  [ ! -f "$record" ] || cat "$record"
  for item in "${candidates[@]}"; do
    [ ! -e "${item#* }" ] || printf '%s\n' "$item"
  done
} | sort -u > "$record.new"
mv -f "$record.new" "$record"
