#!/usr/bin/env bash
# Installs the desktop entry and the icons, so that desktops list Kestrion and hand
# kestrion:// links to it.
#
#   scripts/install-desktop-entry.sh                 # this user: $XDG_DATA_HOME (~/.local/share)
#   scripts/install-desktop-entry.sh --prefix /usr   # system-wide, as root ($PREFIX works too)
#   scripts/install-desktop-entry.sh --from TREE     # the entry and icons of an installation tree,
#                                                    # with Exec naming TREE/bin/kestrion-desktop
#
# The user install also makes Kestrion the user's handler of x-scheme-handler/kestrion.
# A prefix install leaves users' choices alone (the MimeType line and the desktop
# database make it the handler wherever none was chosen); --set-default sets it anyway
# for the user running the script.
set -euo pipefail

usage() {
  awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0"
}

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(dirname "$here")
prefix=${PREFIX:-}
set_default=""
from=""

while [ $# -gt 0 ]; do
  case "$1" in
    --prefix)
      [ $# -ge 2 ] || { echo "install-desktop-entry: --prefix needs a directory" >&2; exit 2; }
      prefix=$2
      shift 2
      ;;
    --prefix=*)
      prefix=${1#*=}
      shift
      ;;
    --from)
      [ $# -ge 2 ] || { echo "install-desktop-entry: --from needs an installation directory" >&2; exit 2; }
      from=$2
      shift 2
      ;;
    --set-default)
      set_default=yes
      shift
      ;;
    -h | --help)
      usage
      exit 0
      ;;
    *)
      echo "install-desktop-entry: unknown argument: $1" >&2
      usage >&2
      exit 2
      ;;
  esac
done

if [ -n "$prefix" ]; then
  data_dir=$prefix/share
else
  : "${HOME:?HOME must be set for a user install}"
  data_dir=${XDG_DATA_HOME:-$HOME/.local/share}
  set_default=yes
fi

entry_name=kestrion-desktop.desktop
entry=$root/packaging/$entry_name
apps_dir=$data_dir/applications
icons_dir=$data_dir/icons/hicolor
if [ -n "$from" ]; then
  from=$(cd "$from" && pwd)
  entry=$from/share/applications/$entry_name
  case "$from" in
    *[\"\\\$\`%]* | *$'\n'*)
      echo "install-desktop-entry: the installation path may not hold \" \\ \$ \` % or a line break: $from" >&2
      exit 1
      ;;
  esac
fi

[ -f "$entry" ] || { echo "install-desktop-entry: $entry is missing" >&2; exit 1; }

install -d -m 0755 "$apps_dir"
if [ -n "$from" ]; then
  # The desktop runs the installed program by its path, quoted only where the path holds a
  # character that desktop entries reserve (simple launchers such as xdg-open's own do not
  # read quotes).
  program=$from/bin/kestrion-desktop
  case "$program" in
    *[[:space:]\'\<\>~\|\&\;\*\?\#\(\)]*) program="\"$program\"" ;;
  esac
  staged=$(mktemp "$apps_dir/.$entry_name.XXXXXX")
  program=$program awk '
    /^Exec=/ { print "Exec=" ENVIRON["program"] " %u"; next }
    { print }' "$entry" > "$staged"
  chmod 0644 "$staged"
  mv -f "$staged" "$apps_dir/$entry_name"
else
  install -m 0644 "$entry" "$apps_dir/$entry_name"
fi
echo "installed $apps_dir/$entry_name"

# source file : hicolor size directory
for pair in "32x32.png:32x32" "128x128.png:128x128" "128x128@2x.png:256x256"; do
  source=$root/icons/${pair%%:*}
  size=${pair##*:}
  [ -z "$from" ] || source=$from/share/icons/hicolor/$size/apps/kestrion-desktop.png
  if [ -f "$source" ]; then
    install -d -m 0755 "$icons_dir/$size/apps"
    install -m 0644 "$source" "$icons_dir/$size/apps/kestrion-desktop.png"
    echo "installed $icons_dir/$size/apps/kestrion-desktop.png"
  else
    echo "install-desktop-entry: warning: $source is missing, icon $size not installed" >&2
  fi
done

# The theme cache only exists where a theme index does; elsewhere lookups read the files.
if [ -f "$icons_dir/index.theme" ] && command -v gtk-update-icon-cache >/dev/null 2>&1; then
  gtk-update-icon-cache -q -t "$icons_dir" ||
    echo "install-desktop-entry: warning: gtk-update-icon-cache failed" >&2
fi

if command -v update-desktop-database >/dev/null 2>&1; then
  update-desktop-database -q "$apps_dir"
else
  echo "install-desktop-entry: warning: update-desktop-database not found (desktop-file-utils)" >&2
fi

if [ -n "$set_default" ]; then
  if command -v xdg-mime >/dev/null 2>&1; then
    # xdg-mime finds the entry through the data directories; name ours first.
    XDG_DATA_DIRS="$data_dir:${XDG_DATA_DIRS:-/usr/local/share:/usr/share}" \
      xdg-mime default "$entry_name" x-scheme-handler/kestrion
    echo "kestrion:// links now open with $entry_name"
  else
    echo "install-desktop-entry: warning: xdg-mime not found (xdg-utils); links are not assigned" >&2
  fi
fi
