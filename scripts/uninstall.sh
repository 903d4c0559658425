#!/usr/bin/env bash
# Removes what scripts/install.sh installed for this user:
#
#   scripts/uninstall.sh [--prefix DIR]
#
# the installation ~/.local/opt/kestrion-desktop (only if it holds .app-installation), the
# desktop entry, the icons, and the kestrion:// handler choice when it names Kestrion; then
# what install.sh noted that it made: the directories, when they are empty, the desktop
# database cache, and a mimeapps.list that holds nothing but its group headers. Files and lines of other programs stay as they are.
set -euo pipefail

usage() {
  awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0"
}
fail() {
  echo "uninstall: $*" >&2
  exit 1
}

: "${HOME:?HOME must be set}"
prefix=$HOME/.local/opt/kestrion-desktop
while [ $# -gt 0 ]; do
  case "$1" in
    --prefix)
      [ $# -ge 2 ] || fail "--prefix needs a directory"
      prefix=${2%/}
      shift 2
      ;;
    -h | --help)
      usage
      exit 0
      ;;
    *)
      usage >&2
      fail "unknown argument: $1"
      ;;
  esac
done

data_dir=${XDG_DATA_HOME:-$HOME/.local/share}
config_dir=${XDG_CONFIG_HOME:-$HOME/.config}
entry_name=kestrion-desktop.desktop

record=${XDG_STATE_HOME:-$HOME/.local/state}/kestrion-desktop.made-by-install

if [ -e "$prefix" ]; then
  [ -f "$prefix/.app-installation" ] ||
    fail "$prefix is not a Kestrion installation (no .app-installation): left in place"
  rm -rf "$prefix"
  echo "removed $prefix"
fi

for file in "$data_dir/applications/$entry_name" \
  "$data_dir/icons/hicolor/32x32/apps/kestrion-desktop.png" \
  "$data_dir/icons/hicolor/128x128/apps/kestrion-desktop.png" \
  "$data_dir/icons/hicolor/256x256/apps/kestrion-desktop.png"; do
  if [ -e "$file" ]; then
    rm -f "$file"
    echo "removed $file"
  fi
done

# The link handler choice, where it names our entry; other entries on the line stay.
for list in "$config_dir/mimeapps.list" "$data_dir/applications/mimeapps.list"; do
  [ -f "$list" ] || continue
  python3 - "$list" "$entry_name" <<'PY'
import os, sys, tempfile
path, entry = sys.argv[1:]
with open(path, encoding="utf-8") as f:
    lines = f.read().splitlines(keepends=True)
kept, changed = [], False
for line in lines:
    key, sep, value = line.rstrip("\n").partition("=")
    if sep and key.strip() == "x-scheme-handler/kestrion":
        rest = [v for v in value.split(";") if v and v != entry]
        changed = True
        if not rest:
            continue
        line = key + "=" + ";".join(rest) + ";\n"
    kept.append(line)
if changed:
    fd, staged = tempfile.mkstemp(dir=os.path.dirname(path), prefix=".mimeapps.")
    with os.fdopen(fd, "w", encoding="utf-8") as f:
        f.writelines(kept)
    os.chmod(staged, os.stat(path).st_mode & 0o777)
    os.replace(staged, path)
    print(f"removed the kestrion:// handler from {path}")
PY
done

if command -v update-desktop-database >/dev/null 2>&1 && [ -d "$data_dir/applications" ]; then
  update-desktop-database -q "$data_dir/applications" || true
fi
if [ -f "$data_dir/icons/hicolor/index.theme" ] && command -v gtk-update-icon-cache >/dev/null 2>&1; then
  gtk-update-icon-cache -q -t "$data_dir/icons/hicolor" || true
fi

# What install.sh made, once nothing of ours is in it any more.
if [ -f "$record" ]; then
  mapfile -t made < "$record"
  rm -f "$record"
  for item in "${made[@]}"; do
    path=${item#* }
    [ "${item%% *}" = file ] && [ -f "$path" ] || continue
    case "$path" in
      */mimeinfo.cache)
        # A cache of the entries beside it: the desktop reads the entries without it.
        rm -f "$path" && echo "removed $path"
        ;;
      */mimeapps.list)
        if ! grep -qvE '^[[:space:]]*(\[.*\][[:space:]]*)?$' "$path"; then
          rm -f "$path" && echo "removed $path"
        fi
        ;;
    esac
  done
  # Deepest first; a directory that holds anything stays.
  printf '%s\n' "${made[@]}" | awk '/^dir / { sub(/^dir /, ""); print length($0) "\t" $0 }' | sort -rn |
    cut -f2- | while IFS= read -r path; do
    if [ -d "$path" ] && rmdir "$path" 2>/dev/null; then echo "removed $path"; fi
  done
fi
