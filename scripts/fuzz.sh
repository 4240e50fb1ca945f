#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer (-fsanitize=fuzzer,address,undefined) into
# their own folder (build-fuzz, or NIMBREL_FUZZ_BUILD_DIR) and runs them, each for SECONDS,
# starting from its checked-in seed corpus.
#
#   scripts/fuzz.sh [TARGET|all] [SECONDS]     (defaults: all, 60 seconds each, one after another)
#
# TARGET is a name under tests/fuzz (records, resourcereader, token, syncpolicy,
# servermessage, devserverrequest); tests/fuzz/TARGET.dict, when there, is its dictionary.
# Inputs the fuzzer finds interesting go to build-fuzz/corpus/TARGET (the checked-in seeds are
# only read). A crash, a sanitizer report, a time-out or running out of memory writes the input
# to build-fuzz/crashes/TARGET/ and ends with 1: copy it into tests/fuzz/corpus/TARGET/, fix the
# fault, and the plain suite replays it from then on.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
target=${1:-all}
seconds=${2:-60}
build=${NIMBREL_FUZZ_BUILD_DIR:-$here/build-fuzz}
jobs=${NIMBREL_JOBS:-$(nproc)}

"$here/scripts/install-deps.sh"
if [ "$target" = all ]; then
  targets=()
  for source in "$here"/tests/fuzz/fuzz_*.cpp; do
    name=$(basename "$source" .cpp)
    targets+=("${name#fuzz_}")
  done
else
  [ -f "$here/tests/fuzz/fuzz_$target.cpp" ] || { echo "fuzz.sh: no fuzz target '$target'" >&2; exit 2; }
  targets=("$target")
fi
case $seconds in ''|*[!0-9]*) echo "fuzz.sh: SECONDS must be a whole number" >&2; exit 2 ;; esac

if [ ! -f "$build/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g" -DNIMBREL_FUZZ=ON -DNIMBREL_BUILD_TESTS=OFF \
    -DNIMBREL_BUILD_BENCH=OFF
fi
cmake --build "$build" -j "$jobs" --target "${targets[@]/#/fuzz_}"

export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:${UBSAN_OPTIONS:-}"
export QT_QPA_PLATFORM=offscreen
status=0
for name in "${targets[@]}"; do
  mkdir -p "$build/corpus/$name" "$build/crashes/$name"
  echo "== fuzz_$name for ${seconds}s"
  dict=()
  [ -f "$here/tests/fuzz/$name.dict" ] && dict=(-dict="$here/tests/fuzz/$name.dict")
  if ! "$build/tests/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$build/crashes/$name/" "${dict[@]}" \
      "$build/corpus/$name" "$here/tests/fuzz/corpus/$name"; then
    echo "fuzz.sh: fuzz_$name found a fault; the input is in $build/crashes/$name/" >&2
    status=1
  fi
done
exit $status
