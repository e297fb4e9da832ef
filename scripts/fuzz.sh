#!/usr/bin/env bash
# Builds the libFuzzer targets (clang-16, ASan + UBSan) and runs any subset of them.
#
# Usage: scripts/fuzz.sh [SECONDS] [TARGET...]
#   SECONDS  how long each target runs (default 600)
#   TARGET   a target of fuzz/, with or without the "_fuzz" ending (default: every one)
# Environment:
#   FUZZ_JOBS=N        parallel fuzzing processes per target (default 1)
#   FUZZ_CORPUS_DIR=D  where the corpora live between runs (default ~/.cache/mod-catalog-fuzz); a run
#                      resumes from D/TARGET/corpus and the committed seeds in fuzz/corpus/TARGET
#   FUZZ_MINIMISE=1    after the run, replace fuzz/corpus/TARGET with a minimised copy of the corpus
#   FUZZ_BUILD_DIR=B   build somewhere else than the preset's build/fuzz
#   FUZZ_IMAGE_LIBS=1  link the picture decoders built with coverage (scripts/fuzz-image-libs.sh, kept in
#                      D/libs) instead of the system's uninstrumented ones; builds in build/fuzz-image-libs
# Findings (crash-*, leak-*, timeout-*, oom-*) go to D/TARGET/findings; the status is 1 when any target
# found something or ended with a failure of its own.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
shift || true
if ! [[ "$seconds" =~ ^[0-9]+$ ]]; then
  echo "usage: scripts/fuzz.sh [SECONDS] [TARGET...]" >&2
  exit 2
fi
jobs=${FUZZ_JOBS:-1}
store=${FUZZ_CORPUS_DIR:-$HOME/.cache/mod-catalog-fuzz}
scripts/setup.sh
extra=()
if [ "${FUZZ_IMAGE_LIBS:-0}" = 1 ]; then
  scripts/fuzz-image-libs.sh "$store/libs"
  export PKG_CONFIG_PATH="$store/libs/lib/pkgconfig"
  extra=(-DCMAKE_PREFIX_PATH="$store/libs")
  FUZZ_BUILD_DIR=${FUZZ_BUILD_DIR:-build/fuzz-image-libs}
fi
build=${FUZZ_BUILD_DIR:-build/fuzz}
if [ -z "${FUZZ_BUILD_DIR:-}" ]; then
  cmake --preset fuzz >/dev/null
else
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-16 \
    -DCMAKE_C_COMPILER=clang-16 -DMC_SANITIZE=address,undefined -DMC_BUILD_FUZZ=ON "${extra[@]}" >/dev/null
fi
build=$(cd "$build" && pwd)
targets=()
for name in "$@"; do
  name=${name%_fuzz}_fuzz
  if [ ! -f "fuzz/$name.cpp" ]; then
    echo "fuzz: no target '$name' (known: $(cd fuzz && ls *_fuzz.cpp | sed 's/\.cpp$//' | tr '\n' ' '))" >&2
    exit 2
  fi
  targets+=("$name")
done
if [ ${#targets[@]} -eq 0 ]; then
  for source in fuzz/*_fuzz.cpp; do
    targets+=("$(basename "$source" .cpp)")
  done
fi
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"
status=0
for target in "${targets[@]}"; do
  name=${target%_fuzz}
  seeds="$PWD/fuzz/corpus/$name"
  work="$store/$name"
  mkdir -p "$work/corpus" "$work/findings"
  dict=()
  [ -f "fuzz/$name.dict" ] && dict=(-dict="$PWD/fuzz/$name.dict")
  # A target without committed seeds starts from its kept corpus alone.
  inputs=(corpus)
  [ -d "$seeds" ] && inputs+=("$seeds")
  parallel=()
  [ "$jobs" -gt 1 ] && parallel=(-fork="$jobs" -ignore_crashes=1)
  echo "== $target: ${seconds}s, $jobs job(s), corpus $work/corpus"
  before=$(ls "$work/findings" | wc -l)
  # New inputs go to the kept corpus (the first folder); the seeds are read only.
  ran=0
  (cd "$work" && "$build/fuzz/$target" "${dict[@]}" "${parallel[@]}" -max_total_time="$seconds" \
      -max_len=65536 -timeout=10 -rss_limit_mb=4096 -print_final_stats=1 \
      -artifact_prefix="$work/findings/" "${inputs[@]}" >"$work/log.txt" 2>&1) || ran=$?
  grep -E "^#[0-9]+.*(DONE|pulse|INITED)|^(Done|stat::number_of_executed_units|stat::peak_rss_mb)|ERROR|SUMMARY" \
    "$work/log.txt" | tail -4 || true
  after=$(ls "$work/findings" | wc -l)
  if [ "$after" -gt "$before" ]; then
    echo "fuzz: $target found $((after - before)) new input(s) in $work/findings"
    status=1
  elif [ "$ran" -ne 0 ]; then
    # A target that cannot start, or dies outside libFuzzer's watch, leaves no input behind.
    echo "fuzz: $target ended with status $ran and no finding; the end of $work/log.txt:"
    tail -20 "$work/log.txt"
    status=1
  fi
  if [ "${FUZZ_MINIMISE:-0}" = 1 ]; then
    fresh=$(mktemp -d)
    (cd "$work" && "$build/fuzz/$target" -merge=1 -max_len=65536 -timeout=10 "$fresh" "${inputs[@]}" >/dev/null 2>&1)
    rm -rf "$seeds" && mkdir -p "$seeds" && cp "$fresh"/* "$seeds"/ && rm -rf "$fresh"
    echo "fuzz: fuzz/corpus/$name now holds $(ls "$seeds" | wc -l) minimised input(s)"
  fi
done
echo "fuzz: logs, corpora and findings in $store"
exit $status
