#!/usr/bin/env bash
# Installs what is missing, then checks the format of the C/C++ sources, builds the web edition (its
# dependencies once, into a cache outside the clone), builds and runs every test (g++ and clang-16 with
# ASan + UBSan, the web edition's in headless Chromium, and the engine's worker tests under
# ThreadSanitizer), builds the benchmarks optimised, and runs every fuzz target a few seconds over its
# seeds. Stops at the first
# failure. Each stage ends with a line "== STAGE took N s".
# Environment: FUZZ_SECONDS=N  how long each fuzz target runs (default 5)
set -euo pipefail
cd "$(dirname "$0")/.."
# nproc honours the affinity mask (taskset, a container's cpuset).
jobs=$(nproc)
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
started=$SECONDS

# stage NAME COMMAND...: runs the command under a heading and says how long it took.
stage() {
  local name=$1 from=$SECONDS
  shift
  echo "== $name"
  "$@"
  echo "== $name took $((SECONDS - from)) s"
}

check_format() {
  if ! git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    echo "format: not a git checkout, so there are no tracked sources to check; skipped"
    return 0
  fi
  local version
  version=$(clang-format --version)
  if [[ "$version" != *" version 14."* ]]; then
    echo "format: the tree's style is Debian's clang-format 14, this is: $version" >&2
    return 1
  fi
  if ! git ls-files -z -- '*.c' '*.cc' '*.cpp' '*.h' '*.hpp' | xargs -0 clang-format --dry-run --Werror; then
    echo "format: the files above are not formatted; run clang-format -i on them (clang-format 14)" >&2
    return 1
  fi
}

# build_and_test PRESET [CTEST-OPTION...]: the test preset of the same name says which tests and how.
build_and_test() {
  local preset=$1
  shift
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" "$@"
}

# Optimised, with the benchmarks: g++ warns of some things only at -O2.
build_release() {
  cmake --preset release >/dev/null
  cmake --build --preset release -j "$jobs"
}

# Every target over its committed seeds, then a few seconds of fuzzing; the corpora and logs of this run
# stay in build/fuzz-run, so the seeds are never written to.
run_fuzzers() {
  rm -rf build/fuzz-run
  FUZZ_CORPUS_DIR="$PWD/build/fuzz-run" scripts/fuzz.sh "${FUZZ_SECONDS:-5}"
}

stage setup scripts/setup.sh
stage format check_format
# Before the tests: the browser tests serve the site it builds.
stage web scripts/web.sh
stage debug build_and_test debug -j "$jobs"
stage clang build_and_test clang -j "$jobs"
# One test at a time, so that the threads of a worker test have the cores to themselves.
stage "tsan (worker tests)" build_and_test tsan
stage release build_release
stage fuzz run_fuzzers
echo "== all tests passed in $((SECONDS - started)) s"
