#!/usr/bin/env bash
# A whole party server from a clone: installs what is missing, builds the
# room relay, its channel service and the browser build of the game
# (./web.sh), and starts the relay serving the page, its WebSockets, its
# counters and ENet's rooms, with the channel service beside it that
# carries the pages' data channels. Both stop together (Ctrl-C, SIGTERM, or
# either one ending).
#
#   ./relay.sh [--no-site] [RELAY OPTIONS...]   e.g. ./relay.sh --ws 8443 --cert c.pem --key k.pem
#
# Defaults: ENet on UDP 27316, the page, WebSockets and /metrics on TCP 8080,
# the channel service on 127.0.0.1 port 27317 (--channels PORT, 0 for none;
# see `norvane-relay --help`). --no-site starts the relay alone, without
# building the page (and without emscripten and Chromium).
set -euo pipefail
source "$(dirname "$0")/scripts/setup.sh"

site=1
if [ "${1:-}" = --no-site ]; then
  site=0
  shift
fi
NorvaneInstallPackages "${NORVANE_PLAY_PACKAGES[@]}"
NorvaneInstallChannelsPackages
NorvaneGameTree norvane-relay norvane-channels
options=()
if [ $site -eq 1 ]; then
  "$NORVANE_ROOT/web.sh"
  options=(--site "$NORVANE_ROOT/build-web/site")
fi
# The service goes to the relay's --channels port, whichever it is.
channels=27317
args=("$@")
for ((k = 0; k + 1 < ${#args[@]}; k++)); do
  [ "${args[k]}" = --channels ] && channels=${args[k + 1]}
done

"$NORVANE_ROOT/build/relay/norvane-relay" "${options[@]}" "$@" &
relay=$!
service=
if [ "$channels" != 0 ]; then
  # It waits for the relay's port by itself.
  node "$NORVANE_ROOT/build/relay/channels/channels.js" --port "$channels" &
  service=$!
fi
stop() {
  kill -TERM $relay $service 2>/dev/null || true
}
trap 'stop' INT TERM
wait -n $relay $service || true
stop
# The relay's own status: 0 when it was stopped.
status=0
wait $relay || status=$?
wait $service 2>/dev/null || true
exit $status
