#!/usr/bin/env bash
# Measures both web editions, the single-threaded one (scripts/web.sh) and the pthreads prototype
# (bench/web-threads/build.sh), runs interleaved, and prints the summaries (bench/web/threads.md).
#   bench/web/measure_threads.sh [RUNS] [OUT.jsonl]
# Needs both sites built, the content server (cmake --preset release; --target content-server) and
# puppeteer-core from tests/web (scripts/setup.sh installs it).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
runs=${1:-7}
out=${2:-build/web-threads/measure.jsonl}
mkdir -p "$(dirname "$out")"
: >"$out"
measure() { node bench/web/measure_threads.mjs --runs 1 --out "$out" "$@" >/dev/null; }
for _ in $(seq "$runs"); do
  measure --site build/web/site --mode startup --label startup-single
  measure --site build/web-threads/site --isolate --mode startup --label startup-threads
  measure --site build/web/site --mode fling --label fling-sample-single
  measure --site build/web-threads/site --isolate --mode fling --label fling-sample-threads
  measure --site build/web/site --mode fling --big 10000 --flings 10 --label fling-10000-single
  measure --site build/web-threads/site --isolate --mode fling --big 10000 --flings 10 --label fling-10000-threads
done
node bench/web/measure_threads.mjs --summarize "$out"
