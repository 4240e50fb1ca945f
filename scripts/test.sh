#!/usr/bin/env bash
# Builds everything and runs every test headless: widgets offscreen, a private D-Bus session
# with an unlocked gnome-keyring for the credential store, and a throw-away HOME and XDG folders
# so nothing touches the real user's settings. Extra arguments go to ctest (e.g. -R tst_api).
#
#   scripts/test.sh [--sanitize] [CTEST ARGUMENTS...]
#
# --sanitize builds into its own folder (build-sanitize, or NIMBREL_SANITIZE_BUILD_DIR) with
# AddressSanitizer and UndefinedBehaviorSanitizer and runs the suite there; the first error
# a sanitizer finds ends that test program with a stack trace, and so fails the test.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

configure=()
if [ "${1:-}" = "--sanitize" ]; then
  shift
  export NIMBREL_BUILD_DIR=${NIMBREL_SANITIZE_BUILD_DIR:-$here/build-sanitize}
  # -O1 keeps the instrumented build quick to compile and the stack traces exact.
  configure=(-DNIMBREL_SANITIZE=ON -DNIMBREL_BUILD_BENCH=OFF "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g")
  supp="$here/tests/sanitize"
  export ASAN_OPTIONS="halt_on_error=1:abort_on_error=0:detect_leaks=1:print_summary=1:detect_stack_use_after_return=0:${ASAN_OPTIONS:-}"
  export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:print_summary=1:${UBSAN_OPTIONS:-}"
  export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0:${LSAN_OPTIONS:-}"
fi
"$here/scripts/build.sh" "${configure[@]}"
build=${NIMBREL_BUILD_DIR:-$here/build}
if [ ${#configure[@]} -gt 0 ] && ! grep -q '^NIMBREL_SANITIZE:BOOL=ON' "$build/CMakeCache.txt"; then
  echo "test.sh: $build was configured without NIMBREL_SANITIZE; remove it or pick another NIMBREL_SANITIZE_BUILD_DIR" >&2
  exit 2
fi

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

# Inside the shell, $0 is the build folder and $1 the job count; the rest goes to ctest.
dbus-run-session -- sh -c '
  printf nimbrel-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1
  build=$0 jobs=$1
  shift
  exec ctest --test-dir "$build" --output-on-failure -j "$jobs" "$@"
' "$build" "$jobs" "$@"
