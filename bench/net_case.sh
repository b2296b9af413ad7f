#!/usr/bin/env bash
# One case of bench/net_lockstep.sh: MACHINES machines in network namespaces
# with DELAY each way (on every member's link) and LOSS percent of UDP lost,
# playing an online game at input delay D for FRAMES frames at the game's own
# pace. Prints "MACHINES DELAY LOSS D RTT STALLED_PER_MINUTE MS_PER_FRAME",
# the worst machine's figures.
#
#   bench/net_case.sh PLAYER FRAMES MACHINES DELAY LOSS D
set -euo pipefail
source "$(dirname "$0")/../tests/netns/lib.sh"
player=$1 frames=$2 machines=$3 delay=$4 loss=$5 d=$6
NetnsSkipUnlessAble >/dev/null
NetnsUp "$machines" "$delay" "$loss"
for k in $(seq 1 "$machines"); do
  mkdir -p "$NETNS_WORK/home$k"
  if [ "$k" -eq 1 ]; then role=(--host 27315 --delay "$d"); else role=(--join 10.99.0.1:27315); fi
  NetnsRun "$k" timeout $((frames / 20 + 240)) "$player" "${role[@]}" --machines "$machines" --seed "$k" \
    --frames "$frames" --linger 5000 --paced --home "$NETNS_WORK/home$k" --result "$NETNS_WORK/result$k" \
    >"$NETNS_WORK/log$k" 2>&1
done
if ! NetnsWait; then
  echo "$machines $delay $loss $d failed"
  exit 0
fi
# The waiting time in frames per minute of play, and the mean frame time:
# the worst machine's.
for k in $(seq 1 "$machines"); do cat "$NETNS_WORK/result$k.stats"; echo end; done | awk \
  -v m="$machines" -v net="$delay" -v loss="$loss" -v d="$d" '
  /^stalled/ { s = $2 } /^ms/ { ms = $2 } /^frames/ { f = $2 } /^rtt/ { if (rtt == "") rtt = $2 }
  /^end/ { perMin = s / (f * ms / 60000); if (perMin > worst) worst = perMin; if (ms > slowest) slowest = ms }
  END { printf "%s %s %s %s %.0f %.0f %.1f\n", m, net, loss, d, rtt, worst, slowest }'
