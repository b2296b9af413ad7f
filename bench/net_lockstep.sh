#!/usr/bin/env bash
# Online play under delay and loss, measured in network namespaces: stalled
# frames per minute (the time spent waiting for another machine's inputs, in
# 16 ms frames) and the mean frame time, at input delays 2 to 6, for 30 +- 10
# and 80 +- 20 ms each way, no loss and 5 %, two and four machines. Every
# machine is a real game process (tests/online_player, scripted players) at
# the game's own frame pace. Needs root (network namespaces); not part of the
# test run. Prints a Markdown table.
#
#   bench/net_lockstep.sh [SECONDS] [BUILD]   # 40 s of play per case by default, BUILD = build/
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-40}
build=${2:-$root/build}
player=$build/tests/online_player
[ -x "$player" ] || { echo "net_lockstep.sh: build $player first (./test.sh)"; exit 1; }
[ "$(id -u)" -eq 0 ] || { echo "net_lockstep.sh: network namespaces need root"; exit 1; }
frames=$((seconds * 1000 / 16))
# Each case has namespaces and wire filters of its own, so several run at once.
jobs=${NORVANE_BENCH_JOBS:-8}
cases=()
for m in 2 4; do for net in 30+10 80+20; do for loss in 0 5; do for d in 2 3 4 5 6; do
  cases+=("$m $net $loss $d")
done; done; done; done
printf '%s\n' "${cases[@]}" |
  xargs -P "$jobs" -L 1 bash "$root/bench/net_case.sh" "$player" "$frames" >"${TMPDIR:-/tmp}/net_lockstep.$$"
# A table like the measured one in the notes: one row per link and loss, a
# column per delay, "stalled frames per minute (ms per frame)".
sort -k1,1n -k2,2 -k3,3n -k4,4n "${TMPDIR:-/tmp}/net_lockstep.$$" | awk '
  { key = $1 " machines, " $2 " ms, " $3 " %"; if (!(key in seen)) { seen[key] = 1; order[n++] = key }
    if ($5 == "failed") cell[key, $4] = "failed"; else { cell[key, $4] = $6 " (" $7 ")"; rtt[key] = $5 } }
  END {
    print "| machines, one-way, loss | RTT ms | D=2 | 3 | 4 | 5 | 6 |"
    print "|---|---|---|---|---|---|---|"
    for (i = 0; i < n; i++) { k = order[i]; line = "| " k " | " rtt[k]
      for (d = 2; d <= 6; d++) line = line " | " cell[k, d]
      print line " |" } }'
rm -f "${TMPDIR:-/tmp}/net_lockstep.$$"
