#!/usr/bin/env bash
# Builds the API benchmarks and runs them against a standalone stand-in server, next to curl on
# the same server in the same run, and prints the figures:
#   a) listDirectory of a folder of 100,000 children (200 pages of 500) vs curl fetching the
#      same 200 pages over one kept-alive connection; the client's peak resident memory;
#   b) download and upload of a 1 GiB file through the client vs curl; the client's resident
#      memory growth over its baseline.
# Environment: BENCH_PORT (default 53291), BENCH_SIZE_MIB (default 1024), BENCH_CHILDREN
# (default 100000), BENCH_ROUNDS (default 3, best of), BENCH_DIR (default /dev/shm when it has
# room, so that disk write-back does not swamp the comparison; else /tmp).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/build.sh" >/dev/null
build=${NIMBREL_BUILD_DIR:-$here/build}
port=${BENCH_PORT:-53291}
size_mib=${BENCH_SIZE_MIB:-1024}
children=${BENCH_CHILDREN:-100000}
rounds=${BENCH_ROUNDS:-3}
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

list_root="$scratch/list-root"
transfer_root="$scratch/transfer-root"
mkdir -p "$list_root/big" "$transfer_root"
echo "preparing $children children and a ${size_mib} MiB file in $scratch ..."
(cd "$list_root/big" && seq -f 'f%06g.txt' 0 $((children - 1)) | xargs touch)
head -c $((size_mib * 1024 * 1024)) /dev/urandom > "$transfer_root/big.bin"

# One stand-in per part, so the listing's big folder does not slow the transfers' requests.
start_server() {
  "$build/tools/devserver/nimbrel-devserver" --root "$1" --port "$port" --token "$token" \
    > "$scratch/server.log" 2>&1 &
  server_pid=$!
  for _ in $(seq 100); do
    grep -q "http://" "$scratch/server.log" 2>/dev/null && return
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
api="http://127.0.0.1:$port/v1/disk"
auth="Authorization: OAuth $token"

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }
best() { printf '%s\n' "$@" | sort -g | head -1; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# --- a) listing ---
start_server "$list_root"
pages=$(( (children + 499) / 500 ))
config="$scratch/curl-pages.conf"
: > "$config"
for ((i = 0; i < pages; i++)); do
  printf 'url = "%s/resources?path=disk%%3A%%2Fbig&limit=500&offset=%d"\noutput = "/dev/null"\n' \
    "$api" $((i * 500)) >> "$config"
done
curl_times=()
for ((r = 0; r < rounds; r++)); do
  t0=$(now)
  curl -sS --fail --compressed -H "$auth" -H "Accept: application/json" -K "$config"
  t1=$(now)
  curl_times+=("$(elapsed "$t0" "$t1")")
done
curl_list=$(best "${curl_times[@]}")
client_out=$("$build/bench/nimbrel-bench-listing" --api "$api" --token "$token" /big "$rounds")
client_list=$(sed -n 's/.*listing_seconds=\([0-9.]*\).*/\1/p' <<<"$client_out")
list_rss=$(sed -n 's/.*peak_rss_mib=\([0-9.]*\).*/\1/p' <<<"$client_out")
listed=$(sed -n 's/.*children=\([0-9]*\).*/\1/p' <<<"$client_out")
[ "$listed" = "$children" ] || { echo "the client listed $listed children, expected $children" >&2; exit 1; }

stop_server

# --- b) transfers: address request and transfer, for both ---
start_server "$transfer_root"
href() { curl -sS --fail -H "$auth" "$1" | sed -n 's/.*"href" *: *"\([^"]*\)".*/\1/p' | sed 's#\\/#/#g'; }
cat "$transfer_root/big.bin" > /dev/null # the same warm page cache for everyone
client_down=(); client_up=(); base_rss=(); peak_rss=(); curl_down=(); curl_up=()
for ((r = 0; r < rounds; r++)); do
  out=$("$build/bench/nimbrel-bench-transfer" --api "$api" --token "$token" /big.bin \
    "$scratch/client.bin" /client-upload.bin)
  client_down+=("$(sed -n 's/.*download_seconds=\([0-9.]*\).*/\1/p' <<<"$out")")
  client_up+=("$(sed -n 's/.*upload_seconds=\([0-9.]*\).*/\1/p' <<<"$out")")
  base_rss+=("$(sed -n 's/.*baseline_rss_mib=\([0-9.]*\).*/\1/p' <<<"$out")")
  peak_rss+=("$(sed -n 's/.*peak_rss_mib=\([0-9.]*\).*/\1/p' <<<"$out")")
  cmp -s "$transfer_root/big.bin" "$scratch/client.bin" || { echo "client download differs" >&2; exit 1; }
  rm -f "$scratch/client.bin"

  t0=$(now)
  url=$(href "$api/resources/download?path=disk%3A%2Fbig.bin")
  curl -sS --fail -H "$auth" -o "$scratch/curl.bin" "$url"
  t1=$(now)
  curl_down+=("$(elapsed "$t0" "$t1")")
  t0=$(now)
  url=$(href "$api/resources/upload?path=disk%3A%2Fcurl-upload.bin&overwrite=true")
  curl -sS --fail -H "Expect:" -H "Content-Type: application/octet-stream" -T "$scratch/curl.bin" \
    -o /dev/null "$url"
  t1=$(now)
  curl_up+=("$(elapsed "$t0" "$t1")")
  rm -f "$scratch/curl.bin"
done
cd_best=$(best "${client_down[@]}"); cu_best=$(best "${client_up[@]}")
kd_best=$(best "${curl_down[@]}"); ku_best=$(best "${curl_up[@]}")
growth=$(awk -v b="$(best "${base_rss[@]}")" -v p="$(printf '%s\n' "${peak_rss[@]}" | sort -g | tail -1)" \
  'BEGIN { printf "%.1f", p - b }')

echo
echo "listing of $children children ($pages pages), best of $rounds:"
echo "  client ${client_list}s, curl ${curl_list}s, ratio $(ratio "$client_list" "$curl_list") (limit 2.0)"
echo "  client peak RSS ${list_rss} MiB (limit 150)"
echo "transfer of ${size_mib} MiB, best of $rounds:"
echo "  download: client ${cd_best}s, curl ${kd_best}s, ratio $(ratio "$cd_best" "$kd_best") (limit 1.25)"
echo "  upload:   client ${cu_best}s, curl ${ku_best}s, ratio $(ratio "$cu_best" "$ku_best") (limit 1.25)"
echo "  client RSS growth over baseline ${growth} MiB (limit 64)"
