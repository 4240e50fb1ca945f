#!/usr/bin/env bash
# Builds the API benchmarks and runs them against a standalone stand-in server (on a free
# port), pairing each client run with a curl run on the same server (alternating which goes
# first), and prints the median of the pairs' ratios:
#   a) listDirectory of a folder of 100,000 children with realistic names (200 pages of 500)
#      vs curl fetching the same 200 pages over one kept-alive connection; the client's memory
#      per listed entry;
#   b) download and upload of a 1 GiB file through the client vs curl; the client's resident
#      memory growth over its baseline. These are user transfers, which compute no checksum.
#   c) (part "transfer-md5", not run by default) the same with the MD5 of the bytes moved, as
#      the sync engine's transfers compute it, vs curl followed by md5sum of the file (the
#      plain way to get the same file and checksum).
# It ends with one line per goal, "name measured goal ok|MISS", and exits with 1 when a goal
# is missed.
# Environment: BENCH_PAIRS (default 5, at least 5 for the verdict), BENCH_SIZE_MIB (default
# 1024), BENCH_CHILDREN (default 100000), BENCH_PARTS (default "listing transfer"; also
# "transfer-md5"), BENCH_DIR
# (default /dev/shm when it has room, so that disk write-back does not swamp the comparison).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/build.sh" >/dev/null
build=${NIMBREL_BUILD_DIR:-$here/build}
size_mib=${BENCH_SIZE_MIB:-1024}
children=${BENCH_CHILDREN:-100000}
pairs=${BENCH_PAIRS:-5}
parts=${BENCH_PARTS:-listing transfer}
token=bench-$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')

bench_dir=${BENCH_DIR:-}
if [ -z "$bench_dir" ]; then
  bench_dir=/tmp
  free_kib=$(df -Pk /dev/shm 2>/dev/null | awk 'NR == 2 { print $4 }')
  if [ -n "$free_kib" ] && [ "$free_kib" -gt $(( (size_mib * 5 + 512) * 1024 )) ]; then
    bench_dir=/dev/shm
  fi
fi
scratch=$(mktemp -d "$bench_dir/nimbrel-bench.XXXXXX")
server_pid=
cleanup() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  rm -rf "$scratch"
}
trap cleanup EXIT

# One stand-in per part, so the listing's big folder does not slow the transfers' requests. It
# takes a free port and prints its API address.
api=
start_server() {
  "$build/tools/devserver/nimbrel-devserver" --root "$1" --port 0 --token "$token" \
    > "$scratch/server.log" 2>&1 &
  server_pid=$!
  for _ in $(seq 100); do
    api=$(grep -m1 -o 'http://[^ ]*' "$scratch/server.log" 2>/dev/null || true)
    [ -n "$api" ] && return
    sleep 0.1
  done
  echo "the stand-in server did not start" >&2
  exit 1
}
stop_server() {
  kill "$server_pid"
  wait "$server_pid" 2>/dev/null || true
  server_pid=
}
auth="Authorization: OAuth $token"

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
maximum() { printf '%s\n' "$@" | sort -g | tail -1; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
field() { sed -n "s/.*$1=\\([0-9.]*\\).*/\\1/p" <<<"$2"; }

goals=()
goal() { # name measured limit: at most limit
  goals+=("$1 $2 $3 $(awk -v m="$2" -v g="$3" 'BEGIN { print (m <= g) ? "ok" : "MISS" }')")
}

# --- a) listing ---
list_part() {
  local list_root="$scratch/list-root" config="$scratch/curl-pages.conf" pages i t0 t1 out
  echo "preparing $children children with realistic names in $scratch ..."
  "$build/bench/nimbrel-bench-listing" --make-folder "$list_root/big" "$children"
  start_server "$list_root"
  pages=$(( (children + 499) / 500 ))
  : > "$config"
  for ((i = 0; i < pages; i++)); do
    printf 'url = "%s/resources?path=disk%%3A%%2Fbig&limit=500&offset=%d"\noutput = "/dev/null"\n' \
      "$api" $((i * 500)) >> "$config"
  done
  curl_pages() { curl -sS --fail --compressed -H "$auth" -H "Accept: application/json" -K "$config"; }
  curl_pages # the stand-in computes checksums and caches the folder before the clock runs
  local client_times=() curl_times=() ratios=() per_entry=() client_t curl_t
  for ((i = 0; i < pairs; i++)); do
    run_client() {
      out=$("$build/bench/nimbrel-bench-listing" --api "$api" --token "$token" /big 1)
      [ "$(field children "$out")" = "$children" ] ||
        { echo "the client listed $(field children "$out") children, expected $children" >&2; exit 1; }
      client_t=$(field listing_seconds "$out")
      per_entry+=("$(field bytes_per_entry "$out")")
    }
    run_curl() { t0=$(now); curl_pages; t1=$(now); curl_t=$(elapsed "$t0" "$t1"); }
    if ((i % 2 == 0)); then run_client; run_curl; else run_curl; run_client; fi
    client_times+=("$client_t"); curl_times+=("$curl_t"); ratios+=("$(ratio "$client_t" "$curl_t")")
    echo "  pair $((i + 1)): client ${client_t}s, curl ${curl_t}s, ratio ${ratios[-1]}"
  done
  stop_server
  echo "listing of $children children ($pages pages), median of $pairs pairs:"
  echo "  client $(median "${client_times[@]}")s, curl $(median "${curl_times[@]}")s"
  goal listing_time_ratio "$(median "${ratios[@]}")" 1.2
  goal listing_bytes_per_entry "$(median "${per_entry[@]}")" 600
}

# --- b) transfers: address request and transfer, for both; c) the same with their MD5 ---
transfer_part() {
  local with_md5=$1 transfer_root="$scratch/transfer-root" i t0 t1 url out sum prefix=""
  local client_flags=()
  if [ "$with_md5" = 1 ]; then client_flags=(--md5); prefix=md5_; fi
  mkdir -p "$transfer_root"
  if [ ! -f "$transfer_root/big.bin" ]; then
    echo "preparing a ${size_mib} MiB file in $scratch ..."
    head -c $((size_mib * 1024 * 1024)) /dev/urandom > "$transfer_root/big.bin"
  fi
  start_server "$transfer_root"
  href() { curl -sS --fail -H "$auth" "$1" | sed -n 's/.*"href" *: *"\([^"]*\)".*/\1/p' | sed 's#\\/#/#g'; }
  cat "$transfer_root/big.bin" > /dev/null # the same warm page cache for everyone
  local expected=""
  [ "$with_md5" = 1 ] && expected=$(md5sum < "$transfer_root/big.bin" | cut -d' ' -f1)
  local down_ratios=() up_ratios=() growth=() cd cu kd ku
  if [ "$with_md5" = 1 ]; then echo "with the md5 of the bytes moved (curl: followed by md5sum):"; fi
  for ((i = 0; i < pairs; i++)); do
    run_client() {
      out=$("$build/bench/nimbrel-bench-transfer" --api "$api" --token "$token" "${client_flags[@]}" \
        /big.bin "$scratch/client.bin" /client-upload.bin)
      cd=$(field download_seconds "$out"); cu=$(field upload_seconds "$out")
      growth+=("$(awk -v b="$(field baseline_rss_mib "$out")" -v p="$(field peak_rss_mib "$out")" \
        'BEGIN { printf "%.1f", p - b }')")
      cmp -s "$transfer_root/big.bin" "$scratch/client.bin" || { echo "client download differs" >&2; exit 1; }
      if [ "$with_md5" = 1 ] && [[ $out != *"download_md5=$expected upload_md5=$expected"* ]]; then
        echo "the client's md5 differs: $out" >&2; exit 1
      fi
      rm -f "$scratch/client.bin"
    }
    run_curl() {
      t0=$(now)
      url=$(href "$api/resources/download?path=disk%3A%2Fbig.bin")
      curl -sS --fail -H "$auth" -o "$scratch/curl.bin" "$url"
      if [ "$with_md5" = 1 ]; then
        sum=$(md5sum < "$scratch/curl.bin" | cut -d' ' -f1)
        [ "$sum" = "$expected" ] || { echo "curl download differs" >&2; exit 1; }
      fi
      t1=$(now); kd=$(elapsed "$t0" "$t1")
      t0=$(now)
      url=$(href "$api/resources/upload?path=disk%3A%2Fcurl-upload.bin&overwrite=true")
      curl -sS --fail -H "Expect:" -H "Content-Type: application/octet-stream" -T "$scratch/curl.bin" \
        -o /dev/null "$url"
      [ "$with_md5" = 1 ] && md5sum < "$scratch/curl.bin" > /dev/null
      t1=$(now); ku=$(elapsed "$t0" "$t1")
      rm -f "$scratch/curl.bin"
    }
    if ((i % 2 == 0)); then run_client; run_curl; else run_curl; run_client; fi
    down_ratios+=("$(ratio "$cd" "$kd")"); up_ratios+=("$(ratio "$cu" "$ku")")
    echo "  pair $((i + 1)): download client ${cd}s curl ${kd}s, upload client ${cu}s curl ${ku}s"
  done
  stop_server
  goal "${prefix}download_time_ratio" "$(median "${down_ratios[@]}")" 1.25
  goal "${prefix}upload_time_ratio" "$(median "${up_ratios[@]}")" 1.25
  goal "${prefix}transfer_rss_growth_mib" "$(maximum "${growth[@]}")" 64
}

for part in $parts; do
  case $part in
    listing) list_part ;;
    transfer) transfer_part 0 ;;
    transfer-md5) transfer_part 1 ;;
    *) echo "unknown part $part" >&2; exit 2 ;;
  esac
done

echo
status=0
((pairs >= 5)) || { echo "fewer than 5 pairs: no verdict" >&2; status=2; }
for line in "${goals[@]}"; do
  echo "$line"
  [[ $line == *" ok" ]] || status=1
done
exit $status
