#!/usr/bin/env bash
# Builds the Debian package of Nimbrel with CPack into ${NIMBREL_PACKAGE_DIR:-build-package}:
# a release build without tests or benchmarks, installed under /usr, library dependencies
# computed by dpkg-shlibdeps. Extra arguments go to CMake (for example the service addresses:
# -DNIMBREL_BASE_URL=https://…/v1/disk). Install the result with: apt install ./nimbrel_*.deb
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/install-deps.sh"
build=${NIMBREL_PACKAGE_DIR:-$here/build-package}
jobs=${NIMBREL_JOBS:-$(nproc)}
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DNIMBREL_BUILD_TESTS=OFF -DNIMBREL_BUILD_BENCH=OFF "$@"
cmake --build "$build" -j "$jobs"
(cd "$build" && cpack -G DEB --config CPackConfig.cmake)
ls "$build"/nimbrel_*.deb
