#!/usr/bin/env bash
# Builds the release preset and runs the app against the bundled sample app folder, served by the local
# content server on a free loopback port: in a window when a display is there, otherwise offscreen,
# saving screenshots.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target mod-catalog content-server

work=$(mktemp -d "${TMPDIR:-/tmp}/mod-catalog-demo.XXXXXX")
data="$work/data"
mkdir -p "$data"
settings="$work/settings.json"
server_log="$work/content-server.log"
# The settings hold the sample credentials: owner-only from the first byte.
(umask 077 && cp samples/settings.json "$settings")

cleanup() {
  [ -n "${server_pid:-}" ] && kill "$server_pid" 2>/dev/null || true
}
trap cleanup EXIT

coproc SERVER { exec build/release/tools/content-server/content-server --port 0 --settings "$settings" samples/appfolder 2>"$server_log"; }
server_pid=$SERVER_PID
read -r -t 20 port <&"${SERVER[0]}" || { echo "demo: the content server did not start; see $server_log" >&2; exit 1; }
base="http://127.0.0.1:$port"
python3 - "$settings" "$base" <<'PY'
import json, os, sys
path, base = sys.argv[1], sys.argv[2]
with open(path) as f:
    s = json.load(f)
s["ApiBaseUrl"] = base
s["ContentBaseUrl"] = base
fd = os.open(path + ".new", os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
with os.fdopen(fd, "w") as f:
    json.dump(s, f, indent=2)
os.replace(path + ".new", path)
PY
echo "demo: content server on $base serving samples/appfolder (log: $server_log)"

player=build/release/src/mod-catalog
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  "$player" --settings "$settings" --data-dir "$data" --log "$work/player.log"
else
  shots="$work/screenshots"
  mkdir -p "$shots"
  for after in 3 6; do
    "$player" --settings "$settings" --data-dir "$data" --headless --log "$work/player.log" \
      --screenshot "$shots/after-${after}s.png" --after "$after"
  done
  echo "demo: no display, ran offscreen; screenshots in $shots"
  ls -1 "$shots"
fi
echo "demo: data directory $data, log $work/player.log"
