#!/usr/bin/env bash
# Installs what the build, the tests and the demo need, when any of it is missing: Debian packages, the
# web edition's compiler (web-setup.sh), a headless Chromium and node with the browser tests' npm packages.
# Quick when everything is there: it runs before every test command.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
packages=(
  build-essential cmake pkg-config g++ clang-16 libclang-rt-16-dev clang-format
  libcurl4-openssl-dev libssl-dev libsdl2-dev libsdl2-ttf-dev fonts-dejavu-core
  libharfbuzz-dev libfribidi-dev fonts-noto-core fonts-noto-cjk fonts-noto-color-emoji
  libsimdjson-dev nlohmann-json3-dev libturbojpeg0-dev libpng-dev
  libcpp-httplib-dev libcli11-dev libgtest-dev libgmock-dev libbenchmark-dev
  curl zip python3
)
# Without recommends: Chromium's pull in a desktop (printing, notifications) that a headless run never uses.
browser_packages=(chromium fonts-liberation)

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
missing=()
for p in "${packages[@]}"; do
  installed "$p" || missing+=("$p")
done
browser_missing=()
for p in "${browser_packages[@]}"; do
  installed "$p" || browser_missing+=("$p")
done
# By command, not by package: a node from elsewhere (NodeSource's bundles npm) is as good, and Debian's npm
# package would conflict with it.
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  browser_missing+=(nodejs npm)
fi

if [ ${#missing[@]} -gt 0 ] || [ ${#browser_missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]} ${browser_missing[*]}"
  if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
      SUDO=sudo
    else
      echo "setup: these packages are missing and this is not root. Run:" >&2
      echo "  sudo apt-get update && sudo apt-get install -y ${missing[*]} ${browser_missing[*]}" >&2
      exit 1
    fi
  else
    SUDO=
  fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  if [ ${#missing[@]} -gt 0 ]; then
    # With recommends: clang-16 finds its sanitizer runtimes through them, among others.
    $SUDO apt-get install -y -qq "${missing[@]}"
  fi
  if [ ${#browser_missing[@]} -gt 0 ]; then
    $SUDO apt-get install -y -qq --no-install-recommends "${browser_missing[@]}"
  fi
fi

"$root/scripts/web-setup.sh"

# The browser tests' node packages, from the committed lock. The lock that was installed is kept beside
# them, so a changed lock reinstalls and an unchanged one costs nothing.
web_tests="$root/tests/web"
if ! cmp -s "$web_tests/package-lock.json" "$web_tests/node_modules/.installed-lock.json"; then
  echo "setup: installing the browser tests' node packages (npm ci in tests/web)"
  # The tests drive the system's Chromium; puppeteer must not fetch a browser of its own.
  (cd "$web_tests" && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error)
  cp "$web_tests/package-lock.json" "$web_tests/node_modules/.installed-lock.json"
fi
