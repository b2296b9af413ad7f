#!/usr/bin/env bash
# A room of the relay against direct play on the same links: for each case
# (machines, delay each way on every member's link, loss), the machines play
# once directly and once in a room of a relay that runs in the host's
# namespace (every path crosses the same delayed links, so what differs is
# the relay's hop and its forwarding), at the game's own frame pace, and the
# worst machine's stalled frames per minute are compared (bench/net_case.sh
# says how they are counted). Needs root; not part of the test run. Prints a
# Markdown table. Goal: a room stalls at most 1.2 times as often as direct play.
#
#   bench/net_rooms.sh [SECONDS] [BUILD]   # 60 s of play per run by default, BUILD = build/
#   NORVANE_BENCH_CASES="2 30+10 5" bench/net_rooms.sh 30
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
build=${2:-$root/build}
player=$build/tests/online_player
relay=$build/relay/norvane-relay
[ -x "$player" ] && [ -x "$relay" ] || { echo "net_rooms.sh: build $player and $relay first (./test.sh)"; exit 1; }
[ "$(id -u)" -eq 0 ] || { echo "net_rooms.sh: network namespaces need root"; exit 1; }
frames=$((seconds * 1000 / 16))
jobs=${NORVANE_BENCH_JOBS:-4}
cases=()
if [ -n "${NORVANE_BENCH_CASES:-}" ]; then
  while read -r c; do [ -n "$c" ] && cases+=("$c"); done <<<"$(echo "$NORVANE_BENCH_CASES" | tr ',' '\n')"
else
  cases=("2 30+10 5" "4 30+10 5" "2 80+20 5")
fi
out="${TMPDIR:-/tmp}/net_rooms.$$"
for c in "${cases[@]}"; do printf '%s direct\n%s room %s\n' "$c" "$c" "$relay"; done |
  xargs -P "$jobs" -L 1 bash "$root/bench/net_case.sh" "$player" "$frames" >"$out"
sort -k1,1n -k2,2V -k3,3n "$out" | awk '
  BEGIN {
    print "| machines | one way ms | loss % | direct: delay, rtt ms, stalled/min | room: delay, rtt ms, stalled/min | room / direct |"
    print "|---|---|---|---|---|---|" }
  { key = $1 " " $2 " " $3
    if (!(key in order)) { order[key] = ++n; names[n] = key }
    if ($4 == "failed") { fig[key, $5] = "failed"; next }
    fig[key, $9] = sprintf("%s, %s, %s", $4, $5, $6); stall[key, $9] = $6 }
  END { for (i = 1; i <= n; i++) { k = names[i]; split(k, p, " ")
          ratio = (k, "direct") in stall && (k, "room") in stall ? \
            (stall[k, "direct"] > 0 ? sprintf("%.2f", stall[k, "room"] / stall[k, "direct"]) : "-") : "-"
          printf "| %s | %s | %s | %s | %s | %s |\n", p[1], p[2], p[3], fig[k, "direct"], fig[k, "room"], ratio } }'
rm -f "$out"
