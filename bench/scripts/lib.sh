# Sourced by the benchmark scripts: a scratch folder removed at exit together with the server a script
# started in it, and the content server started on a free port with the sample's credentials.

# bench_scratch PARENT NAME: makes the folder $tmp under PARENT; at exit the server is stopped and $tmp
# removed.
bench_scratch() {
  tmp=$(mktemp -d "$1/$2.XXXXXX")
  server_pid=
  trap bench_cleanup EXIT
}

bench_stop_server() {
  if [ -n "${server_pid:-}" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  server_pid=
}

bench_cleanup() {
  bench_stop_server
  rm -rf "$tmp"
}

# bench_wait_started OUT ERR: waits until the server just started ($server_pid) has written its first
# line to OUT, or ends the script with its errors when it died.
bench_wait_started() {
  for _ in $(seq 1 600); do
    [ -s "$1" ] && return 0
    kill -0 "$server_pid" 2>/dev/null || { cat "$2" >&2; exit 1; }
    sleep 0.05
  done
  echo "the server did not start within 30 s" >&2
  exit 1
}

# bench_serve SERVER FOLDER [OPTION...]: the content server on FOLDER with the credentials of
# samples/settings.json (copied owner-only: the server reads no other), its address in $base.
bench_serve() {
  local server=$1 folder=$2
  shift 2
  (umask 077 && cp samples/settings.json "$tmp/server.json")
  : >"$tmp/server.out"
  "$server" "$folder" --settings "$tmp/server.json" "$@" >"$tmp/server.out" 2>"$tmp/server.err" &
  server_pid=$!
  bench_wait_started "$tmp/server.out" "$tmp/server.err"
  base="http://127.0.0.1:$(head -n1 "$tmp/server.out")"
}

# bench_player_settings FILE: the sample's settings pointed at $base, owner-only (they hold secrets).
bench_player_settings() {
  (umask 077 && python3 - "$1" "$base" <<'PY'
import json, sys
settings = json.load(open("samples/settings.json"))
settings["ApiBaseUrl"] = settings["ContentBaseUrl"] = sys.argv[2]
json.dump(settings, open(sys.argv[1], "w"), indent=2)
PY
  )
}

# bench_setting NAME: one value of samples/settings.json.
bench_setting() {
  python3 -c 'import json, sys; print(json.load(open("samples/settings.json"))[sys.argv[1]])' "$1"
}
