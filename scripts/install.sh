#!/usr/bin/env bash
# Installs a release for this user:
#
#   scripts/install.sh kestrion-desktop-<version>-linux-x86_64.tar.gz [--prefix DIR]
#
# unpacks the archive into ~/.local/opt/kestrion-desktop (--prefix for another directory),
# the installation that the program's updater replaces with each later release, then
# installs the desktop entry and icons and makes Kestrion the handler of kestrion:// links
# (scripts/install-desktop-entry.sh). An existing directory is replaced only when it is an
# installation (it holds .app-installation). scripts/uninstall.sh removes all of it.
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
mkdir -p "$parent"
# Unpacked beside its final place, so the move into place is a rename on one file system.
incoming=$(mktemp -d "$parent/.kestrion-desktop.install.XXXXXX")
trap 'rm -rf "$incoming"' EXIT
tar -xzf "$archive" -C "$incoming" --no-same-owner ||
  fail "$archive is not a readable release archive"
[ -f "$incoming/.app-installation" ] || fail "$archive holds no .app-installation: not a release archive"
[ -x "$incoming/bin/kestrion-desktop" ] || fail "$archive holds no executable bin/kestrion-desktop"
chmod 0755 "$incoming"

if [ -e "$prefix" ]; then
  previous=$(mktemp -d "$parent/.kestrion-desktop.previous.XXXXXX")
  mv -T "$prefix" "$previous/tree"
  if ! mv -T "$incoming" "$prefix"; then
    mv -T "$previous/tree" "$prefix"
    fail "cannot move the new release into $prefix; the previous one is back in place"
  fi
  rm -rf "$previous"
else
  mv -T "$incoming" "$prefix"
fi
trap - EXIT
echo "installed $prefix"

"$here/install-desktop-entry.sh" --from "$prefix"
