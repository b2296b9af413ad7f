#!/usr/bin/env bash
# Online play under delay and loss, measured in network namespaces with the
# project's wire filters: for two and four machines at 10, 30 +- 10 and
# 80 +- 20 ms each way on every member's link, no loss and 5 %, the input
# delay the host chose (and chose again during play), the stalled frames per
# minute (and the passes drawn without a step), the mean frame time, and the delay the players feel (the delay in
# frames times 16 ms, plus the stalls' time per frame) against its floor:
# half the round trip over the path the inputs take, in frames (one link
# host-member for two machines, two for a member's inputs to another member
# with four: each member's link is delayed, so even a direct path crosses two).
# Every machine is a real game process (tests/online_player, scripted
# players) at the game's own frame pace. Needs root; not part of the test
# run. Prints a Markdown table. Goal: at most 5 stalled frames a minute in
# every case, the delay within floor + 2.
#
#   bench/net_lockstep.sh [SECONDS] [BUILD]   # 60 s of play per case by default, BUILD = build/
#   NORVANE_BENCH_CASES="2 30+10 5" bench/net_lockstep.sh 30   # only these cases (machines, one way, loss)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
build=${2:-$root/build}
player=$build/tests/online_player
[ -x "$player" ] || { echo "net_lockstep.sh: build $player first (./test.sh)"; exit 1; }
[ "$(id -u)" -eq 0 ] || { echo "net_lockstep.sh: network namespaces need root"; exit 1; }
frames=$((seconds * 1000 / 16))
# Each case has namespaces and wire filters of its own, so several run at once.
jobs=${NORVANE_BENCH_JOBS:-6}
cases=()
if [ -n "${NORVANE_BENCH_CASES:-}" ]; then
  while read -r c; do [ -n "$c" ] && cases+=("$c"); done <<<"$(echo "$NORVANE_BENCH_CASES" | tr ',' '\n')"
else
  for m in 2 4; do for net in 10 30+10 80+20; do for loss in 0 5; do cases+=("$m $net $loss"); done; done; done
fi
out="${TMPDIR:-/tmp}/net_lockstep.$$"
printf '%s\n' "${cases[@]}" | xargs -P "$jobs" -L 1 bash "$root/bench/net_case.sh" "$player" "$frames" >"$out"
sort -k1,1n -k2,2V -k3,3n "$out" | awk '
  BEGIN {
    print "| machines | one way ms | loss % | round trip ms | floor (frames) | delay | stalled frames/min | skipped passes/min | ms per frame | felt delay ms | floor ms |"
    print "|---|---|---|---|---|---|---|---|---|---|---|" }
  $4 == "failed" { printf "| %s | %s | %s | failed | | | | | | | |\n", $1, $2, $3; next }
  { links = $1 > 2 ? 2 : 1; floor = int(links * $5 / 2 / 16 + 0.5)
    felt = $4 * 16 + ($7 - 16 > 0 ? $7 - 16 : 0)
    printf "| %s | %s | %s | %s | %d | %s | %s | %s | %s | %.0f | %d |\n", $1, $2, $3, $5, floor, $4, $6, $8, $7, felt, floor * 16 }'
rm -f "$out"
