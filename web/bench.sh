#!/usr/bin/env bash
# What the page's loop on the browser's animation frames saves against the
# game's own loop through ASYNCIFY: both builds of the same sources, their
# download sizes, the time from navigation to the first frame, and the main
# thread's time per drawn frame while the title screen idles, measured in
# headless Chromium. Not part of the test run.
#
#   web/bench.sh [RUNS]    # default 5 page loads per build; figures are medians
set -euo pipefail
source "$(dirname "$0")/../scripts/setup.sh"
runs=${1:-5}

# The page as web.sh makes it (build-web/), and the same page with the game's
# own loop (build-web-ownloop/, against the same libraries and data).
"$NORVANE_ROOT/web.sh" >/dev/null
NorvaneWebEnv
prefix=$("$NORVANE_ROOT/scripts/deps.sh" web | tail -1)
own=$NORVANE_ROOT/build-web-ownloop
if [ ! -f "$own/build.ninja" ]; then
  emcmake cmake -S "$NORVANE_ROOT" -B "$own" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DNORVANE_TESTS=OFF -DNORVANE_BENCH=OFF -DNORVANE_DATA_DIR="$NORVANE_ROOT/build/data" \
    -DCMAKE_FIND_ROOT_PATH="$prefix" -DCMAKE_PREFIX_PATH="$prefix" -DNORVANE_WEB_OWN_LOOP=ON >/dev/null
fi
cmake --build "$own" -j "$NORVANE_JOBS" >/dev/null

npm_dir=$NORVANE_ROOT/build-web/npm
if [ ! -d "$npm_dir/node_modules" ]; then
  mkdir -p "$npm_dir"
  cp "$NORVANE_ROOT/web/package.json" "$NORVANE_ROOT/web/package-lock.json" "$npm_dir/"
  (cd "$npm_dir" && npm ci --no-audit --no-fund --ignore-scripts >/dev/null)
fi
NODE_PATH=$npm_dir/node_modules node "$NORVANE_ROOT/web/bench.js" "$runs" \
  "own loop (ASYNCIFY)=$own/site" "animation frames=$NORVANE_ROOT/build-web/site"
