#!/usr/bin/env bash
# The page's memory around one download of a large mod (bench/web/download_memory.mjs): the sample app
# folder with its first card's mod replaced by SIZE_MIB of random bytes, served with the built site by
# the content server, in headless Chromium. With a second site folder (another build's, main's say) the
# same is measured for it too, against the same server folder.
#
# Usage: bench/web/download_memory.sh [SIZE_MIB] [SITE] [OTHER_SITE]
#   SITE defaults to build/web/site (scripts/web.sh); the content server is build/release's.
set -euo pipefail
cd "$(dirname "$0")/../.."
. bench/scripts/lib.sh
size_mib=${1:-256}
sites=("${2:-build/web/site}")
if [ -n "${3:-}" ]; then
  sites+=("$3")
fi
server=build/release/tools/content-server/content-server
[ -x "$server" ] || { echo "download_memory: build $server first (cmake --build --preset release)" >&2; exit 1; }
bench_scratch /tmp download-memory
cp -r samples/appfolder "$tmp/app"
head -c "$((size_mib << 20))" /dev/urandom >"$tmp/app/mods/mobs/friendly-dragons.mcaddon"
for site in "${sites[@]}"; do
  rm -rf "$tmp/site"
  cp -r "$site" "$tmp/site"
  bench_serve "$server" "$tmp/app" --site "$tmp/site"
  bench_player_settings "$tmp/site/settings.json"
  echo "site $site, a mod of $size_mib MiB:"
  node bench/web/download_memory.mjs --url "$base/"
  bench_stop_server
done
