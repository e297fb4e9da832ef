#!/usr/bin/env bash
# How long the content server takes to exit after SIGTERM or SIGINT: idle, with a kept-alive connection
# open, and with --control-stdin. Prints milliseconds per run; the target is under 100 ms.
# Also times a POST without Content-Length, which must be answered at once.
#
# Usage: bench/scripts/content_server_stop.sh [BUILD_DIR] [REPETITIONS]
#   BUILD_DIR defaults to build/release (cmake --preset release && cmake --build --preset release).
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/release}
reps=${2:-5}
bin="$build/tools/content-server/content-server"
if [ ! -x "$bin" ]; then
  echo "content_server_stop: $bin not found; build it first:" >&2
  echo "  cmake --preset release && cmake --build --preset release --target content-server" >&2
  exit 1
fi
command -v curl >/dev/null || { echo "content_server_stop: curl is not installed" >&2; exit 1; }

tmp=$(mktemp -d)
server_pid=
keeper_pid=
cleanup() {
  for pid in $keeper_pid $server_pid; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$tmp"
}
trap cleanup EXIT
install -m 600 samples/settings.json "$tmp/settings.json"
mkdir -p "$tmp/folder"

now_ns() { date +%s%N; }

start_server() {  # extra options...
  : >"$tmp/out"
  # Standard input stays open (and silent) for as long as the server runs, as in a terminal.
  "$bin" --settings "$tmp/settings.json" "$@" "$tmp/folder" >"$tmp/out" 2>/dev/null < <(sleep 60) &
  server_pid=$!
  for _ in $(seq 1 400); do
    [ -s "$tmp/out" ] && break
    sleep 0.01
  done
  port=$(head -n1 "$tmp/out")
}

# Sets `elapsed` (ms); runs in this shell, whose child the server is, so that `wait` waits for it.
stop_and_time() {  # signal
  local t0 t1
  t0=$(now_ns)
  kill -s "$1" "$server_pid"
  wait "$server_pid" 2>/dev/null || true
  t1=$(now_ns)
  server_pid=
  elapsed=$(((t1 - t0) / 1000000))
}

run_case() {  # name signal setup-command [server options...]
  local name=$1 signal=$2 setup=$3
  shift 3
  local times=()
  for _ in $(seq 1 "$reps"); do
    start_server "$@"
    $setup
    stop_and_time "$signal"
    times+=("$elapsed")
    if [ -n "$keeper_pid" ]; then
      kill "$keeper_pid" 2>/dev/null || true
      wait "$keeper_pid" 2>/dev/null || true
      keeper_pid=
    fi
  done
  echo "$name: ${times[*]} ms"
}

idle() { :; }
# An open connection with a request half sent: a worker waits in its read.
half_sent() {
  exec 3<>"/dev/tcp/127.0.0.1/$port"
  printf 'POST /oauth2/token HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\nab' >&3
  sleep 0.1
}
# A connection kept alive after its answer, waiting for the next request.
kept_alive() {
  exec 3<>"/dev/tcp/127.0.0.1/$port"
  printf 'GET /nothing HTTP/1.1\r\nHost: x\r\n\r\n' >&3
  sleep 0.1
}
# A download sent at 20 kB/s, in the middle of its body.
slow_download() {
  head -c 200000 /dev/zero >"$tmp/folder/big.bin"
  local token
  token=$(curl -s -u k3v9q2m7x1z8w4p:s8d2f6h1j9l4n7r -d grant_type=refresh_token \
    -d refresh_token=sample_refresh_token_for_the_local_content_server_ZQ7w3Kp9mX2vBd \
    "http://127.0.0.1:$port/oauth2/token" | sed 's/.*"access_token":"\([^"]*\)".*/\1/')
  curl -s -o /dev/null -H "Authorization: Bearer $token" -H 'Dropbox-API-Arg: {"path": "/big.bin"}' \
    "http://127.0.0.1:$port/2/files/download" &
  keeper_pid=$!
  sleep 0.2
}

run_case "SIGTERM, idle" TERM idle
run_case "SIGINT, idle" INT idle
run_case "SIGTERM, a connection kept alive" TERM kept_alive
run_case "SIGTERM, a download at 20 kB/s" TERM slow_download --fault '/big.bin:rate=20000'
run_case "SIGTERM, a request half sent" TERM half_sent
run_case "SIGTERM, --control-stdin" TERM idle --control-stdin
exec 3>&- 2>/dev/null || true

start_server
t0=$(now_ns)
curl -s -o /dev/null -X POST "http://127.0.0.1:$port/2/files/download"
t1=$(now_ns)
echo "POST without Content-Length answered in $(((t1 - t0) / 1000000)) ms"
stop_and_time TERM
