#!/usr/bin/env bash
# One mod file from one content server (its own process), downloaded in the same run three ways, with
# throughput and peak resident memory for each:
#   curl -s -o FILE of the download endpoint (same URL, token and Dropbox-API-Arg as the item screen),
#   the same followed by `sync FILE` (the item screen syncs its file and folder before it reports done),
#   the item screen's download (bench/catalog_item_download_bench: click to file renamed into place),
#   and, with BEFORE=DIR, the item screen of another build too (main's, say), against the same server.
# Every repetition runs each way once, in turn. All write into one folder of the same file system
# (DATA_PARENT, default a fresh folder under /tmp). The content server's own peak resident memory is
# given at the end (it streams the file from the disk).
#
# Usage: [BEFORE=DIR] bench/scripts/item_download_vs_curl.sh [BUILD_DIR] [REPETITIONS] [SIZE_MB] [DATA_PARENT]
#   BUILD_DIR defaults to build/release (cmake --preset release && cmake --build --preset release); DIR
#   is a build folder of the other code with bench/catalog_item_download_bench in it.
set -euo pipefail
cd "$(dirname "$0")/../.."
. bench/scripts/lib.sh
build=${1:-build/release}
reps=${2:-5}
size_mb=${3:-256}
parent=${4:-/tmp}
bench="$build/bench/catalog_item_download_bench"
server="$build/tools/content-server/content-server"
before=${BEFORE:+$BEFORE/bench/catalog_item_download_bench}
for bin in "$bench" "$server" ${before:+"$before"}; do
  if [ ! -x "$bin" ]; then
    echo "item_download_vs_curl: $bin not found; build it first:" >&2
    echo "  cmake --preset release && cmake --build --preset release" >&2
    exit 1
  fi
done
command -v curl >/dev/null || { echo "item_download_vs_curl: curl is not installed" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "item_download_vs_curl: GNU time (/usr/bin/time) is not installed" >&2; exit 1; }

bench_scratch "$parent" item-download-bench

mkdir -p "$tmp/app/mods" "$tmp/data"
head -c "$((size_mb << 20))" /dev/urandom >"$tmp/app/mods/big.mcpack"
bench_serve "$server" "$tmp/app"
bench_player_settings "$tmp/player.json"
key=$(bench_setting AppKey)
secret=$(bench_setting AppSecret)
refresh=$(bench_setting RefreshToken)
token=$(curl -s -u "$key:$secret" -d grant_type=refresh_token -d "refresh_token=$refresh" "$base/oauth2/token" |
  python3 -c 'import json, sys; print(json.load(sys.stdin)["access_token"])')
echo "server: $base/2/files/download, mods/big.mcpack ($size_mb MB), $reps repetitions each, data in $tmp/data"

# curl: "<bytes> <seconds>" from curl, the seconds of `sync FILE` (0 without), the peak resident kB.
curl_once() {
  /usr/bin/time -f '%M' -o "$tmp/curl.rss" \
    curl -s -o "$tmp/data/curl.mcpack" -w '%{size_download} %{time_total}' \
    -H "Authorization: Bearer $token" -H 'Dropbox-API-Arg: {"path": "/mods/big.mcpack"}' \
    "$base/2/files/download" >"$tmp/curl.one"
  local synced=0
  if [ "$1" = sync ]; then
    local start=$EPOCHREALTIME
    sync "$tmp/data/curl.mcpack"
    synced=$(python3 -c "print($EPOCHREALTIME - $start)")
  fi
  echo "$(cat "$tmp/curl.one") $synced $(cat "$tmp/curl.rss")" >>"$tmp/curl-$1.txt"
  rm -f "$tmp/data/curl.mcpack"
}

# The item screen of bench $1: "<MB/s> <peak above idle MB> <peak over body> <peak RSS kB>" into $2.txt.
item_once() {
  /usr/bin/time -f '%M' -o "$tmp/item.rss" \
    "$1" --settings="$tmp/player.json" --data-dir="$tmp/data" --benchmark_format=json \
    --benchmark_out="$tmp/item.json" --benchmark_out_format=json >/dev/null
  python3 - "$tmp/item.json" "$(cat "$tmp/item.rss")" >>"$tmp/$2.txt" <<'EOF'
import json, sys
run = json.load(open(sys.argv[1]))["benchmarks"][0]
if "error_message" in run:
    sys.exit("item_download_vs_curl: " + run["error_message"])
print(run["MB/s"], run["peak_above_idle_MB"], run["peak_over_body"], sys.argv[2])
EOF
  rm -rf "$tmp/data/Downloads"
}

: >"$tmp/curl-plain.txt"
: >"$tmp/curl-sync.txt"
: >"$tmp/item.txt"
: >"$tmp/before.txt"
for _ in $(seq 1 "$reps"); do
  curl_once plain
  curl_once sync
  item_once "$bench" item
  if [ -n "$before" ]; then
    item_once "$before" before
  fi
done
server_hwm=$(awk '/^VmHWM:/ {print $2}' "/proc/$server_pid/status")

python3 - "$tmp" "$((size_mb << 20))" "$server_hwm" <<'EOF'
import statistics, sys
tmp, expected, server_kb = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
def curl(kind):
    rates, rss = [], []
    for line in open(f"{tmp}/curl-{kind}.txt"):
        size, seconds, synced, kb = line.split()
        if int(float(size)) != expected:
            sys.exit(f"item_download_vs_curl: curl received {size} bytes, expected {expected}")
        rates.append(expected / (float(seconds) + float(synced)) / 1e6)
        rss.append(int(kb) / 1024)
    return rates, rss
def item(name):
    rows = [tuple(map(float, line.split())) for line in open(f"{tmp}/{name}.txt")]
    return [r[0] for r in rows], rows
plain, plain_rss = curl("plain")
synced, synced_rss = curl("sync")
print(f"{'download of %d MB' % (expected >> 20):38} {'median MB/s':>12} {'best MB/s':>10} {'peak RSS MB':>12} "
      f"{'above idle MB':>14}")
print(f"{'curl -s -o FILE':38} {statistics.median(plain):12.0f} {max(plain):10.0f} {max(plain_rss):12.0f}")
print(f"{'curl -s -o FILE; sync FILE':38} {statistics.median(synced):12.0f} {max(synced):10.0f} "
      f"{max(synced_rss):12.0f}")
runs = [("item", "item screen, click to file in place")]
if open(f"{tmp}/before.txt").read().strip():
    runs.append(("before", "item screen of BEFORE's build"))
for name, label in runs:
    rates, rows = item(name)
    print(f"{label:38} {statistics.median(rates):12.0f} {max(rates):10.0f} "
          f"{max(r[3] for r in rows) / 1024:12.0f} {max(r[1] for r in rows):14.1f}")
for name, label in runs:
    rates, rows = item(name)
    print(f"{label}: {statistics.median(rates) / statistics.median(synced):.2f} x curl + sync, "
          f"{statistics.median(rates) / statistics.median(plain):.2f} x curl (medians); peak "
          f"{max(r[1] for r in rows):.1f} MB above idle = {max(r[2] for r in rows):.3f} x the body")
print(f"content server peak RSS over the whole run: {server_kb / 1024:.0f} MB")
EOF
