#!/usr/bin/env bash
# Installs what is missing, builds the game and its data, and starts it.
set -euo pipefail
source "$(dirname "$0")/scripts/setup.sh"
NorvaneInstallPackages "${NORVANE_PLAY_PACKAGES[@]}"
NorvaneGameTree norvane norvane_data
# The game reads data/ relative to the working directory.
cd "$NORVANE_ROOT/build"
exec ./norvane "$@"
