#!/usr/bin/env bash
# Shared by play.sh, test.sh, web.sh and the scripts beside this one:
# installs the Debian packages that are missing (and only those), then
# configures and builds a tree. Safe to run again: a second run installs
# nothing and rebuilds only what changed.
set -euo pipefail

NORVANE_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# Parallel jobs of every build and test run; set it lower on a shared machine.
NORVANE_JOBS=${NORVANE_JOBS:-$(nproc)}

# What building and playing the game needs, and the room relay beside it
# (libwebsockets-dev brings the TLS and event-loop headers its CMake files
# look for).
NORVANE_PLAY_PACKAGES=(
  build-essential cmake ninja-build pkg-config
  libsdl2-dev libsdl2-image-dev libsdl2-ttf-dev libsdl2-mixer-dev libchipmunk-dev libenet-dev
  libvorbis-dev libcairo2-dev
  fonts-cherrybomb
  libwebsockets-dev
)
# What only the tests and benchmarks need: the test libraries, a real window
# under Xvfb driven by xdotool (with a window manager), and the tools that
# check the installed files and the Debian package, and the network
# namespaces of the online tests (bridges, delay and loss), and openssl for
# the relay test's certificate.
NORVANE_TEST_PACKAGES=(
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xdotool imagemagick x11-apps
  openbox x11-utils
  desktop-file-utils appstream dpkg-dev file lintian
  clang-format
  nftables vde-switch vde-wirefilter iproute2
  openssl
)

# NorvaneInstallPackages [--no-install-recommends] PACKAGE...: installs those
# of them that are missing (without what they only recommend, if asked).
NorvaneInstallPackages() {
  local apt_opts=() missing=() p
  if [ "${1:-}" = --no-install-recommends ]; then
    apt_opts=(--no-install-recommends)
    shift
  fi
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  "${sudo[@]}" apt-get update
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y "${apt_opts[@]}" "${missing[@]}"
}

# The relay's channel service (relay/channels), which carries browsers' data
# channels: Node (18.20 or later: Debian 12's), and npm to install its two
# packages from their lock when the relay is built. npm comes with some
# builds of Node; Debian's own is installed only when there is none.
NorvaneInstallChannelsPackages() {
  local packages=(nodejs)
  command -v npm >/dev/null || packages+=(npm)
  NorvaneInstallPackages "${packages[@]}"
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
# The Windows build (win.sh): the posix-thread MinGW-w64 compiler (the
# win32-thread one cannot build GoogleTest), ImageMagick for the exe's icon,
# and dpkg-dev to unpack the libraries' Debian sources.
NORVANE_WIN_PACKAGES=(g++-mingw-w64-x86-64-posix imagemagick dpkg-dev)
# Its tests: Wine without what it only recommends (12 packages instead of
# 69), Xvfb and xdotool for the window, unzip for the player's view of the zip.
NORVANE_WINE_TEST_PACKAGES=(wine wine64 xvfb xdotool x11-utils unzip)
# What emcc needs from Debian's packages, for web.sh and scripts/deps.sh alike.
NorvaneWebEnv() {
  export NODE_PATH=/usr/share/nodejs     # Debian's acorn, for emcc's JS optimiser
  export EMSDK_PYTHON=/usr/bin/python3   # python3 on PATH may be another interpreter
}

# NorvaneDebianMirror: the address of Debian 12's main archive as this
# machine's apt has it (deb822 sources first, then sources.list), for
# debootstrap and for the source packages of the browser build.
NorvaneDebianMirror() {
  local f uri
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    uri=$(awk 'BEGIN { RS = ""; FS = "\n" }
      { uri = ""; suite = 0; deb = 0
        for (i = 1; i <= NF; i++) {
          if ($i ~ /^URIs:/) { split($i, a, " "); uri = a[2] }
          if ($i ~ /^Suites:/ && $i ~ /[ \t]bookworm([ \t]|$)/) suite = 1
          if ($i ~ /^Types:/ && $i ~ /[ \t]deb([ \t]|$)/) deb = 1 }
        if (suite && deb && uri != "") { print uri; exit } }' "$f")
    [ -n "$uri" ] && { echo "$uri"; return 0; }
  done
  # One-line form, with or without [options] before the address.
  if [ -f /etc/apt/sources.list ]; then
    awk '$1 == "deb" { sub(/\[[^]]*\][ \t]*/, ""); if ($3 == "bookworm") { print $2; exit } }' /etc/apt/sources.list
  fi
  # Nothing printed when there is none: the caller says so.
  return 0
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
  # && and not a new line: called on the left of || (as package_check.sh
  # does), a function runs without errexit.
  NorvaneConfigure "$@" && cmake --build "$dir" -j "$NORVANE_JOBS"
}

# NorvaneGameTree TARGET...: builds those targets in build/, the tree of
# play.sh and web.sh. Made here it has the game alone, so none of the test
# packages are needed; a tree that test.sh made keeps its tests and
# benchmarks, but they are not rebuilt now.
NorvaneGameTree() {
  local dir=$NORVANE_ROOT/build
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    NorvaneConfigure "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNORVANE_TESTS=OFF -DNORVANE_BENCH=OFF
  fi
  cmake --build "$dir" -j "$NORVANE_JOBS" --target "$@"
}
