#!/usr/bin/env bash
# The Windows build: the same game from the same src/, cross-compiled with
# MinGW-w64 into one zip, build-win/Norvane-<version>-windows-x64.zip, with
# norvane.exe (static: nothing to install), data/ and the licences.
#
#   ./win.sh          install what is missing, build the libraries once (cached
#                     outside the clone), build the zip
#   ./win.sh --test   the same with the tests, then run them under Wine
set -euo pipefail
source "$(dirname "$0")/scripts/setup.sh"

test=0
for a in "$@"; do
  case $a in
    --test) test=1 ;;
    *) echo "usage: $0 [--test]" >&2; exit 2 ;;
  esac
done

WIN_BUILD=$NORVANE_ROOT/build-win

NorvaneInstallPackages "${NORVANE_PLAY_PACKAGES[@]}" "${NORVANE_WIN_PACKAGES[@]}"
[ $test -eq 0 ] || NorvaneInstallPackages --no-install-recommends "${NORVANE_WINE_TEST_PACKAGES[@]}"

# The generator is a desktop program: the zip takes the data/ and the icons
# of the desktop build. The tests play a Windows machine against the desktop
# tree's Linux ones, directly and in a room of its relay, when that tree has
# its tests (./test.sh makes it so).
linux_player=()
if [ $test -eq 1 ] && grep -q '^NORVANE_TESTS:BOOL=ON$' "$NORVANE_ROOT/build/CMakeCache.txt" 2>/dev/null; then
  linux_player=(online_player norvane-relay)
fi
NorvaneGameTree norvane_data "${linux_player[@]}"

start=$(date +%s)
prefix=$("$NORVANE_ROOT/scripts/deps.sh" win | tail -1)
echo "Windows libraries: $prefix ($(( $(date +%s) - start )) s)"
export PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig PKG_CONFIG_PATH=

# A tree made for other libraries starts afresh; the tests are built only
# when they are run.
tests=$([ $test -eq 1 ] && echo ON || echo OFF)
if [ -f "$WIN_BUILD/CMakeCache.txt" ] && ! grep -q "^CMAKE_FIND_ROOT_PATH:.*=$prefix$" "$WIN_BUILD/CMakeCache.txt"; then
  rm -rf "$WIN_BUILD"
fi
if [ ! -f "$WIN_BUILD/build.ninja" ]; then
  cmake -S "$NORVANE_ROOT" -B "$WIN_BUILD" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$NORVANE_ROOT/win/mingw64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DNORVANE_TESTS=$tests -DNORVANE_BENCH=OFF \
    -DNORVANE_DATA_DIR="$NORVANE_ROOT/build/data" -DNORVANE_ICON_DIR="$NORVANE_ROOT/build/icons" \
    -DNORVANE_LICENCE_DIR="$prefix/licences" -DCMAKE_FIND_ROOT_PATH="$prefix" -DCMAKE_PREFIX_PATH="$prefix"
else
  cmake "$WIN_BUILD" -DNORVANE_TESTS=$tests >/dev/null
fi
cmake --build "$WIN_BUILD" -j "$NORVANE_JOBS"
zip=$(ls "$WIN_BUILD"/Norvane-*-windows-x64.zip)
echo "The zip: $zip ($(stat -c %s "$zip") bytes)"

[ $test -eq 1 ] || exit 0
# Each program once, in one Wine prefix in the build tree; then the zip's exe
# end to end under Xvfb.
ctest --test-dir "$WIN_BUILD" -j "$NORVANE_JOBS" --output-on-failure
