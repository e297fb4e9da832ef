#!/usr/bin/env bash
# The web edition's fling through 120 phone-sized pictures (2400x1080 PNG, 1920x1080 JPEG; the set of
# bench/scripts/picture_fling.sh), in headless Chromium at 360x800, ratio 2, each run with a fresh profile
# (cold caches) and the page's ?frame-stats: for SITE, and for BASELINE_SITE too when given (a site built
# from another tree), alternating, RUNS runs each, FLINGS flings a run. Prints, per site, the animation
# frames' intervals during the flings (median, p99, max, frames over 33 ms) and the longest engine step
# the page logged.
#
# Usage: bench/web/picture_fling.sh [SITE] [BASELINE_SITE] [RUNS] [FLINGS]
# Needs the release build's content server and fling bench (cmake --build --preset release).
set -euo pipefail
cd "$(dirname "$0")/../.."
site=${1:-build/web/site}
baseline=${2:-}
runs=${3:-3}
flings=${4:-30}
release=build/release
for bin in "$release/bench/catalog_picture_fling_bench" "$release/tools/content-server/content-server"; do
  [ -x "$bin" ] || { echo "picture_fling: $bin not found; build it (cmake --preset release && cmake --build --preset release)" >&2; exit 1; }
done
folder=${FOLDER:-/tmp/mc-picture-fling}
"$release/bench/catalog_picture_fling_bench" --make-folder="$folder" >/dev/null
out=$(mktemp /tmp/web-picture-fling.XXXXXX.jsonl)
trap 'rm -f "$out"' EXIT
measure() {  # label, site
  node bench/web/measure_threads.mjs --site "$2" --mode fling --frame-stats --runs 1 --flings "$flings" \
    --server "$release/tools/content-server/content-server" --app-folder "$folder" --label "$1" --out "$out" >/dev/null
}
for _ in $(seq 1 "$runs"); do
  [ -n "$baseline" ] && measure baseline "$baseline"
  measure this "$site"
done
node - "$out" <<'JS'
const fs = require('fs');
const runs = fs.readFileSync(process.argv[2], 'utf8').trim().split('\n').map((l) => JSON.parse(l));
for (const label of [...new Set(runs.map((r) => r.label))]) {
  const mine = runs.filter((r) => r.label === label);
  const gaps = mine.flatMap((r) => r.gaps).sort((a, b) => a - b);
  const at = (q) => gaps[Math.min(gaps.length - 1, Math.ceil(q * gaps.length) - 1)];
  const steps = mine.flatMap((r) => r.pageFrameStats.map((s) => Number(/step median [\d.]+, p99 [\d.]+, max ([\d.]+)/.exec(s)[1])));
  const over33 = gaps.filter((g) => g > 33.4).length;
  console.log(`${label.padEnd(9)} runs ${mine.length}  frames ${gaps.length}  median ${at(0.5).toFixed(1)} ms  p99 ${at(0.99).toFixed(1)} ms  ` +
              `max ${gaps[gaps.length - 1].toFixed(1)} ms  over 33 ms ${over33}  longest step ${Math.max(...steps).toFixed(1)} ms  ` +
              `pictures ${mine.map((r) => r.flingPictures).join('/')}  errors ${mine.filter((r) => r.errors.length).length}`);
}
JS
