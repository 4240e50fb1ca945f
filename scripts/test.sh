#!/usr/bin/env bash
# Builds everything and runs every test headless: widgets offscreen, a private D-Bus session
# with an unlocked gnome-keyring for the credential store, and a throw-away HOME and XDG folders
# so nothing touches the real user's settings. Extra arguments go to ctest (e.g. -R tst_api).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/build.sh"
build=${NIMBREL_BUILD_DIR:-$here/build}

scratch=$(mktemp -d /tmp/nimbrel-test.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/home" "$scratch/config" "$scratch/data" "$scratch/cache" "$scratch/runtime"
chmod 700 "$scratch/runtime"

export HOME="$scratch/home"
export XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data"
export XDG_CACHE_HOME="$scratch/cache" XDG_RUNTIME_DIR="$scratch/runtime"
export QT_QPA_PLATFORM=offscreen
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS NIMBREL_TOKEN NIMBREL_CONFIG
jobs=${NIMBREL_TEST_JOBS:-$(nproc)}

dbus-run-session -- sh -c '
  printf nimbrel-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1
  exec ctest --test-dir "$0" --output-on-failure -j "$1" "$@"
' "$build" "$jobs" "$@"
