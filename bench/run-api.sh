#!/usr/bin/env bash
# Builds the API benchmarks and runs them against a standalone stand-in server (on a free
# port), over plain HTTP and over TLS (a certificate made here with openssl, trusted by both
# sides through their CA-file options), pairing each client run with a curl run on the same
# server (alternating which goes first), and prints the median of the pairs' ratios:
#   r) BENCH_REQUESTS (default 2000) disk-information requests one after another: the client's
#      whole-process CPU (user + system) vs curl's for the same requests over one kept-alive
#      connection (one curl process, -K with one address per request, the same Accept-Encoding);
#   a) listDirectory of a folder of 100,000 children with realistic names (200 pages of 500)
#      vs curl fetching the same 200 pages on as many connections at once as the client uses
#      (-Z --parallel-max 4), both as whole processes (wall time and user + system CPU), with
#      compressed replies (both ask for them) and with a stand-in that never compresses
#      (--no-compression); the client's memory per listed entry;
#   b) download and upload of a 1 GiB file through the client vs curl; the client's resident
#      memory growth over its baseline. These are user transfers, which compute no checksum.
#   c) (part "transfer-md5", not run by default) the same with the MD5 of the bytes moved, as
#      the sync engine's transfers compute it while they move them, vs curl with md5sum hashing
#      alongside: the download piped through tee into md5sum, the upload's file hashed by an
#      md5sum running while curl sends it.
# No proxy on either side (--noproxy for curl, none for the client).
# It ends with one line per goal, "name measured goal ok|MISS", and exits with 1 when a goal
# is missed.
# Environment: BENCH_PAIRS (default 5, at least 5 for the verdict), BENCH_SIZE_MIB (default
# 1024), BENCH_CHILDREN (default 100000), BENCH_REQUESTS (default 2000), BENCH_PARTS (default
# "requests listing transfer"; also "transfer-md5"), BENCH_SCHEMES (default "http https"),
# BENCH_DIR (default: the system's temporary folder, on the disk like a user's files; never
# /dev/shm, which would hide the disk's cost from both sides).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/build.sh" >/dev/null
build=${NIMBREL_BUILD_DIR:-$here/build}
size_mib=${BENCH_SIZE_MIB:-1024}
children=${BENCH_CHILDREN:-100000}
pairs=${BENCH_PAIRS:-5}
parts=${BENCH_PARTS:-requests listing transfer}
schemes=${BENCH_SCHEMES:-http https}
request_count=${BENCH_REQUESTS:-2000}
token=bench-$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')

bench_dir=${BENCH_DIR:-${TMPDIR:-/tmp}}
scratch=$(mktemp -d "$bench_dir/nimbrel-bench.XXXXXX")
server_pid=
cleanup() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  rm -rf "$scratch"
}
trap cleanup EXIT

# The TLS certificate of the stand-in: self-signed for 127.0.0.1, so that it is its own
# authority, handed to curl (--cacert) and to the client (--ca-file) alike.
cert="$scratch/cert.pem" key="$scratch/key.pem"
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj /CN=127.0.0.1 \
  -addext subjectAltName=IP:127.0.0.1 -keyout "$key" -out "$cert" 2>/dev/null

# One stand-in per part, so the listing's big folder does not slow the transfers' requests. It
# takes a free port and prints its API address. start_server ROOT SCHEME [STAND-IN OPTIONS…]
# also sets the options of both sides for that scheme.
api=
curl_tls=()
client_tls=()
start_server() {
  local root=$1 scheme=$2
  shift 2
  curl_tls=(--noproxy '*')
  client_tls=()
  local tls=()
  if [ "$scheme" = https ]; then
    tls=(--tls "$cert" "$key")
    curl_tls+=(--cacert "$cert")
    client_tls=(--ca-file "$cert")
  fi
  "$build/tools/devserver/nimbrel-devserver" --root "$root" --port 0 --token "$token" "${tls[@]}" "$@" \
    > "$scratch/server.log" 2>&1 &
  server_pid=$!
  for _ in $(seq 100); do
    api=$(grep -m1 -o 'https\?://[^ ]*' "$scratch/server.log" 2>/dev/null || true)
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
minimum() { printf '%s\n' "$@" | sort -g | head -1; }
spread() { echo "$(minimum "$@")/$(median "$@")/$(maximum "$@") (min/median/max)"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
field() { sed -n "s/.*$1=\\([0-9.]*\\).*/\\1/p" <<<"$2"; }

goals=()
goal() { # name measured limit: at most limit
  goals+=("$1 $2 $3 $(awk -v m="$2" -v g="$3" 'BEGIN { print (m <= g) ? "ok" : "MISS" }')")
}

# A whole command timed by the shell (wait4's rusage, to the millisecond): sets run_wall and
# run_cpu (user + system seconds); its output goes to $1, its errors to $scratch/stderr.txt.
timed() { # timed OUTFILE COMMAND...
  local out=$1 TIMEFORMAT='%3R %3U %3S'
  shift
  { time "$@" > "$out" 2> "$scratch/stderr.txt"; } 2> "$scratch/time.txt" ||
    { cat "$scratch/stderr.txt" >&2; exit 1; }
  run_wall=$(awk '{ printf "%.3f", $1 }' "$scratch/time.txt")
  run_cpu=$(awk '{ printf "%.3f", $2 + $3 }' "$scratch/time.txt")
}
# CPU seconds (user + system) of a whole command; its output goes to $1.
cpu_of() { # cpu_of OUTFILE COMMAND...
  timed "$@"
  echo "$run_cpu"
}

# --- r) small requests ---
requests_part() {
  local scheme=$1 root="$scratch/requests-root" config="$scratch/curl-requests.conf" i client_cpu curl_cpu
  mkdir -p "$root"
  start_server "$root" "$scheme"
  : > "$config"
  for ((i = 0; i < request_count; i++)); do
    printf 'url = "%s/"\noutput = "/dev/null"\n' "$api" >> "$config"
  done
  local ratios=() client_all=() curl_all=()
  for ((i = 0; i < pairs; i++)); do
    run_client() {
      client_cpu=$(cpu_of "$scratch/requests.out" "$build/bench/nimbrel-bench-requests" --api "$api" --token "$token" \
        "${client_tls[@]}" "$request_count")
      grep -q "requests=$request_count" "$scratch/requests.out" || { echo "the client's requests failed" >&2; exit 1; }
    }
    run_curl() {
      curl_cpu=$(cpu_of /dev/null curl -sS --fail --compressed "${curl_tls[@]}" -H "$auth" \
        -H "Accept: application/json" -K "$config")
    }
    if ((i % 2 == 0)); then run_client; run_curl; else run_curl; run_client; fi
    client_all+=("$client_cpu"); curl_all+=("$curl_cpu"); ratios+=("$(ratio "$client_cpu" "$curl_cpu")")
    echo "  pair $((i + 1)): client ${client_cpu}s CPU, curl ${curl_cpu}s CPU, ratio ${ratios[-1]}"
  done
  stop_server
  echo "$request_count small requests over $scheme, $pairs pairs: client $(spread "${client_all[@]}")s CPU," \
    "curl $(spread "${curl_all[@]}")s CPU"
  goal "requests_cpu_ratio.$scheme" "$(median "${ratios[@]}")" 1.2
}

# --- a) listing ---
list_part() {
  local scheme=$1 encoding=$2 list_root="$scratch/list-root" config="$scratch/curl-pages.conf" pages i out
  # As many pages at once as the client asks for ahead (DiskAPIClient::listing).
  local connections=4
  if [ ! -d "$list_root/big" ]; then
    echo "preparing $children children with realistic names in $scratch ..."
    "$build/bench/nimbrel-bench-listing" --make-folder "$list_root/big" "$children"
  fi
  local server_flags=() curl_flags=(--compressed)
  if [ "$encoding" = plain ]; then server_flags=(--no-compression); curl_flags=(); fi
  start_server "$list_root" "$scheme" "${server_flags[@]}"
  pages=$(( (children + 499) / 500 ))
  : > "$config"
  for ((i = 0; i < pages; i++)); do
    printf 'url = "%s/resources?path=disk%%3A%%2Fbig&limit=500&offset=%d"\noutput = "/dev/null"\n' \
      "$api" $((i * 500)) >> "$config"
  done
  local curl_pages=(curl -sS --no-progress-meter --fail -Z --parallel-max "$connections" "${curl_flags[@]}" "${curl_tls[@]}" -H "$auth"
    -H "Accept: application/json" -K "$config")
  "${curl_pages[@]}" # the stand-in computes checksums and caches the folder before the clock runs
  local client_times=() curl_times=() ratios=() cpu_ratios=() client_cpus=() curl_cpus=() per_entry=()
  local client_t curl_t client_c curl_c
  for ((i = 0; i < pairs; i++)); do
    run_client() {
      timed "$scratch/listing.out" "$build/bench/nimbrel-bench-listing" --api "$api" --token "$token" \
        "${client_tls[@]}" --cold /big 1
      out=$(cat "$scratch/listing.out")
      [ "$(field children "$out")" = "$children" ] ||
        { echo "the client listed $(field children "$out") children, expected $children" >&2; exit 1; }
      client_t=$run_wall client_c=$run_cpu
      per_entry+=("$(field bytes_per_entry "$out")")
    }
    run_curl() { timed /dev/null "${curl_pages[@]}"; curl_t=$run_wall curl_c=$run_cpu; }
    if ((i % 2 == 0)); then run_client; run_curl; else run_curl; run_client; fi
    client_times+=("$client_t"); curl_times+=("$curl_t"); ratios+=("$(ratio "$client_t" "$curl_t")")
    client_cpus+=("$client_c"); curl_cpus+=("$curl_c"); cpu_ratios+=("$(ratio "$client_c" "$curl_c")")
    echo "  pair $((i + 1)): client ${client_t}s (${client_c}s CPU), curl ${curl_t}s (${curl_c}s CPU)," \
      "ratios ${ratios[-1]} wall, ${cpu_ratios[-1]} CPU"
  done
  stop_server
  echo "listing of $children children ($pages pages, $connections at once) over $scheme, $encoding, $pairs pairs:"
  echo "  client wall $(spread "${client_times[@]}")s, CPU $(spread "${client_cpus[@]}")s"
  echo "  curl   wall $(spread "${curl_times[@]}")s, CPU $(spread "${curl_cpus[@]}")s"
  goal "listing_time_ratio.$scheme.$encoding" "$(median "${ratios[@]}")" 1.0
  goal "listing_cpu_ratio.$scheme.$encoding" "$(median "${cpu_ratios[@]}")" 3
  goal "listing_bytes_per_entry.$scheme.$encoding" "$(median "${per_entry[@]}")" 600
}

# --- b) transfers: address request and transfer, for both; c) the same with their MD5 ---
transfer_part() {
  local with_md5=$1 scheme=$2 transfer_root="$scratch/transfer-root" i t0 t1 url out sum prefix=""
  local client_flags=()
  if [ "$with_md5" = 1 ]; then client_flags=(--md5); prefix=md5_; fi
  mkdir -p "$transfer_root"
  if [ ! -f "$transfer_root/big.bin" ]; then
    echo "preparing a ${size_mib} MiB file in $scratch ..."
    head -c $((size_mib * 1024 * 1024)) /dev/urandom > "$transfer_root/big.bin"
  fi
  start_server "$transfer_root" "$scheme"
  href() { curl -sS --fail "${curl_tls[@]}" -H "$auth" "$1" | sed -n 's/.*"href" *: *"\([^"]*\)".*/\1/p' | sed 's#\\/#/#g'; }
  cat "$transfer_root/big.bin" > /dev/null # the same warm page cache for everyone
  local expected=""
  [ "$with_md5" = 1 ] && expected=$(md5sum < "$transfer_root/big.bin" | cut -d' ' -f1)
  local down_ratios=() up_ratios=() growth=() cd cu kd ku kf cds=() cus=() kds=() kus=() kfs=()
  if [ "$with_md5" = 1 ]; then echo "with the md5 of the bytes moved (curl: md5sum hashing alongside):"; fi
  for ((i = 0; i < pairs; i++)); do
    run_client() {
      out=$("$build/bench/nimbrel-bench-transfer" --api "$api" --token "$token" "${client_tls[@]}" "${client_flags[@]}" \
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
      if [ "$with_md5" = 1 ]; then
        # Hashed while it arrives, as the client's download is: through a pipe into md5sum.
        sum=$(curl -sS --fail "${curl_tls[@]}" -H "$auth" "$url" | tee "$scratch/curl.bin" | md5sum | cut -d' ' -f1)
        [ "$sum" = "$expected" ] || { echo "curl download differs" >&2; exit 1; }
      else
        curl -sS --fail "${curl_tls[@]}" -H "$auth" -o "$scratch/curl.bin" "$url"
      fi
      t1=$(now); kd=$(elapsed "$t0" "$t1")
      # Not in the goal: curl leaves its bytes in the page cache, the client writes its file
      # through to the disk before it hands it over. The same durability for curl, after it.
      sync --data "$scratch/curl.bin"; kf=$(elapsed "$t0" "$(now)")
      t0=$(now)
      url=$(href "$api/resources/upload?path=disk%3A%2Fcurl-upload.bin&overwrite=true")
      # With the MD5 part the file is hashed while curl sends it, as the client's upload is.
      local hasher=
      if [ "$with_md5" = 1 ]; then md5sum < "$scratch/curl.bin" > "$scratch/curl-up.md5" & hasher=$!; fi
      curl -sS --fail "${curl_tls[@]}" -H "Expect:" -H "Content-Type: application/octet-stream" -T "$scratch/curl.bin" \
        -o /dev/null "$url"
      if [ -n "$hasher" ]; then wait "$hasher"; fi
      t1=$(now); ku=$(elapsed "$t0" "$t1")
      rm -f "$scratch/curl.bin"
    }
    if ((i % 2 == 0)); then run_client; run_curl; else run_curl; run_client; fi
    down_ratios+=("$(ratio "$cd" "$kd")"); up_ratios+=("$(ratio "$cu" "$ku")")
    cds+=("$cd"); cus+=("$cu"); kds+=("$kd"); kus+=("$ku"); kfs+=("$kf")
    echo "  pair $((i + 1)): download client ${cd}s curl ${kd}s (${kf}s flushed), upload client ${cu}s curl ${ku}s"
  done
  stop_server
  echo "transfers of ${size_mib} MiB over $scheme, $pairs pairs:"
  echo "  download client $(spread "${cds[@]}")s, curl $(spread "${kds[@]}")s"
  echo "  download curl with its file then flushed to the disk $(spread "${kfs[@]}")s"
  echo "  upload   client $(spread "${cus[@]}")s, curl $(spread "${kus[@]}")s"
  goal "${prefix}download_time_ratio.$scheme" "$(median "${down_ratios[@]}")" 1.1
  goal "${prefix}upload_time_ratio.$scheme" "$(median "${up_ratios[@]}")" 1.1
  goal "${prefix}transfer_rss_growth_mib.$scheme" "$(maximum "${growth[@]}")" 16
}

for scheme in $schemes; do
  case $scheme in http|https) ;; *) echo "unknown scheme $scheme" >&2; exit 2 ;; esac
  for part in $parts; do
    case $part in
      requests) requests_part "$scheme" ;;
      listing) list_part "$scheme" compressed; list_part "$scheme" plain ;;
      transfer) transfer_part 0 "$scheme" ;;
      transfer-md5) transfer_part 1 "$scheme" ;;
      *) echo "unknown part $part" >&2; exit 2 ;;
    esac
  done
done

echo
status=0
((pairs >= 5)) || { echo "fewer than 5 pairs: no verdict" >&2; status=2; }
for line in "${goals[@]}"; do
  echo "$line"
  [[ $line == *" ok" ]] || status=1
done
exit $status
