#!/usr/bin/env bash
# A whole party server from a clone: installs what is missing, builds the
# room relay and the browser build of the game (./web.sh), and starts the
# relay serving the page, its WebSockets, its counters and ENet's rooms.
#
#   ./relay.sh [--no-site] [RELAY OPTIONS...]   e.g. ./relay.sh --ws 8443 --cert c.pem --key k.pem
#
# Defaults: ENet on UDP 27316, the page, WebSockets and /metrics on TCP 8080
# (see `norvane-relay --help`). --no-site starts the relay alone, without
# building the page (and without emscripten and Chromium).
set -euo pipefail
source "$(dirname "$0")/scripts/setup.sh"

site=1
if [ "${1:-}" = --no-site ]; then
  site=0
  shift
fi
NorvaneInstallPackages "${NORVANE_PLAY_PACKAGES[@]}"
NorvaneGameTree norvane-relay
options=()
if [ $site -eq 1 ]; then
  "$NORVANE_ROOT/web.sh"
  options=(--site "$NORVANE_ROOT/build-web/site")
fi
exec "$NORVANE_ROOT/build/relay/norvane-relay" "${options[@]}" "$@"
