#!/usr/bin/env bash
# Builds libpng and libjpeg-turbo from Debian's source packages with clang-16, ASan + UBSan and coverage
# instrumentation, as static libraries, so that the picture decoding target sees inside the decoders.
# Usage: scripts/fuzz-image-libs.sh PREFIX    (installs into PREFIX; prints nothing else on success)
# Needs the deb-src lines of Debian's archive; adds them when missing. For fuzzing only: the player and
# the tests always use the system's libraries.
set -euo pipefail
prefix=${1:?usage: scripts/fuzz-image-libs.sh PREFIX}
mkdir -p "$prefix"
prefix=$(cd "$prefix" && pwd)
if [ -f "$prefix/lib/libturbojpeg.a" ] && [ -f "$prefix/lib/libpng16.a" ]; then
  exit 0
fi
src="$prefix/src"
mkdir -p "$src"
if ! grep -rqs "deb-src" /etc/apt/sources.list /etc/apt/sources.list.d/; then
  sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources >/etc/apt/sources.list.d/debian-src.sources
  apt-get update -qq
fi
cd "$src"
# The security archive may hold a newer packaging than it serves; the upstream tarball is what matters.
apt-get source -qq --download-only libpng1.6 libjpeg-turbo >/dev/null 2>&1 || true
for tarball in libpng1.6_*.orig.tar.* libjpeg-turbo_*.orig.tar.*; do
  [ -f "$tarball" ] || { echo "fuzz-image-libs: could not fetch the source of ${tarball%%_*}" >&2; exit 1; }
  tar xf "$tarball"
done
flags="-fsanitize=address,undefined,fuzzer-no-link -fno-omit-frame-pointer -g -O1"
common=(-DCMAKE_C_COMPILER=clang-16 "-DCMAKE_C_FLAGS=$flags" -DCMAKE_POSITION_INDEPENDENT_CODE=ON
        "-DCMAKE_INSTALL_PREFIX=$prefix" "-DCMAKE_INSTALL_LIBDIR=$prefix/lib")
(cd libjpeg-turbo-*/ && cmake -S . -B build "${common[@]}" -DWITH_SIMD=0 -DENABLE_SHARED=0 -DENABLE_STATIC=1 &&
  cmake --build build -j "$(nproc)" && cmake --install build) >"$src/build.log" 2>&1
(cd libpng-*/ && cmake -S . -B build "${common[@]}" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF &&
  cmake --build build -j "$(nproc)" && cmake --install build) >>"$src/build.log" 2>&1
