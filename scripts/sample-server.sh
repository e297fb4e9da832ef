# Sourced by the demo and the player benches (soak, idle).
#
# start_sample_run PRESET NAME [TARGET...]: installs what is missing, builds PRESET's player and content
# server (and TARGETs), makes a work folder with an empty data folder, and serves samples/appfolder;
# on exit the server and any $player_pid are stopped. Sets work and what start_sample_server sets. With
# sample_site set to a built web edition, the server serves a copy of it too (see start_sample_server).
start_sample_run() {
  local preset=$1 name=$2
  shift 2
  # Each step says when it fails: a caller's "|| exit" would turn off set -e in here.
  scripts/setup.sh || return 1
  cmake --preset "$preset" >/dev/null || return 1
  cmake --build --preset "$preset" -j "$(nproc)" --target mod-catalog content-server "$@" >/dev/null || return 1
  work=$(mktemp -d "${TMPDIR:-/tmp}/mod-catalog-$name.XXXXXX") || return 1
  mkdir -p "$work/data" || return 1
  trap stop_sample_run EXIT
  start_sample_server "$preset" samples/appfolder "$work" "${sample_site:-}"
}

stop_sample_run() {
  [ -n "${server_pid:-}" ] && kill "$server_pid" 2>/dev/null || true
  [ -n "${player_pid:-}" ] && kill "$player_pid" 2>/dev/null || true
}

# start_sample_server PRESET FOLDER WORK [SITE]: starts the content server of build/PRESET on a free
# loopback port, serving FOLDER, and writes owner-only settings for the player pointed at it. Sets
# settings, base, server_pid and server_log. With SITE (a built web edition), a copy of it in WORK/site
# is served at / as well, the same settings beside its page.
start_sample_server() {
  local preset=$1 folder=$2 work=$3 site=${4:-} port
  local site_options=()
  settings="$work/settings.json"
  server_log="$work/content-server.log"
  # The settings hold the sample credentials: owner-only from the first byte.
  (umask 077 && cp samples/settings.json "$settings")
  if [ -n "$site" ]; then
    rm -rf "$work/site" && cp -r "$site" "$work/site" || return 1
    site_options=(--site "$work/site")
  fi
  coproc SERVER { exec "build/$preset/tools/content-server/content-server" --port 0 --settings "$settings" \
    "${site_options[@]}" "$folder" 2>"$server_log"; }
  server_pid=$SERVER_PID
  read -r -t 20 port <&"${SERVER[0]}" || { echo "the content server did not start; see $server_log" >&2; return 1; }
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
  if [ -n "$site" ]; then
    cp -p "$settings" "$work/site/settings.json" || return 1
  fi
}
