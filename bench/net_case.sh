#!/usr/bin/env bash
# One case of bench/net_lockstep.sh: MACHINES machines in network namespaces
# with DELAY each way on every member's link (the host's own link has none)
# and LOSS percent of UDP lost on every machine, playing an online game for
# FRAMES frames at the game's own pace, the host choosing the input delay.
# Prints "MACHINES DELAY LOSS D RTT STALLED_PER_MINUTE MS_PER_FRAME
# SKIPPED_PER_MINUTE": the delay the host plays with at the end, the mean
# round trip host-member (ms), and the worst machine's figures. With VIA
# "room" the machines meet in a room of a relay (RELAY, the program) that runs
# in the host's namespace, so that every path crosses the same delayed links
# as in direct play: the difference is the relay's alone.
#
# Stalled frames are the time lost waiting, in 16 ms frames: a machine that
# ran F frames in T ms lost T - 16 F (its clock drops what a stall costs, so
# nothing is caught up afterwards). Skipped passes are the frames drawn
# without a step because the inputs had not come within the pass's wait.
#
#   bench/net_case.sh PLAYER FRAMES MACHINES DELAY LOSS [VIA RELAY]
set -euo pipefail
source "$(dirname "$0")/../tests/netns/lib.sh"
player=$1 frames=$2 machines=$3 delay=$4 loss=$5 via=${6:-direct} relay=${7:-}
relaypid=
trap '[ -z "$relaypid" ] || kill "$relaypid" 2>/dev/null || true; NetnsCleanup' EXIT
NetnsSkipUnlessAble >/dev/null
NetnsUp "$machines" "$delay" "$loss"
if [ "$via" = room ]; then
  # The relay stands beside the host only to share its links: the way
  # between them (loopback) loses nothing, as it does not exist in direct play.
  [ "$loss" = 0 ] || ip netns exec "$NETNS_PREFIX-h1" nft insert rule inet loss in iifname lo accept
  ip netns exec "$NETNS_PREFIX-h1" "$relay" --udp 27316 --ws 8080 >"$NETNS_WORK/relay.log" 2>&1 &
  relaypid=$!
  sleep 0.3
fi
for k in $(seq 1 "$machines"); do
  mkdir -p "$NETNS_WORK/home$k"
  if [ "$k" -eq 1 ]; then role=(--host 27315); else role=(--join 10.99.0.1:27315); fi
  if [ "$via" = room ] && [ "$k" -eq 1 ]; then role=(--relay 10.99.0.1:27316 --code-file "$NETNS_WORK/code"); fi
  if [ "$via" = room ] && [ "$k" -gt 1 ]; then
    for _ in $(seq 1 200); do [ -s "$NETNS_WORK/code" ] && break; sleep 0.05; done
    role=(--relay 10.99.0.1:27316 --join "$(cat "$NETNS_WORK/code" 2>/dev/null || echo NONE)")
  fi
  NetnsRun "$k" timeout $((frames / 20 + 240)) "$player" "${role[@]}" --machines "$machines" --seed "$k" \
    --frames "$frames" --linger 5000 --paced --home "$NETNS_WORK/home$k" --result "$NETNS_WORK/result$k" \
    >"$NETNS_WORK/log$k" 2>&1
  # The host first: a join that nobody answers gives up after a few seconds.
  [ "$k" -eq 1 ] && sleep 1
done
if ! NetnsWait; then
  echo "$machines $delay $loss failed $via"
  exit 0
fi
for k in $(seq 1 "$machines"); do cat "$NETNS_WORK/result$k.stats"; echo end; done | awk \
  -v m="$machines" -v net="$delay" -v loss="$loss" -v via="$via" '
  /^ms/ { ms = $2 } /^frames/ { f = $2 } /^stalled/ { s = $2 } /^delay/ { if (d == "") d = $2 }
  /^rtt/ { if (rtt == "") rtt = $2 }
  /^end/ { minutes = f * ms / 60000; lost = f * ms - f * 16; if (lost < 0) lost = 0; perMin = lost / 16 / minutes
           if (perMin > worst) worst = perMin; if (ms > slowest) slowest = ms
           if (s / minutes > skipped) skipped = s / minutes }
  END { printf "%s %s %s %s %.0f %.1f %.2f %.1f %s\n", m, net, loss, d, rtt, worst, slowest, skipped, via }'
