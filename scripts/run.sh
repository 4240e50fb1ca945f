#!/usr/bin/env bash
# Builds Nimbrel, starts the local stand-in server with a demo tree and opens the app against
# it, signed in. The server stops when the app quits (or when this script is interrupted).
#
# The demo runs in its own profile: settings and the sync folder live in the demo folder, so
# the user's own settings and ~/Nimbrel are never touched. Environment:
#   NIMBREL_DEMO_DIR     keep the demo disk, settings and sync folder here (default: a fresh
#                        temporary folder, removed afterwards)
#   NIMBREL_DEMO_TOKEN   the token the stand-in accepts (default: a random one)
#   NIMBREL_SERVER_ONLY  set to 1 to start only the stand-in (stop it with Ctrl+C)
#   NIMBREL_BASE_URL …   point the app at another server (see README); no stand-in is started
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/build.sh"
build=${NIMBREL_BUILD_DIR:-$here/build}
port=$(sed -n 's/^NIMBREL_DEVSERVER_PORT:STRING=//p' "$build/CMakeCache.txt")
port=${port:-53219}
app="$build/src/nimbrel"
server=""

cleanup() {
  if [ -n "$server" ] && kill -0 "$server" 2>/dev/null; then
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
  fi
  if [ -n "${scratch:-}" ]; then rm -rf "$scratch"; fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

if [ -n "${NIMBREL_BASE_URL:-}" ]; then
  exec "$app" "$@"
fi

if curl -s -o /dev/null --max-time 1 "http://127.0.0.1:$port/"; then
  echo "Port $port is already in use (another stand-in still running?)." >&2
  echo "Stop it, or configure another port: cmake -B build -DNIMBREL_DEVSERVER_PORT=N" >&2
  exit 1
fi

if [ -n "${NIMBREL_DEMO_DIR:-}" ]; then
  demo=$(realpath -m "$NIMBREL_DEMO_DIR")
else
  scratch=$(mktemp -d /tmp/nimbrel-demo.XXXXXX)
  demo=$scratch
fi
mkdir -p "$demo/disk" "$demo/settings/Nimbrel" "$demo/sync"
token=${NIMBREL_DEMO_TOKEN:-demo-$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')}

# The token goes to the stand-in through a private file and to the app through its
# environment: a command line is visible to every local user.
token_file="$demo/devserver-token"
(umask 077 && printf '%s\n' "$token" > "$token_file")
"$build/tools/devserver/nimbrel-devserver" --root "$demo/disk" --port "$port" --token-file "$token_file" --demo &
server=$!
for _ in $(seq 100); do
  if ! kill -0 "$server" 2>/dev/null; then
    echo "The stand-in server did not start." >&2
    exit 1
  fi
  curl -s -o /dev/null --max-time 1 "http://127.0.0.1:$port/" && break
  sleep 0.1
done
if ! curl -s -o /dev/null --max-time 1 "http://127.0.0.1:$port/"; then
  echo "The stand-in server does not answer on port $port." >&2
  exit 1
fi
echo "Stand-in server: http://127.0.0.1:$port/v1/disk  (token $token; its /authorize page hands it out)"

if [ -n "${NIMBREL_SERVER_ONLY:-}" ]; then
  wait "$server"
  exit $?
fi

settings="$demo/settings/Nimbrel/Nimbrel.conf"
if [ ! -f "$settings" ]; then
  printf '[General]\nSyncFolderPath=%s\n' "$demo/sync" > "$settings"
fi
NIMBREL_SETTINGS_DIR="$demo/settings" NIMBREL_TOKEN="$token" "$app" "$@"
