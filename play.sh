#!/usr/bin/env bash
# Installs what is missing, builds the game and its data, and starts it.
set -euo pipefail
source "$(dirname "$0")/scripts/setup.sh"
NorvaneInstallPackages
NorvaneBuild "$NORVANE_ROOT/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
# The game reads data/ relative to the working directory.
cd "$NORVANE_ROOT/build"
exec ./norvane
