#!/usr/bin/env bash
# Makes a release from a built tree: the installation archive that the updater installs,
# its minisign signature, and the update manifest that announces it.
#
#   scripts/package.sh --url-base URL [--build DIR] [--key FILE] [--out DIR] [--notes TEXT]
#
#   --url-base   where the archive will be published (https://…); the manifest points there
#   --build      a configured and built tree (default build/release)
#   --key        the minisign secret key (default $KESTRION_MINISIGN_KEY); it never belongs in
#                the repository; minisign asks for its password if it has one
#   --out        output directory (default <build>/release)
#   --notes      release notes (default "Kestrion <version>")
#   --component  install component (default application; demo builds also have demo-next-version)
#
# Writes <out>/kestrion-desktop-<version>-linux-<arch>.tar.gz, the same name with .minisig,
# and <out>/updater.json; publish the archive at --url-base and updater.json at the
# update endpoint.
set -euo pipefail

usage() {
  awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0"
}
fail() {
  echo "package: $*" >&2
  exit 1
}

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$root/build/release
key=${KESTRION_MINISIGN_KEY:-}
out=""
notes=""
url_base=""
component=application

while [ $# -gt 0 ]; do
  case "$1" in
    --build | --key | --out | --notes | --url-base | --component)
      [ $# -ge 2 ] || fail "$1 needs a value"
      case "$1" in
        --build) build=$2 ;;
        --key) key=$2 ;;
        --out) out=$2 ;;
        --notes) notes=$2 ;;
        --url-base) url_base=${2%/} ;;
        --component) component=$2 ;;
      esac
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

[ -n "$url_base" ] || fail "--url-base is required (where the archive will be published)"
case "$url_base" in
  https://*) ;;
  *) fail "--url-base must be an https address: $url_base" ;;
esac
[ -n "$key" ] || fail "no signing key: give --key FILE or set KESTRION_MINISIGN_KEY"
[ -r "$key" ] || fail "cannot read the signing key $key"
[ -f "$build/CMakeCache.txt" ] || fail "$build is not a configured build tree"
version_file=$build/packaging/$component.version
[ -f "$version_file" ] || fail "$build has no install component $component"
version=$(tr -d '[:space:]' < "$version_file")
command -v minisign >/dev/null || fail "minisign is not installed"

arch=$(uname -m)
platform=linux-$arch
out=${out:-$build/release}
notes=${notes:-Kestrion $version}
name=kestrion-desktop-$version-$platform.tar.gz

mkdir -p "$out"
stage=$(mktemp -d "$out/.stage.XXXXXX")
trap 'rm -rf "$stage"' EXIT

cmake --install "$build" --prefix "$stage/tree" --component "$component" >/dev/null
[ -f "$stage/tree/.app-installation" ] && [ -x "$stage/tree/bin/kestrion-desktop" ] ||
  fail "the installation tree lacks .app-installation or bin/kestrion-desktop"
# The archive can be unpacked anywhere: its entry names the program, and scripts/install.sh
# writes the entry that the desktop reads with the real path.
sed -i 's|^Exec=.*|Exec=kestrion-desktop %u|' "$stage/tree/share/applications/kestrion-desktop.desktop"

# Members relative to the installation directory, in a stable order and owner.
(cd "$stage/tree" && find . -mindepth 1 -maxdepth 1 -printf '%P\n' | LC_ALL=C sort |
  tar --sort=name --owner=0 --group=0 --numeric-owner -cf - -T - | gzip -n > "$stage/$name")

minisign -S -s "$key" -m "$stage/$name" -x "$stage/$name.minisig" \
  -t "kestrion-desktop $version $platform" >/dev/null

pub_date=$(date -u +%Y-%m-%dT%H:%M:%SZ)
python3 - "$version" "$notes" "$pub_date" "$platform" "$url_base/$name" "$stage/$name.minisig" \
  > "$stage/updater.json" <<'PY'
import base64, json, sys
version, notes, pub_date, platform, url, signature = sys.argv[1:]
with open(signature, "rb") as f:
    encoded = base64.b64encode(f.read()).decode("ascii")
manifest = {"version": version, "notes": notes, "pub_date": pub_date,
            "platforms": {platform: {"url": url, "signature": encoded}}}
print(json.dumps(manifest, ensure_ascii=False, indent=2))
PY

mv -f "$stage/$name" "$stage/$name.minisig" "$stage/updater.json" "$out/"
echo "$out/$name"
echo "$out/$name.minisig"
echo "$out/updater.json"
