#!/usr/bin/env bash
# Builds the web edition's C/C++ dependencies as static wasm libraries into one prefix, from Debian's
# source packages: Emscripten's own ports download from the internet, which these machines cannot do.
#
# The prefix lives in a cache outside the clone (WEB_DEPS_CACHE, default
# ${XDG_CACHE_HOME:-$HOME/.cache}/mod-catalog-web), in a folder named after a key made of emcc's
# version, each source package's version and this script's own text. Any change there means a new
# prefix built whole: the libraries depend on each other (libpng and freetype on zlib, harfbuzz on
# freetype and freetype on harfbuzz, SDL2_ttf on freetype, harfbuzz and SDL2), so rebuilding one into another's prefix would leave the rest built against the
# old one. A finished prefix is never touched again, and an old one stays until removed by hand (another
# checkout may still use it); a warm run only checks the key. Each library
# leaves a stamp when installed, so a run cut short resumes with the next library.
#
# No -pthread by default: objects built with it do not link with objects built without it, so threads
# need every library rebuilt into a prefix of their own (WEB_DEPS_PTHREADS=1, for the threads prototype
# in bench/web-threads/; the web edition has one thread).
# Exceptions: C code needs no flag; the one C++ library (simdjson) is built with WEB_EXCEPTIONS
# (default -fexceptions; -fwasm-exceptions is the other choice), which the consumer must match: the
# two models do not link together, and without either a throw aborts.
#
# Usage: scripts/web-deps.sh [--print-prefix]. The last line printed is the prefix. Run
# scripts/web-setup.sh first. A consumer passes -DCMAKE_FIND_ROOT_PATH=<prefix> to emcmake (the
# Emscripten toolchain file searches only its find roots); SDL2_ttf, built static, installs no .pc
# file, only its CMake package config (lib/cmake/SDL2_ttf), so find it with find_package(SDL2_ttf).
set -euo pipefail

export NODE_PATH=/usr/share/nodejs
jobs=${WEB_DEPS_JOBS:-6}
exceptions=${WEB_EXCEPTIONS:--fexceptions}
# WEB_DEPS_PTHREADS=1: every library with -pthread, into a cache of its own (the threads prototype in
# bench/web-threads/ only; the product has one thread).
pthreads=${WEB_DEPS_PTHREADS:-0}
suffix=$([ "$pthreads" = 1 ] && echo -pthreads || true)
root=${WEB_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/mod-catalog-web$suffix}
thread_flag=$([ "$pthreads" = 1 ] && echo -pthread || true)
sdl_threads=()
if [ "$pthreads" = 1 ]; then
  sdl_threads=(-DSDL_PTHREADS=ON)
fi

# Build order: each library after those it finds in the prefix.
libraries=(zlib libpng1.6 libjpeg-turbo freetype harfbuzz fribidi libsdl2 libsdl2-ttf simdjson nlohmann-json3)

for tool in emcc emcmake emconfigure emmake node apt-get dpkg-source flock; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "web-deps: '$tool' is missing; run scripts/web-setup.sh first." >&2
    exit 1
  fi
done

# The versions `apt-get source` would fetch, from the names of their .dsc files (without the epoch);
# one apt call for all, as each costs more than the rest of a warm run.
if ! uris=$(apt-get source --print-uris -qq "${libraries[@]}"); then
  echo "web-deps: apt cannot find one of these source packages; run scripts/web-setup.sh first." >&2
  exit 1
fi
source_version() { sed -nE "s/.* $1_([^ ]+)\\.dsc .*/\\1/p" <<<"$uris" | head -n 1; }

emcc_version=$(emcc -dumpversion)
declare -A version
key_text="emcc $emcc_version"$'\n'"exceptions $exceptions"$'\n'"pthreads $pthreads"$'\n'
for lib in "${libraries[@]}"; do
  version[$lib]=$(source_version "$lib")
  if [ -z "${version[$lib]}" ]; then
    echo "web-deps: apt has no source package '$lib'; run scripts/web-setup.sh first." >&2
    exit 1
  fi
  key_text+="$lib ${version[$lib]}"$'\n'
done
key_text+=$(sha256sum <"${BASH_SOURCE[0]}")
key="emcc$emcc_version-$(sha256sum <<<"$key_text" | cut -c1-16)"
prefix=$root/$key

if [ "${1:-}" = --print-prefix ]; then
  echo "$prefix"
  exit 0
fi
if [ -f "$prefix/.stamps/complete" ]; then
  echo "web-deps: up to date, nothing to build"
  echo "$prefix"
  exit 0
fi

mkdir -p "$prefix/.stamps"
# Two builds of one prefix at once would install over each other.
exec 9>"$prefix.lock"
flock 9
work=$root/work-$key
rm -rf "$work"
mkdir -p "$work"

if [ -n "$thread_flag" ]; then
  # Every object with -pthread (atomics and bulk memory): these do not link with objects built without it.
  export CFLAGS=$thread_flag CXXFLAGS=$thread_flag LDFLAGS=$thread_flag
fi
# Whatever the build looks for comes from the prefix, never from the host's libraries.
export PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig:$prefix/share/pkgconfig
export PKG_CONFIG_PATH=
node=$(command -v node)
cmake_common=(
  -DCMAKE_BUILD_TYPE=Release
  # Configure checks that run their program (type sizes) fail under node 20 without this: the
  # module would try to fetch its .wasm by path.
  -DCMAKE_CROSSCOMPILING_EMULATOR="$node;--no-experimental-fetch"
  -DCMAKE_INSTALL_PREFIX="$prefix"
  -DCMAKE_FIND_ROOT_PATH="$prefix"
  -DCMAKE_PREFIX_PATH="$prefix"
  -DBUILD_SHARED_LIBS=OFF
)
cmake_build() {
  local src=$1
  shift
  emcmake cmake -S "$src" -B build "${cmake_common[@]}" "$@"
  cmake --build build -j "$jobs"
  cmake --install build
}

build_zlib() {
  cd "$1"
  emconfigure ./configure --static --prefix="$prefix"
  emmake make -j "$jobs" libz.a
  emmake make install
}
build_libpng1.6() {
  # Emscripten reports an x86 processor, on which libpng would compile in SSE2 code.
  cmake_build "$1" -DPNG_HARDWARE_OPTIMIZATIONS=OFF -DPNG_SHARED=OFF -DPNG_STATIC=ON \
    -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF
}
build_libjpeg-turbo() {
  # Only this one wants an absolute libdir: a relative one installs into the wrong folder.
  cmake_build "$1" -DWITH_SIMD=OFF -DWITH_TURBOJPEG=ON -DENABLE_SHARED=OFF -DENABLE_STATIC=ON \
    -DCMAKE_INSTALL_LIBDIR="$prefix/lib"
}
# With PNG: colour emoji are PNG bitmaps in the font. HarfBuzz and FreeType use each other, so FreeType
# is built first without it, and again with it once HarfBuzz is in the prefix (build_harfbuzz).
freetype_options=(-DFT_REQUIRE_ZLIB=ON -DFT_REQUIRE_PNG=ON -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_BROTLI=ON)
build_freetype() {
  cmake_build "$1" "${freetype_options[@]}" -DFT_DISABLE_HARFBUZZ=ON
}
build_harfbuzz() {
  cmake_build "$1" -DHB_HAVE_FREETYPE=ON -DHB_BUILD_SUBSET=OFF -DHB_BUILD_UTILS=OFF -DHB_HAVE_GLIB=OFF \
    -DHB_HAVE_ICU=OFF -DHB_HAVE_GOBJECT=OFF -DHB_HAVE_INTROSPECTION=OFF
  local again=$1/../freetype-again
  mkdir -p "$again"
  (
    cd "$again"
    apt-get source -qq freetype
    local src
    src=$(find . -mindepth 1 -maxdepth 1 -type d -print -quit)
    cd "$src"
    cmake_build . "${freetype_options[@]}" -DFT_REQUIRE_HARFBUZZ=ON
  )
}
build_fribidi() {
  cd "$1"
  # The library only: its tools and docs are not needed, and the docs want c2man. Its config.sub is
  # older than wasm32: a 32-bit host stands in, which also makes configure cross-compile (run nothing).
  emconfigure ./configure --prefix="$prefix" --disable-shared --enable-static --host=i686-pc-linux-gnu
  emmake make -j "$jobs" -C lib
  emmake make -C lib install
  emmake make install-pkgconfigDATA
}
build_libsdl2() {
  # The engine uses video and events only; the rest would be code in every page.
  cmake_build "$1" -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF "${sdl_threads[@]}" \
    -DSDL_AUDIO=OFF -DSDL_JOYSTICK=OFF -DSDL_HAPTIC=OFF -DSDL_HIDAPI=OFF -DSDL_POWER=OFF \
    -DSDL_SENSOR=OFF -DSDL_LOCALE=OFF -DSDL_MISC=OFF
}
build_libsdl2-ttf() {
  cmake_build "$1" -DSDL2TTF_VENDORED=OFF -DSDL2TTF_SAMPLES=OFF -DSDL2TTF_HARFBUZZ=ON
}
build_simdjson() {
  # Threads off: its threaded parse_many would want -pthread.
  cmake_build "$1" -DCMAKE_CXX_FLAGS="$exceptions $thread_flag" -DSIMDJSON_DEVELOPER_MODE=OFF \
    -DSIMDJSON_ENABLE_THREADS=OFF
}
build_nlohmann-json3() {
  # Header-only: its own install gives the headers with their CMake config and .pc file.
  cmake_build "$1" -DJSON_BuildTests=OFF -DJSON_Install=ON
}

started=$(date +%s)
for lib in "${libraries[@]}"; do
  stamp=$prefix/.stamps/$lib
  if [ -f "$stamp" ]; then
    echo "web-deps: $lib ${version[$lib]} already installed"
    continue
  fi
  lib_started=$(date +%s)
  dir=$work/$lib
  mkdir -p "$dir"
  log=$dir/build.log
  set +e
  (
    set -euo pipefail
    cd "$dir"
    apt-get source -qq "$lib"
    # The key names this version; an apt update in between would otherwise go unnoticed.
    [ -f "${lib}_${version[$lib]}.dsc" ]
    src=$(find . -mindepth 1 -maxdepth 1 -type d -print -quit)
    "build_$lib" "$dir/$src"
  ) >"$log" 2>&1
  rc=$?
  set -e
  if [ $rc -ne 0 ]; then
    tail -n 40 "$log" >&2
    echo "web-deps: $lib ${version[$lib]} failed; the whole log is $log" >&2
    exit 1
  fi
  echo "${version[$lib]}" >"$stamp"
  rm -rf "$dir"
  echo "web-deps: $lib ${version[$lib]} built in $(($(date +%s) - lib_started)) s"
done
printf '%s\n' "$key_text" >"$prefix/.stamps/key"
touch "$prefix/.stamps/complete"
rm -rf "$work"
echo "web-deps: all built in $(($(date +%s) - started)) s"
echo "$prefix"
