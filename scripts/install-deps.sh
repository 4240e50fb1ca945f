#!/usr/bin/env bash
# Installs the Debian packages Nimbrel builds, runs and tests with. Idempotent: does nothing
# when every package is already installed. Needs root (or sudo) only when something is missing.
set -euo pipefail

packages=(
  cmake g++ make ninja-build pkg-config git
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev libqt6svg6 libgl-dev qt6-translations-l10n libqt6sql6-sqlite libsqlite3-dev
  qcoro-qt6-dev qtkeychain-qt6-dev libcpp-httplib-dev
  xvfb xauth dbus dbus-x11 gnome-keyring libsecret-tools
  curl time ccache
  libcurl4-openssl-dev libssl-dev openssl qt6-l10n-tools
  clang libclang-rt-14-dev libfuzzer-14-dev
  desktop-file-utils appstream dpkg-dev file
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
