#!/usr/bin/env bash
# A browser member of a room against a desktop's, on the same link: a native
# host beside the relay and its channel service (namespace h1), and one
# member behind a delayed, lossy link (h2), which is in turn a page in
# headless Chromium over its data channels, the same page over its
# WebSocket (?channels=off), and a desktop's scripted machine over ENet.
# Every case plays a game of two machines for the same frames at the game's
# own pace, the host choosing the input delay; the page is served beside
# its browser and joins the code as a player does.
#
# Stalled frames are the time lost waiting, in 16 ms frames, as in
# bench/net_case.sh: a machine that ran F frames in T ms lost T - 16 F. The
# worst machine of the room counts. Loss is of every packet that arrives
# from the link (UDP and TCP alike, not loopback), in both namespaces, so
# each way loses LOSS percent. The floor of each case is the same room on a
# clean link (NORVANE_BENCH_LINK="0 0"): what a page's own frames cost on
# this machine. Each case runs RUNS times (the cases in turn), and the mean
# of the worst machine's figure counts. Needs root; not part of the test
# run. Prints a Markdown table. Goal: over the data channels a page stalls
# at most 1.5 times as often as an ENet member.
#
#   bench/net_web_rooms.sh [SECONDS] [BUILD] [WEB_BUILD]   # 60 s, build/, build-web/
#   NORVANE_BENCH_LINK="30+10 5" (delay each way, loss %), NORVANE_BENCH_CASES="channel websocket enet",
#   NORVANE_BENCH_RUNS=1
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
build=${2:-$root/build}
web=${3:-$root/build-web}
read -r delay loss <<<"${NORVANE_BENCH_LINK:-30+10 5}"
player=$build/tests/online_player
relay=$build/relay/norvane-relay
service=$build/relay/channels/channels.js
[ -x "$player" ] && [ -x "$relay" ] || { echo "net_web_rooms.sh: build $player and $relay first (./test.sh)"; exit 1; }
[ -f "$web/site/norvane.wasm" ] && [ -d "$web/npm/node_modules" ] ||
  { echo "net_web_rooms.sh: build the page and its test tools first (./web.sh --test)"; exit 1; }
cases=${NORVANE_BENCH_CASES:-channel websocket enet}
[ -f "$service" ] || [[ $cases != *channel* ]] || { echo "net_web_rooms.sh: no channel service at $service"; exit 1; }
[ "$(id -u)" -eq 0 ] || { echo "net_web_rooms.sh: network namespaces need root"; exit 1; }
frames=$((seconds * 1000 / 16))
source "$root/tests/netns/lib.sh"
NetnsSkipUnlessAble >/dev/null
NetnsUp 2 "$delay" 0
for k in 1 2; do
  ns=$NETNS_PREFIX-h$k
  ip netns exec "$ns" nft add table inet loss
  ip netns exec "$ns" nft add chain inet loss in '{ type filter hook input priority 0; policy accept; }'
  ip netns exec "$ns" nft add rule inet loss in iifname != "lo" numgen random mod 100 "<" "$loss" counter drop
done

# One case's run N: prints "CASE DELAY RTT HOST_STALLED MEMBER_STALLED WAYS" (stalled frames per minute).
run_case() {
  local name=$1 work=$NETNS_WORK/$1-$2
  mkdir -p "$work/host" "$work/member"
  local channels=()
  [ -f "$service" ] && channels=(--channels 27317)
  ip netns exec "$NETNS_PREFIX-h1" "$relay" --udp 27316 --ws 8080 "${channels[@]}" >"$work/relay.log" 2>&1 &
  local relaypid=$! servicepid=
  sleep 0.3
  if [ -f "$service" ]; then
    ip netns exec "$NETNS_PREFIX-h1" node "$service" --port 27317 >"$work/service.log" 2>&1 &
    servicepid=$!
  fi
  sleep 0.5
  ip netns exec "$NETNS_PREFIX-h1" timeout $((frames / 20 + 240)) "$player" --relay 127.0.0.1:27316 \
    --code-file "$work/code" --machines 2 --seed 1 --frames "$frames" --linger 6000 --paced \
    --home "$work/host" --result "$work/host/result" >"$work/host.log" 2>&1 &
  local hostpid=$!
  for _ in $(seq 1 200); do [ -s "$work/code" ] && break; sleep 0.05; done
  local code member ways=-
  code=$(cat "$work/code" 2>/dev/null || echo NONE)
  case $name in
    enet)
      ip netns exec "$NETNS_PREFIX-h2" timeout $((frames / 20 + 240)) "$player" --relay 10.99.0.1:27316 \
        --join "$code" --machines 2 --seed 2 --frames "$frames" --linger 3000 --paced \
        --home "$work/member" --result "$work/member/result" >"$work/member.log" 2>&1 || true
      member=$(awk '/^ms/ { print $2 }' "$work/member/result.stats" 2>/dev/null || echo "")
      ways="you: UDP" ;;
    *)
      local query=
      [ "$name" = websocket ] && query='&channels=off'
      NODE_PATH=$web/npm/node_modules ip netns exec "$NETNS_PREFIX-h2" timeout $((frames / 20 + 240)) \
        node "$root/web/bench_room.js" "$web/site" 10.99.0.1:8080 "$code" "$frames" "$query" \
        >"$work/member.json" 2>"$work/member.log" || true
      member=$(node -e 'const s = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8").trim().split("\n").pop());
                        if (s.watched) console.log(s.msPerFrame)' "$work/member.json" 2>/dev/null || echo "")
      ways=$(node -e 'const s = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8").trim().split("\n").pop());
                      console.log(s.ways || "-")' "$work/member.json" 2>/dev/null || echo "-") ;;
  esac
  # A member that never played leaves a host that waits for it: it goes too.
  [ -n "$member" ] || kill "$hostpid" 2>/dev/null || true
  wait "$hostpid" || true
  kill $servicepid "$relaypid" 2>/dev/null || true
  wait $servicepid "$relaypid" 2>/dev/null || true
  if [ -z "$member" ] || [ ! -s "$work/host/result.stats" ]; then
    echo "$name failed"
    return
  fi
  awk -v name="$name" -v member="$member" -v ways="$ways" '
    /^ms/ { ms = $2 } /^delay/ { d = $2 } /^rtt/ { rtt = $2 }
    function perMin(ms) { lost = ms - 16; if (lost < 0) lost = 0; return lost / 16 * 60000 / ms }
    END { printf "%s|%s|%.0f|%.1f|%.1f|%s\n", name, d, rtt, perMin(ms), perMin(member), ways }' "$work/host/result.stats"
}

results=()
for run in $(seq 1 "${NORVANE_BENCH_RUNS:-1}"); do
  for c in $cases; do
    results+=("$(run_case "$c" "$run" | sed "s/^$c/$c-$run/")")
  done
done
printf '%s\n' "${results[@]}" | awk -F'|' -v link="$delay ms, $loss %" -v s="$seconds" '
  BEGIN { print "| member (" link ", " s " s a run) | delay | rtt ms | host stalled/min | member stalled/min | worst | ways (the page says) |"
          print "|---|---|---|---|---|---|---|" }
  { c = $1; sub(/-[0-9]+$/, "", c); if (!(c in n)) order[++cases] = c }
  NF < 6 { n[c] += 0; printf "| %s | failed | | | | | |\n", $1; next }
  { worst = $4 > $5 ? $4 : $5; sum[c] += worst; n[c]++
    printf "| %s | %s | %s | %s | %s | %.1f | %s |\n", $1, $2, $3, $4, $5, worst, $6 }
  END { print ""
        for (k = 1; k <= cases; k++) { c = order[k]; if (n[c]) { m[c] = sum[c] / n[c]; printf "%s: worst machine %.1f stalled frames a minute (mean of %d)\n", c, m[c], n[c] } }
        if (("channel" in m) && ("enet" in m))
          printf "data channel / ENet: %s (goal at most 1.5)\n", (m["enet"] > 0 ? sprintf("%.2f", m["channel"] / m["enet"]) : "-") }'
