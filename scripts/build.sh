#!/usr/bin/env bash
# Configures and builds Nimbrel into ${NIMBREL_BUILD_DIR:-build}.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/install-deps.sh"
build=${NIMBREL_BUILD_DIR:-$here/build}
# NIMBREL_BUILD_TYPE=Release leaves the debug information out (a much smaller build folder).
jobs=${NIMBREL_JOBS:-$(nproc)}
if [ ! -f "$build/CMakeCache.txt" ]; then
  # ccache, where installed, keeps rebuilds of several checkouts of the tree cheap.
  launcher=()
  command -v ccache >/dev/null 2>&1 && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${NIMBREL_BUILD_TYPE:-RelWithDebInfo}" "${launcher[@]}" "$@"
fi
cmake --build "$build" -j "$jobs"
