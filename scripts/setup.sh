#!/usr/bin/env bash
# Shared by play.sh and test.sh: installs the Debian packages that are missing
# (and only those), then configures and builds a tree. Safe to run again: a
# second run installs nothing and rebuilds only what changed.
set -euo pipefail

NORVANE_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

NORVANE_PACKAGES=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libsdl2-dev libsdl2-image-dev libsdl2-ttf-dev libsdl2-mixer-dev libchipmunk-dev
  libvorbis-dev libcairo2-dev
  fonts-cherrybomb
  xvfb xdotool imagemagick x11-apps
  openbox x11-utils
)

NorvaneInstallPackages() {
  local missing=() p
  for p in "${NORVANE_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  "${sudo[@]}" apt-get update
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}"
}

# NorvaneBuild DIR [cmake options...]: configure once, then build incrementally.
NorvaneBuild() {
  local dir=$1; shift
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    cmake -S "$NORVANE_ROOT" -B "$dir" -G Ninja "$@"
  fi
  cmake --build "$dir" -j "$(nproc)"
}
