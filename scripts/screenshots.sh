#!/usr/bin/env bash
# Renders the main window in each section, the sign-in sheet, the alerts and the context menu to
# PNG files under Xvfb, in the light and the dark scheme. Output: ${1:-build/screenshots}.
# The tray panel's and the sheets' own pictures come from scripts/screenshots-panels.sh, when
# it exists, into the same folder.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/build.sh" >/dev/null
build=${NIMBREL_BUILD_DIR:-$here/build}
out=$(realpath -m "${1:-$build/screenshots}")
mkdir -p "$out"

scratch=$(mktemp -d /tmp/nimbrel-shots.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/home" "$scratch/config" "$scratch/data" "$scratch/cache" "$scratch/runtime"
chmod 700 "$scratch/runtime"
export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data"
export XDG_CACHE_HOME="$scratch/cache" XDG_RUNTIME_DIR="$scratch/runtime"
export QT_QPA_PLATFORM=xcb NIMBREL_SCREENSHOT_DIR="$out"
unset NIMBREL_TOKEN NIMBREL_CONFIG WAYLAND_DISPLAY

for appearance in light dark; do
  NIMBREL_SCREENSHOT_APPEARANCE=$appearance xvfb-run -a -s "-screen 0 1280x900x24" \
    dbus-run-session -- "$build/tests/tst_screenshots" -silent
done
if [ -x "$here/scripts/screenshots-panels.sh" ]; then
  "$here/scripts/screenshots-panels.sh" "$out"
fi
echo "Screenshots in $out:"
ls "$out"
