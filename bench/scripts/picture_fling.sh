#!/usr/bin/env bash
# The fling through 120 phone-sized pictures (bench/catalog_picture_fling_bench.cpp), with a cold cache,
# against one content server in its own process: for BUILD_DIR, and for BASELINE_DIR too when given
# (a release build of another tree holding the same bench file), alternating, REPETITIONS runs each.
# The app folder is written once into FOLDER (default /tmp/mc-picture-fling) and kept for later runs.
#
# The data folder (the cache) lives under DATA_PARENT (default /tmp; /dev/shm keeps the disk's flushes out).
#
# Usage: bench/scripts/picture_fling.sh [BUILD_DIR] [BASELINE_DIR] [REPETITIONS] [FOLDER]
set -euo pipefail
cd "$(dirname "$0")/../.."
. bench/scripts/lib.sh
build=${1:-build/release}
baseline=${2:-}
reps=${3:-3}
folder=${4:-/tmp/mc-picture-fling}
server="$build/tools/content-server/content-server"
for bin in "$build/bench/catalog_picture_fling_bench" "$server" ${baseline:+"$baseline/bench/catalog_picture_fling_bench"}; do
  [ -x "$bin" ] || { echo "picture_fling: $bin not found; build it (cmake --preset release && cmake --build --preset release)" >&2; exit 1; }
done

"$build/bench/catalog_picture_fling_bench" --make-folder="$folder" >/dev/null
bench_scratch "${DATA_PARENT:-/tmp}" picture-fling
bench_serve "$server" "$folder"
bench_player_settings "$tmp/player.json"

run() {  # label, build
  rm -rf "$tmp/data" && mkdir "$tmp/data"
  "$2/bench/catalog_picture_fling_bench" --settings="$tmp/player.json" --data-dir="$tmp/data" \
    --benchmark_format=json --benchmark_out="$tmp/out.json" --benchmark_out_format=json >/dev/null 2>"$tmp/bench.err" ||
    { cat "$tmp/bench.err" >&2; exit 1; }
  python3 - "$1" "$tmp/out.json" <<'PY'
import json, sys
b = json.load(open(sys.argv[2]))["benchmarks"][0]
if b.get("error_occurred"):
    print(sys.argv[1], "error:", b.get("error_message")); sys.exit(0)
print("%-9s frames %4d  median %5.2f ms  p99 %6.2f ms  max %6.2f ms  over 33 ms %3d  peak %7.1f MB  "
      "shown %3d  end %d  slowest frame #%d (%.1f ms of processor time)" % (sys.argv[1], b["frames"], b["median_ms"], b["p99_ms"], b["max_ms"],
      b["frames_over_33ms"], b["peak_rss_MB"], b["pictures_shown"], b["reached_end"], b["slowest_frame_index"], b["max_frame_cpu_ms"]))
PY
}
echo "app folder $folder (120 items: 2400x1080 PNG and 1920x1080 JPEG), server $base; goals: max 33 ms, p99 16.7 ms, peak 150 MB"
for _ in $(seq 1 "$reps"); do
  [ -n "$baseline" ] && run baseline "$baseline"
  run this "$build"
done
