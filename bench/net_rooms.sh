#!/usr/bin/env bash
# A room of the relay against direct play on the same links: for each case
# (machines, delay each way on every member's link, loss), the machines play
# directly and in a room of a relay that runs in the host's namespace (every
# path crosses the same delayed links, so what differs is the relay's hop and
# its forwarding), at the game's own frame pace, and the worst machine's
# stalled frames per minute are compared (bench/net_case.sh says how they are
# counted). Each arm runs RUNS times, one run at a time (the machine's load
# average is printed with every run, as other work on it shows in the
# figures). Needs root; not part of the test run. Prints each run, then a
# Markdown table of the means and ranges. Goal: a room stalls at most 1.2
# times as often as direct play.
#
#   bench/net_rooms.sh [SECONDS] [BUILD]   # 60 s of play per run by default, BUILD = build/
#   NORVANE_BENCH_CASES="4 30+10 5" NORVANE_BENCH_RUNS=3 bench/net_rooms.sh 60
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
build=${2:-$root/build}
player=$build/tests/online_player
relay=$build/relay/norvane-relay
[ -x "$player" ] && [ -x "$relay" ] || { echo "net_rooms.sh: build $player and $relay first (./test.sh)"; exit 1; }
[ "$(id -u)" -eq 0 ] || { echo "net_rooms.sh: network namespaces need root"; exit 1; }
frames=$((seconds * 1000 / 16))
runs=${NORVANE_BENCH_RUNS:-3}
cases=()
if [ -n "${NORVANE_BENCH_CASES:-}" ]; then
  while read -r c; do [ -n "$c" ] && cases+=("$c"); done <<<"$(echo "$NORVANE_BENCH_CASES" | tr ',' '\n')"
else
  cases=("4 30+10 5" "2 30+10 5" "2 80+20 5")
fi
out="${TMPDIR:-/tmp}/net_rooms.$$"
: >"$out"
echo "machines one-way loss delay rtt stalled/min ms/frame skipped/min via | load average"
for r in $(seq 1 "$runs"); do
  for c in "${cases[@]}"; do
    for via in direct room; do
      load=$(cut -d' ' -f1-3 /proc/loadavg)
      # shellcheck disable=SC2086
      line=$(bash "$root/bench/net_case.sh" "$player" "$frames" $c $via "$relay")
      echo "$line | $load"
      echo "$line" >>"$out"
    done
  done
done
echo
awk '
  BEGIN {
    print "| machines | one way ms | loss % | arm | delay | rtt ms | stalled frames/min: mean (range) | runs | room / direct |"
    print "|---|---|---|---|---|---|---|---|---|" }
  { key = $1 " " $2 " " $3
    if (!(key in seen)) { seen[key] = 1; names[++n] = key }
    if ($4 == "failed") { failed[key, $5]++; next }
    arm = $9; k = key SUBSEP arm
    cnt[k]++; sum[k] += $6; rtt[k] += $5
    if (!(k in lo) || $6 < lo[k]) lo[k] = $6
    if (!(k in hi) || $6 > hi[k]) hi[k] = $6
    d[k] = cnt[k] > 1 ? d[k] "," $4 : $4 }
  END {
    for (i = 1; i <= n; i++) {
      key = names[i]; split(key, p, " ")
      for (a = 1; a <= 2; a++) {
        arm = a == 1 ? "direct" : "room"; k = key SUBSEP arm
        if (!(k in cnt)) { printf "| %s | %s | %s | %s | - | - | failed | 0 | - |\n", p[1], p[2], p[3], arm; continue }
        mean[k] = sum[k] / cnt[k]
        ratio = "-"
        if (arm == "room" && (key SUBSEP "direct") in mean && mean[key SUBSEP "direct"] > 0)
          ratio = sprintf("%.2f", mean[k] / mean[key SUBSEP "direct"])
        printf "| %s | %s | %s | %s | %s | %.0f | %.1f (%.1f-%.1f) | %d%s | %s |\n", p[1], p[2], p[3], arm, d[k],
          rtt[k] / cnt[k], mean[k], lo[k], hi[k], cnt[k], ((key, arm) in failed) ? ", " failed[key, arm] " failed" : "",
          ratio } } }' "$out"
rm -f "$out"
