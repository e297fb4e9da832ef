# Sourced by the demo and the soak: starts the content server of build/$preset on a free loopback port,
# serving FOLDER, and writes owner-only settings for the player pointed at it.
# Usage: start_sample_server PRESET FOLDER WORK   sets settings, base, server_pid and server_log.
start_sample_server() {
  local preset=$1 folder=$2 work=$3 port
  settings="$work/settings.json"
  server_log="$work/content-server.log"
  # The settings hold the sample credentials: owner-only from the first byte.
  (umask 077 && cp samples/settings.json "$settings")
  coproc SERVER { exec "build/$preset/tools/content-server/content-server" --port 0 --settings "$settings" \
    "$folder" 2>"$server_log"; }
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
}
