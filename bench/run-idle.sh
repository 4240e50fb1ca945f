#!/usr/bin/env bash
# Builds and runs the idle-CPU benchmark: the store and its sync engine with a synced folder of
# 10,000 files in 1,000 folders against a standalone stand-in server process, left alone for a
# few minutes on the engine's own schedule. It prints the client's CPU per minute next to one resident libcurl process
# fetching the same requests on the same rhythm (the stand-in's own CPU is not counted), then
# how soon a local change reached the cloud and a cloud change arrived, and ends with one line
# per goal, "name measured goal ok|MISS"; it exits with 1 when a goal is missed.
# Environment: BENCH_MINUTES (default 3; 10 for the figure the goal is stated over),
# BENCH_FOLDERS (default 1000), BENCH_FILES_PER_FOLDER (default 10), BENCH_TICK_MS (default:
# the engine's 25 s).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/build.sh" >/dev/null
build=${NIMBREL_BUILD_DIR:-$here/build}
args=(--minutes "${BENCH_MINUTES:-3}" --folders "${BENCH_FOLDERS:-1000}"
      --files-per-folder "${BENCH_FILES_PER_FOLDER:-10}"
      --server "$build/tools/devserver/nimbrel-devserver")
[ -n "${BENCH_TICK_MS:-}" ] && args+=(--tick-ms "$BENCH_TICK_MS")
exec "$build/bench/idle/nimbrel-bench-idle" "${args[@]}"
