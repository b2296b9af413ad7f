#!/usr/bin/env bash
# The room relay's CPU and memory at the game's packet rate (bench/relay_load.cpp):
#
#   bench/relay_load.sh [ROOMS...]     # default: 100 and 250 rooms of four machines, 20 s each
#
# Builds build/ with the benchmarks and runs the load once per room count.
set -euo pipefail
source "$(dirname "$0")/../scripts/setup.sh"
NorvaneInstallPackages "${NORVANE_PLAY_PACKAGES[@]}" "${NORVANE_TEST_PACKAGES[@]}"
dir=$NORVANE_ROOT/build
NorvaneConfigure "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNORVANE_TESTS=ON -DNORVANE_BENCH=ON
cmake --build "$dir" -j "$NORVANE_JOBS" --target relay_load norvane-relay
[ $# -gt 0 ] || set -- 100 250
for rooms in "$@"; do
  echo "== $rooms rooms"
  "$dir/bench/relay_load" "$dir/relay/norvane-relay" "$rooms" "${NORVANE_RELAY_SECONDS:-20}"
done
