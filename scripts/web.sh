#!/usr/bin/env bash
# Builds the web edition (release flags) into build/web/site/: the page, its script, the module's
# .js and .wasm, and the fonts. The dependencies come from scripts/web-deps.sh's cache, built once (a
# few minutes) and reused; scripts/setup.sh installs the web compiler and the Debian sources they need.
#
# Usage: scripts/web.sh. Serve the site with the content server:
#   content-server --site build/web/site --settings SETTINGS APP_FOLDER
# (settings.json beside the page is the player's settings file; see the README, the web edition).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
export NODE_PATH=/usr/share/nodejs
jobs=${WEB_JOBS:-$(nproc)}

started=$SECONDS
prefix=$(scripts/web-deps.sh | tail -n 1)
deps_seconds=$((SECONDS - started))

build=build/web/cmake
site=$PWD/build/web/site
# CMake keeps what its find calls found and does not search again: on a new prefix, a build folder
# configured with another would go on linking that one's libraries (a FreeType without PNG: colour
# emoji that draw nothing). The folder names the prefix it was configured afresh with.
fresh=()
if [ -f "$build/CMakeCache.txt" ] && [ "$(cat "$build/mc-deps-prefix" 2>/dev/null)" != "$prefix" ]; then
  fresh=(--fresh)
fi
emcmake cmake "${fresh[@]}" -S . -B "$build" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_FIND_ROOT_PATH="$prefix" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_CROSSCOMPILING_EMULATOR="$(command -v node);--no-experimental-fetch" \
  -DMC_WEB_SITE_DIR="$site" >/dev/null
echo "$prefix" >"$build/mc-deps-prefix"
cmake --build "$build" -j "$jobs"

echo "web: the site is in build/web/site (dependencies ${deps_seconds} s, all $((SECONDS - started)) s)"
for file in mod-catalog.wasm mod-catalog.js; do
  printf 'web:   %-18s %8d bytes, %8d gzipped\n' "$file" "$(stat -c %s "$site/$file")" "$(gzip -9c "$site/$file" | wc -c)"
done
