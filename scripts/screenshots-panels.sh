#!/usr/bin/env bash
# Renders the tray panel (also paused, offline and with files come back from the cloud), the task list, the share sheet (also of a
# link set up here), every preferences tab, the mode-change preview, the first sign-in's sync
# step, the file table's sync states, the main window offline and with an unfocused selection,
# the tray icons, a grouped notification's text and the transfer history (light and dark) to PNG under Xvfb, against
# the in-process stand-in server.
#   scripts/screenshots-panels.sh [OUT_DIR]      (default: build/screenshots)
# scripts/screenshots.sh calls it too. Needs xvfb-run and dbus-run-session.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${NIMBREL_BUILD_DIR:-$here/build}
out=${1:-$build/screenshots}
"$here/scripts/build.sh" >/dev/null
mkdir -p "$out"
out=$(cd "$out" && pwd)

scratch=$(mktemp -d /tmp/nimbrel-shots.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/home" "$scratch/config" "$scratch/data" "$scratch/cache" "$scratch/runtime"
chmod 700 "$scratch/runtime"
export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data"
export XDG_CACHE_HOME="$scratch/cache" XDG_RUNTIME_DIR="$scratch/runtime"
unset DBUS_SESSION_BUS_ADDRESS NIMBREL_TOKEN NIMBREL_CONFIG
export QT_QPA_PLATFORM=xcb NIMBREL_SCREENSHOT_DIR="$out"

xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- "$build/tests/tst_panelscreens" >/dev/null
xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- "$build/tests/tst_previewscreens" >/dev/null
xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- "$build/tests/tst_setupscreens" >/dev/null
xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- "$build/tests/tst_statusscreens" >/dev/null
xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- "$build/tests/tst_historyscreens" >/dev/null
ls "$out"/panel-*.png "$out"/tasks-*.png "$out"/share-sheet-*.png "$out"/preferences-*.png "$out"/mode-preview-*.png \
  "$out"/sync-setup-*.png "$out"/sync-states-*.png "$out"/window-*.png "$out"/tray-icons-*.png \
  "$out"/notification-*.png "$out"/history-*.png
