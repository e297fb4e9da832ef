#!/usr/bin/env bash
# One mod file from one content server (its own process), downloaded in the same run two ways, with
# throughput and peak resident memory for each:
#   curl -s -o FILE of the download endpoint (same URL, token and Dropbox-API-Arg as the item screen),
#   the item screen's download (bench/catalog_item_download_bench: click to file renamed into place).
# Both write into one folder of the same file system (DATA_DIR, default a fresh folder under /tmp).
#
# Usage: bench/scripts/item_download_vs_curl.sh [BUILD_DIR] [REPETITIONS] [SIZE_MB] [DATA_PARENT]
#   BUILD_DIR defaults to build/release (cmake --preset release && cmake --build --preset release).
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/release}
reps=${2:-5}
size_mb=${3:-256}
parent=${4:-/tmp}
bench="$build/bench/catalog_item_download_bench"
server="$build/tools/content-server/content-server"
for bin in "$bench" "$server"; do
  if [ ! -x "$bin" ]; then
    echo "item_download_vs_curl: $bin not found; build it first:" >&2
    echo "  cmake --preset release && cmake --build --preset release" >&2
    exit 1
  fi
done
command -v curl >/dev/null || { echo "item_download_vs_curl: curl is not installed" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "item_download_vs_curl: GNU time (/usr/bin/time) is not installed" >&2; exit 1; }

tmp=$(mktemp -d "$parent/item-download-bench.XXXXXX")
server_pid=
cleanup() {
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  rm -rf "$tmp"
}
trap cleanup EXIT

mkdir -p "$tmp/app/mods" "$tmp/data"
head -c "$((size_mb << 20))" /dev/urandom >"$tmp/app/mods/big.mcpack"
key=q7w3e9r1t5y2u8i
secret=z4x8c2v6b1n9m3l
refresh=Rf_4kT9pQ2mX7vB3nL8sD1wE6yU0iO5aH_jK3gF7cV2bN9mZ4xQ8rT1eY6uI0pLs
umask 077
printf '{"AppKey":"%s","AppSecret":"%s","RefreshToken":"%s"}\n' "$key" "$secret" "$refresh" >"$tmp/server.json"

"$server" "$tmp/app" --settings "$tmp/server.json" >"$tmp/server.out" 2>"$tmp/server.err" &
server_pid=$!
for _ in $(seq 1 600); do
  [ -s "$tmp/server.out" ] && break
  kill -0 "$server_pid" 2>/dev/null || { cat "$tmp/server.err" >&2; exit 1; }
  sleep 0.05
done
port=$(head -n1 "$tmp/server.out")
base="http://127.0.0.1:$port"
printf '{"AppKey":"%s","AppSecret":"%s","RefreshToken":"%s","ApiBaseUrl":"%s","ContentBaseUrl":"%s"}\n' \
  "$key" "$secret" "$refresh" "$base" "$base" >"$tmp/player.json"
token=$(curl -s -u "$key:$secret" -d grant_type=refresh_token -d "refresh_token=$refresh" "$base/oauth2/token" |
  python3 -c 'import json, sys; print(json.load(sys.stdin)["access_token"])')
echo "server: $base/2/files/download, mods/big.mcpack ($size_mb MB), $reps repetitions each, data in $tmp/data"

# curl: "<bytes> <seconds>" from curl, then the peak resident kB from GNU time.
: >"$tmp/curl.txt"
for _ in $(seq 1 "$reps"); do
  /usr/bin/time -f '%M' -o "$tmp/curl.rss" \
    curl -s -o "$tmp/data/curl.mcpack" -w '%{size_download} %{time_total}' \
    -H "Authorization: Bearer $token" -H 'Dropbox-API-Arg: {"path": "/mods/big.mcpack"}' \
    "$base/2/files/download" >"$tmp/curl.one"
  echo "$(cat "$tmp/curl.one") $(cat "$tmp/curl.rss")" >>"$tmp/curl.txt"
  rm -f "$tmp/data/curl.mcpack"
done

: >"$tmp/item.txt"
for _ in $(seq 1 "$reps"); do
  /usr/bin/time -f '%M' -o "$tmp/item.rss" \
    "$bench" --settings="$tmp/player.json" --data-dir="$tmp/data" --benchmark_format=json \
    --benchmark_out="$tmp/item.json" --benchmark_out_format=json >/dev/null
  python3 - "$tmp/item.json" "$(cat "$tmp/item.rss")" >>"$tmp/item.txt" <<'EOF'
import json, sys
run = json.load(open(sys.argv[1]))["benchmarks"][0]
if "error_message" in run:
    sys.exit("item_download_vs_curl: " + run["error_message"])
print(run["MB/s"], run["peak_above_idle_MB"], run["peak_over_body"], sys.argv[2])
EOF
done

python3 - "$tmp" "$((size_mb << 20))" <<'EOF'
import statistics, sys
tmp, expected = sys.argv[1], int(sys.argv[2])
curl_rates, curl_rss = [], []
for line in open(f"{tmp}/curl.txt"):
    size, seconds, rss = line.split()
    if int(float(size)) != expected:
        sys.exit(f"item_download_vs_curl: curl received {size} bytes, expected {expected}")
    curl_rates.append(expected / float(seconds) / 1e6)
    curl_rss.append(int(rss) / 1024)
item = [tuple(map(float, line.split())) for line in open(f"{tmp}/item.txt")]
rates = [r[0] for r in item]
print(f"{'download of %d MB' % (expected >> 20):34} {'median MB/s':>12} {'best MB/s':>10} {'peak RSS MB':>12}")
print(f"{'curl -s -o FILE':34} {statistics.median(curl_rates):12.0f} {max(curl_rates):10.0f} "
      f"{max(curl_rss):12.0f}")
print(f"{'item screen, click to file in place':34} {statistics.median(rates):12.0f} {max(rates):10.0f} "
      f"{max(r[3] for r in item) / 1024:12.0f}")
print(f"item screen / curl (medians): {statistics.median(rates) / statistics.median(curl_rates):.2f}")
print(f"item screen peak above idle: {max(r[1] for r in item):.0f} MB = "
      f"{max(r[2] for r in item):.3f} x the body")
EOF
