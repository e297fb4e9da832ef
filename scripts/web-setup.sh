#!/usr/bin/env bash
# Installs what the web edition's build needs, when any of it is missing: Debian's emscripten, and what
# `apt-get source` needs to fetch the dependencies' sources (dpkg-dev, and a deb-src entry in the apt
# sources, which a fresh machine does not have). Writes nothing into the clone. setup.sh runs it; it
# also runs on its own.
set -euo pipefail

packages=(emscripten dpkg-dev)
# Any source package the web dependencies come from: if apt knows it, the source indexes are in place.
probe_source=zlib
src_list=/etc/apt/sources.list.d/web-deps-src.sources

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
# apt's own field name, not a shell expansion.
# shellcheck disable=SC2016
# Output is read whole first: grep -q quitting early would fail the pipeline under pipefail.
has_src_entry() { grep -qx Sources <<<"$(apt-get indextargets --format '$(CREATED_BY)' 2>/dev/null)"; }
has_src_index() { grep -q "^Package: $probe_source\$" <<<"$(apt-cache showsrc "$probe_source" 2>/dev/null)"; }

if [ ${#missing[@]} -eq 0 ] && has_src_entry && has_src_index; then
  exit 0
fi
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
    SUDO=sudo
  else
    echo "web-setup: this needs root (to install ${missing[*]:-nothing} and configure apt sources)." >&2
    exit 1
  fi
else
  SUDO=
fi
export DEBIAN_FRONTEND=noninteractive

if ! has_src_entry; then
  # Mirror the binary entries as source entries, so sources come from the same archive and suites.
  # The security archive is left out: its source pool answers 404 through this project's mirror, and
  # apt-get source would pick its newer version and fail. Point releases (bookworm-updates) still
  # bring its fixes in.
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    echo "web-setup: adding source entries as $src_list"
    awk -v RS= -v ORS='\n\n' '!/debian-security/ { sub(/Types:[ \t]+deb\n/, "Types: deb-src\n"); print }' \
      /etc/apt/sources.list.d/debian.sources | $SUDO tee "$src_list" >/dev/null
  elif [ -f /etc/apt/sources.list ] && grep -qE '^deb[[:space:]]' /etc/apt/sources.list; then
    src_list=/etc/apt/sources.list.d/web-deps-src.list
    echo "web-setup: adding source entries as $src_list"
    grep -v debian-security /etc/apt/sources.list | sed -nE 's/^deb([[:space:]])/deb-src\1/p' |
      $SUDO tee "$src_list" >/dev/null
  else
    echo "web-setup: no Debian apt sources found to mirror as deb-src; add a deb-src entry by hand." >&2
    exit 1
  fi
fi
$SUDO apt-get update -qq
if [ ${#missing[@]} -gt 0 ]; then
  echo "web-setup: installing ${missing[*]}"
  $SUDO apt-get install -y -qq "${missing[@]}"
fi
if ! has_src_index; then
  echo "web-setup: apt still knows no source package '$probe_source' after update." >&2
  exit 1
fi
