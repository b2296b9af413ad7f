#!/usr/bin/env bash
# Shared by play.sh and test.sh: installs the Debian packages that are missing
# (and only those), then configures and builds a tree. Safe to run again: a
# second run installs nothing and rebuilds only what changed.
set -euo pipefail

NORVANE_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# What building and playing the game needs.
NORVANE_PLAY_PACKAGES=(
  build-essential cmake ninja-build pkg-config
  libsdl2-dev libsdl2-image-dev libsdl2-ttf-dev libsdl2-mixer-dev libchipmunk-dev
  libvorbis-dev libcairo2-dev
  fonts-cherrybomb
)
# What only the tests and benchmarks need: the test libraries, a real window
# under Xvfb driven by xdotool (with a window manager), and the tools that
# check the installed files and the Debian package.
NORVANE_TEST_PACKAGES=(
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xdotool imagemagick x11-apps
  openbox x11-utils
  desktop-file-utils appstream dpkg-dev file lintian
  clang-format
)

# NorvaneInstallPackages PACKAGE...: installs those of them that are missing.
NorvaneInstallPackages() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  "${sudo[@]}" apt-get update
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}"
}

# The browser build (web.sh): the compiler, the headless browser of its tests,
# and dpkg-dev to unpack the libraries' Debian sources. npm comes with some
# builds of Node; Debian's own is installed only when there is none.
NORVANE_WEB_PACKAGES=(emscripten chromium dpkg-dev)
NorvaneInstallWebPackages() {
  local packages=("${NORVANE_WEB_PACKAGES[@]}")
  command -v npm >/dev/null || packages+=(npm)
  NorvaneInstallPackages "${packages[@]}"
}

# NorvaneConfigure DIR [cmake options...]: makes the tree the first time, and
# sets the options given on every later call (cheap when nothing changed).
NorvaneConfigure() {
  local dir=$1; shift
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    cmake -S "$NORVANE_ROOT" -B "$dir" -G Ninja "$@"
  elif [ $# -gt 0 ]; then
    cmake -S "$NORVANE_ROOT" -B "$dir" "$@" >/dev/null
  fi
}

# NorvaneBuild DIR [cmake options...]: configure, then build everything incrementally.
NorvaneBuild() {
  local dir=$1
  NorvaneConfigure "$@"
  cmake --build "$dir" -j "$(nproc)"
}
