#!/usr/bin/env bash
# Installs what is missing, builds the game and its data, and starts it.
set -euo pipefail
source "$(dirname "$0")/scripts/setup.sh"
NorvaneInstallPackages "${NORVANE_PLAY_PACKAGES[@]}"
NorvaneGameTree norvane norvane_data
# The game reads data/ relative to the working directory; a replay file named
# from here is found from there too.
if [ "${1-}" = --replay ] && [ $# -ge 2 ] && [ "${2#/}" = "$2" ]; then
  set -- --replay "$PWD/$2" "${@:3}"
fi
cd "$NORVANE_ROOT/build"
exec ./norvane "$@"
