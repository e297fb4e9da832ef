#!/usr/bin/env bash
# Builds the libFuzzer targets (clang-16, ASan + UBSan) and runs each for a while on a scratch copy of its
# seed corpus. Usage: scripts/fuzz.sh [SECONDS_PER_TARGET] [TARGET...]; the default is 600 seconds and
# every target in fuzz/. Findings (crash-*, leak-*, timeout-*) are written to the scratch folder, which is
# kept and printed at the end. FUZZ_BUILD_DIR builds somewhere else than the preset's build/fuzz.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
shift || true
scripts/setup.sh
build=${FUZZ_BUILD_DIR:-build/fuzz}
if [ -z "${FUZZ_BUILD_DIR:-}" ]; then
  cmake --preset fuzz >/dev/null
else
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-16 \
    -DCMAKE_C_COMPILER=clang-16 -DMC_SANITIZE=address,undefined -DMC_BUILD_FUZZ=ON >/dev/null
fi
build=$(cd "$build" && pwd)
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for source in fuzz/*_fuzz.cpp; do
    targets+=("$(basename "$source" .cpp)")
  done
fi
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"
work=$(mktemp -d "${TMPDIR:-/tmp}/mod-catalog-fuzz.XXXXXX")
status=0
for target in "${targets[@]}"; do
  seeds="fuzz/corpus/${target%_fuzz}"
  corpus="$work/$target/corpus"
  mkdir -p "$corpus"
  [ -d "$seeds" ] && cp -r "$seeds"/. "$corpus"/
  dict=()
  [ -f "fuzz/${target%%_*}.dict" ] && dict=(-dict="$PWD/fuzz/${target%%_*}.dict")
  echo "== $target for ${seconds}s"
  (cd "$work/$target" && "$build/fuzz/$target" "${dict[@]}" -max_total_time="$seconds" \
      -max_len=65536 -timeout=10 -rss_limit_mb=4096 -print_final_stats=1 corpus 2>"$work/$target/log.txt") ||
    status=1
  grep -E "^(Done|stat::number_of_executed_units|stat::peak_rss_mb)|ERROR|SUMMARY" "$work/$target/log.txt" || true
done
echo "fuzz: logs, corpora and any findings in $work"
exit $status
