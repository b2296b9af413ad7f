#!/usr/bin/env bash
# The browser build: the same game from the same src/, compiled to WebAssembly,
# written to one folder (build-web/site/) that any static web server can serve.
#
#   ./web.sh          install what is missing, build the libraries once (cached
#                     outside the clone), build the page
#   ./web.sh --test   the same, then the browser tests in headless Chromium
#                     (the room test takes the relay and a native machine
#                     from the Linux tree, build/)
set -euo pipefail
source "$(dirname "$0")/scripts/setup.sh"

test=0
for a in "$@"; do
  case $a in
    --test) test=1 ;;
    *) echo "usage: $0 [--test]" >&2; exit 2 ;;
  esac
done

WEB_BUILD=$NORVANE_ROOT/build-web
NorvaneWebEnv

NorvaneInstallPackages "${NORVANE_PLAY_PACKAGES[@]}"
NorvaneInstallWebPackages

# The generator is a desktop program: the page packs the data/ of the desktop build.
NorvaneGameTree norvane_data

start=$(date +%s)
prefix=$("$NORVANE_ROOT/scripts/deps.sh" web | tail -1)
echo "Web libraries: $prefix ($(( $(date +%s) - start )) s)"

if [ ! -f "$WEB_BUILD/build.ninja" ] || ! grep -q "^CMAKE_FIND_ROOT_PATH:.*=$prefix$" "$WEB_BUILD/CMakeCache.txt"; then
  rm -rf "$WEB_BUILD"
  emcmake cmake -S "$NORVANE_ROOT" -B "$WEB_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DNORVANE_TESTS=OFF -DNORVANE_BENCH=OFF -DNORVANE_DATA_DIR="$NORVANE_ROOT/build/data" \
    -DCMAKE_FIND_ROOT_PATH="$prefix" -DCMAKE_PREFIX_PATH="$prefix"
fi
cmake --build "$WEB_BUILD" -j "$NORVANE_JOBS"
echo "The page: $WEB_BUILD/site/ (serve it with: python3 -m http.server -d $WEB_BUILD/site)"
# What a player downloads, as served plainly and gzip'd.
total=0 total_gz=0
for f in norvane.wasm norvane.js norvane.data; do
  n=$(stat -c %s "$WEB_BUILD/site/$f"); gz=$(gzip -9 -c "$WEB_BUILD/site/$f" | wc -c)
  echo "  $f: $n bytes, $gz gzip'd"
  total=$((total + n)) total_gz=$((total_gz + gz))
done
echo "  download: $total bytes, $total_gz gzip'd"

[ $test -eq 1 ] || exit 0

# puppeteer-core at the version pinned in web/package-lock.json, outside the sources.
npm_dir=$WEB_BUILD/npm
if ! cmp -s "$NORVANE_ROOT/web/package-lock.json" "$npm_dir/package-lock.json" 2>/dev/null || [ ! -d "$npm_dir/node_modules" ]; then
  rm -rf "$npm_dir"
  mkdir -p "$npm_dir"
  cp "$NORVANE_ROOT/web/package.json" "$NORVANE_ROOT/web/package-lock.json" "$npm_dir/"
  (cd "$npm_dir" && npm ci --no-audit --no-fund --ignore-scripts)
fi
status=0
NODE_PATH=$npm_dir/node_modules timeout 600 node "$NORVANE_ROOT/web/browser_test.js" \
  "$WEB_BUILD/site" "$WEB_BUILD/test-output" || status=1
# Phones and tablets: touch, the pause button, the manifest, offline play.
NODE_PATH=$npm_dir/node_modules timeout 600 node "$NORVANE_ROOT/web/touch_test.js" \
  "$WEB_BUILD/site" "$WEB_BUILD/test-output" || status=1
# Pages in a room of the real relay with a native host: the relay and the
# host's scripted machine come from the Linux tree (./test.sh builds its tests).
if grep -q '^build tests/online_player:' "$NORVANE_ROOT/build/build.ninja" 2>/dev/null; then
  cmake --build "$NORVANE_ROOT/build" -j "$NORVANE_JOBS" --target norvane-relay norvane-channels online_player
fi
NODE_PATH=$npm_dir/node_modules timeout 900 node "$NORVANE_ROOT/web/room_test.js" \
  "$WEB_BUILD/site" "$WEB_BUILD/test-output" "$NORVANE_ROOT/build" || status=1
exit $status
