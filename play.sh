#!/usr/bin/env bash
# Installs what is missing, builds the game and its data, and starts it.
set -euo pipefail
source "$(dirname "$0")/scripts/setup.sh"
NorvaneInstallPackages "${NORVANE_PLAY_PACKAGES[@]}"
# Only the game and its data: a tree made here has no tests or benchmarks,
# and a tree that test.sh made keeps them but does not rebuild them now.
if [ ! -f "$NORVANE_ROOT/build/CMakeCache.txt" ]; then
  NorvaneConfigure "$NORVANE_ROOT/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNORVANE_TESTS=OFF -DNORVANE_BENCH=OFF
fi
cmake --build "$NORVANE_ROOT/build" -j "$(nproc)" --target norvane norvane_data
# The game reads data/ relative to the working directory.
cd "$NORVANE_ROOT/build"
exec ./norvane
