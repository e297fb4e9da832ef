#!/usr/bin/env bash
# Regenerates samples/appfolder (content.json, guide.json, images/, mods/) with tools/sample-maker.
# Usage: scripts/make-sample-appfolder.sh [PRESET]      (default preset: debug)
# SAMPLE_MAKER=/path/to/sample-maker skips the build and uses that program.
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-debug}"
maker="${SAMPLE_MAKER:-}"
if [ -z "$maker" ]; then
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" --target sample-maker
  maker="build/$preset/tools/sample-maker/sample-maker"
fi
out=samples/appfolder
# Replace only what the generator writes, so files that no longer exist in its table disappear.
rm -rf "$out/images" "$out/mods"
rm -f "$out/content.json" "$out/guide.json"
mkdir -p "$out"
"$maker" "$out"
echo "sample app folder written to $out ($(du -sh "$out" | cut -f1))"
