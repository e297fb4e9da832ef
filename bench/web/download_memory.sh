#!/usr/bin/env bash
# The page's memory around one download of a large mod (bench/web/download_memory.mjs): the sample app
# folder with its first card's mod replaced by SIZE_MIB of random bytes, served with the built site by
# the content server, in headless Chromium. With a second site folder (another build's, main's say) the
# same is measured for it too, against the same server folder.
#
# Usage: bench/web/download_memory.sh [SIZE_MIB] [SITE] [OTHER_SITE]
#   SITE defaults to build/web/site (scripts/web.sh); the content server is build/release's.
set -euo pipefail
cd "$(dirname "$0")/../.."
size_mib=${1:-256}
sites=("${2:-build/web/site}")
if [ -n "${3:-}" ]; then
  sites+=("$3")
fi
server=build/release/tools/content-server/content-server
[ -x "$server" ] || { echo "download_memory: build $server first (cmake --build --preset release)" >&2; exit 1; }
tmp=$(mktemp -d /tmp/download-memory.XXXXXX)
server_pid=
cleanup() {
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  rm -rf "$tmp"
}
trap cleanup EXIT
cp -r samples/appfolder "$tmp/app"
head -c "$((size_mib << 20))" /dev/urandom >"$tmp/app/mods/mobs/friendly-dragons.mcaddon"
umask 077
cp samples/settings.json "$tmp/server.json"  # the server reads only a file of its owner's
for site in "${sites[@]}"; do
  rm -rf "$tmp/site"
  cp -r "$site" "$tmp/site"
  : >"$tmp/server.out"
  "$server" "$tmp/app" --settings "$tmp/server.json" --site "$tmp/site" >"$tmp/server.out" 2>/dev/null &
  server_pid=$!
  for _ in $(seq 1 600); do
    [ -s "$tmp/server.out" ] && break
    kill -0 "$server_pid" 2>/dev/null || { echo "download_memory: the content server did not start" >&2; exit 1; }
    sleep 0.05
  done
  port=$(head -n1 "$tmp/server.out")
  python3 - "$tmp/site/settings.json" "http://127.0.0.1:$port" <<'PY'
import json, sys
settings = json.load(open("samples/settings.json"))
settings["ApiBaseUrl"] = settings["ContentBaseUrl"] = sys.argv[2]
json.dump(settings, open(sys.argv[1], "w"), indent=2)
PY
  echo "site $site, a mod of $size_mib MiB:"
  node bench/web/download_memory.mjs --url "http://127.0.0.1:$port/"
  kill "$server_pid"
  wait "$server_pid" 2>/dev/null || true
  server_pid=
done
