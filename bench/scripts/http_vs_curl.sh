#!/usr/bin/env bash
# Downloads one large body from one loopback server three ways, in the same run, and prints MB/s:
#   curl -s -o FILE, curl -s -o /dev/null, and HttpRequest into memory (bench/http_download_bench).
# The server is the benchmark binary's own --serve mode (cpp-httplib, one process for all three).
#
# Usage: bench/scripts/http_vs_curl.sh [BUILD_DIR] [REPETITIONS] [SIZE_MB]
#   BUILD_DIR defaults to build/release (cmake --preset release && cmake --build --preset release).
set -euo pipefail
cd "$(dirname "$0")/../.."
. bench/scripts/lib.sh
build=${1:-build/release}
reps=${2:-5}
size_mb=${3:-256}
bin="$build/bench/http_download_bench"
if [ ! -x "$bin" ]; then
  echo "http_vs_curl: $bin not found; build it first:" >&2
  echo "  cmake --preset release && cmake --build --preset release --target http_download_bench" >&2
  exit 1
fi
command -v curl >/dev/null || { echo "http_vs_curl: curl is not installed (scripts/setup.sh installs it)" >&2; exit 1; }

bench_scratch "${TMPDIR:-/tmp}" http-vs-curl

"$bin" --serve --size-mb="$size_mb" >"$tmp/serve.out" 2>"$tmp/serve.err" &
server_pid=$!
bench_wait_started "$tmp/serve.out" "$tmp/serve.err"
read -r _ url _ bytes <"$tmp/serve.out"
echo "server: $url ($bytes bytes), $reps repetitions each"

# curl's own timing: "<bytes downloaded> <total seconds>" per run.
: >"$tmp/curl_file.txt"
: >"$tmp/curl_null.txt"
for _ in $(seq 1 "$reps"); do
  curl -s -o "$tmp/body" -w '%{size_download} %{time_total}\n' "$url" >>"$tmp/curl_file.txt"
  rm -f "$tmp/body"
  curl -s -o /dev/null -w '%{size_download} %{time_total}\n' "$url" >>"$tmp/curl_null.txt"
done

"$bin" --url="$url" --size-mb="$size_mb" --benchmark_repetitions="$reps" \
  --benchmark_format=json --benchmark_out="$tmp/engine.json" --benchmark_out_format=json >/dev/null

python3 - "$tmp" "$bytes" <<'EOF'
import json, statistics, sys
tmp, expected = sys.argv[1], int(sys.argv[2])

def curl_rates(name):
    rates = []
    for line in open(f"{tmp}/{name}"):
        size, seconds = line.split()
        if int(float(size)) != expected:
            sys.exit(f"http_vs_curl: curl received {size} bytes, expected {expected}")
        rates.append(expected / float(seconds) / 1e6)
    return rates

runs = json.load(open(f"{tmp}/engine.json"))["benchmarks"]
engine = [r["MB/s"] for r in runs if r.get("run_type") == "iteration"]
rows = [("curl -s -o FILE", curl_rates("curl_file.txt")),
        ("curl -s -o /dev/null", curl_rates("curl_null.txt")),
        ("HttpRequest into memory", engine)]
print(f"{'download of %d MB' % (expected >> 20):28} {'median MB/s':>12} {'best MB/s':>10}")
for name, rates in rows:
    print(f"{name:28} {statistics.median(rates):12.0f} {max(rates):10.0f}")
ratio = statistics.median(engine) / statistics.median(rows[0][1])
print(f"HttpRequest / curl -o FILE (medians): {ratio:.2f}")
EOF
