#!/usr/bin/env bash
# Installs every Debian 12 package the build, the shell and the tests need.
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config git ca-certificates ccache
  libwebkit2gtk-4.1-dev libgtk-3-dev
  libcurl4-openssl-dev libsodium-dev libbrotli-dev nlohmann-json3-dev
  libspdlog-dev libfmt-dev libasio-dev libarchive-dev libidn2-dev libpng-dev
  libayatana-appindicator3-dev dbus-daemon
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev clang-format
  xvfb xauth openbox xdotool imagemagick x11-utils
  minisign openssl python3
  desktop-file-utils xdg-utils procps
  fonts-dejavu-core
)

SUDO=()
if [ "$(id -u)" -ne 0 ]; then
  SUDO=(sudo)
fi

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi
echo "install-deps: installing ${missing[*]}"
if [ "${KESTRION_SKIP_APT_UPDATE:-}" = "" ]; then
  "${SUDO[@]}" apt-get update -qq
fi
"${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
