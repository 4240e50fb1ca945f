#!/usr/bin/env bash
# Builds Nimbrel, starts the local stand-in server with a demo tree and opens the app against it.
# Set NIMBREL_BASE_URL (and the other NIMBREL_* addresses, see README) to use another server;
# then no stand-in is started.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/build.sh"
build=${NIMBREL_BUILD_DIR:-$here/build}
port=$(sed -n 's/^NIMBREL_DEVSERVER_PORT:STRING=//p' "$build/CMakeCache.txt")
port=${port:-53219}

if [ -z "${NIMBREL_BASE_URL:-}" ]; then
  data=${NIMBREL_DEMO_DIR:-$(mktemp -d /tmp/nimbrel-demo.XXXXXX)}
  token=${NIMBREL_DEMO_TOKEN:-demo-$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')}
  "$build/tools/devserver/nimbrel-devserver" --root "$data" --port "$port" --token "$token" --demo &
  server=$!
  trap 'kill $server 2>/dev/null || true' EXIT
  for _ in $(seq 50); do
    curl -s -o /dev/null "http://127.0.0.1:$port/" && break
    sleep 0.1
  done
  echo "Stand-in server: http://127.0.0.1:$port/v1/disk  token: $token"
  echo "Sign in with that token (or use the browser button: its page hands it out)."
fi

app="$build/src/nimbrel"
if [ -x "$app" ] && [ -z "${NIMBREL_SERVER_ONLY:-}" ]; then
  NIMBREL_TOKEN=${token:-${NIMBREL_TOKEN:-}} "$app" "$@"
else
  wait "$server"
fi
