#!/usr/bin/env bash
# PROTOTYPE, not the product: builds the web edition with its file jobs on pthreads into
# build/web-threads/site/ (the page, its script, the module's .js, .wasm and .worker.js, the fonts),
# from a -pthread dependency prefix of its own (scripts/web-deps.sh with WEB_DEPS_PTHREADS=1, ~5 min the first time).
# Serve it cross-origin isolated: content-server --site build/web-threads/site --isolate ...
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
export NODE_PATH=/usr/share/nodejs
jobs=${WEB_JOBS:-$(nproc)}

prefix=$(WEB_DEPS_PTHREADS=1 scripts/web-deps.sh | tail -n 1)
build=build/web-threads/cmake
site=$PWD/build/web-threads/site
emcmake cmake -S bench/web-threads -B "$build" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_FIND_ROOT_PATH="$prefix" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_CROSSCOMPILING_EMULATOR="$(command -v node);--no-experimental-fetch" \
  -DMC_WEB_SITE_DIR="$site" >/dev/null
cmake --build "$build" -j "$jobs" --target mod-catalog-threads

for file in mod-catalog.wasm mod-catalog.js mod-catalog.worker.js; do
  printf 'web-threads:   %-22s %8d bytes, %8d gzipped\n' "$file" "$(stat -c %s "$site/$file")" "$(gzip -9c "$site/$file" | wc -c)"
done
