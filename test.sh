#!/usr/bin/env bash
# Installs what is missing, builds the game twice (plain, and with the address
# and undefined-behaviour sanitizers), and runs every test in both: unit tests,
# scene tests and the end-to-end tests in a real window under Xvfb. The
# browser build (web.sh) is made and played in headless Chromium too, and the
# Windows build (win.sh) is made and tested under Wine.
set -euo pipefail
source "$(dirname "$0")/scripts/setup.sh"
NorvaneInstallPackages "${NORVANE_PLAY_PACKAGES[@]}" "${NORVANE_TEST_PACKAGES[@]}"
NorvaneInstallChannelsPackages
NorvaneBuild "$NORVANE_ROOT/build-asan" -DCMAKE_BUILD_TYPE=Debug -DNORVANE_SANITIZE=ON -DNORVANE_TESTS=ON -DNORVANE_BENCH=OFF
NorvaneBuild "$NORVANE_ROOT/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNORVANE_TESTS=ON -DNORVANE_BENCH=ON

status=0
# The browser build of the same game, and its tests in headless Chromium.
"$NORVANE_ROOT/web.sh" --test || status=1
# The Windows zip, its test programs under Wine and its exe end to end.
"$NORVANE_ROOT/win.sh" --test || status=1
(
  # Leaks are errors; only the media libraries' own known leaks are suppressed.
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:detect_odr_violation=0
  export LSAN_OPTIONS=suppressions=$NORVANE_ROOT/tests/lsan.supp:print_suppressions=0
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  ctest --test-dir "$NORVANE_ROOT/build-asan" -j "$NORVANE_JOBS" --output-on-failure
) || status=1
ctest --test-dir "$NORVANE_ROOT/build" -j "$NORVANE_JOBS" --output-on-failure || status=1
exit $status
