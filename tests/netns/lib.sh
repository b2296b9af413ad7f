# Shared by the network tests and the benchmark: machines in network
# namespaces of their own, joined by a bridge in a hub namespace, each member's
# link delayed both ways (a wire filter on a tap pair) and every machine
# dropping a share of the UDP it receives. Needs root; a test without it is
# skipped (status 77). Everything made here is removed when the script ends,
# also when it fails.
#
#   NetnsUp N DELAY LOSS   # DELAY as the wire filter takes it ("30+10": 30 ms +- 10), LOSS in percent
#   NetnsRun K CMD...      # CMD in machine K's namespace (1 is 10.99.0.1), in the background
#   NetnsWait              # waits for every command run; fails when one failed

NETNS_PREFIX=nv$$
NETNS_WORK=$(mktemp -d)
NETNS_MACHINES=0
NETNS_PIDS=()

NetnsCleanup() {
  local pid n
  for pid in "${NETNS_PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "$NETNS_WORK"/wf*.pid; do [ -f "$pid" ] && kill -- -"$(cat "$pid")" 2>/dev/null || true; done
  for pid in "$NETNS_WORK"/vde*.pid; do [ -f "$pid" ] && kill "$(cat "$pid")" 2>/dev/null || true; done
  for n in $(ip netns list 2>/dev/null | awk '{print $1}' | grep "^$NETNS_PREFIX-" || true); do
    ip netns del "$n" 2>/dev/null || true
  done
  rm -rf "$NETNS_WORK"
}
trap NetnsCleanup EXIT
trap 'exit 1' INT TERM

NetnsSkipUnlessAble() {
  if [ "$(id -u)" -ne 0 ]; then echo "SKIP: network namespaces need root"; exit 77; fi
  local tool
  for tool in ip nft vde_switch wirefilter; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/setup.sh installs it)"; exit 1; }
  done
  ip netns add "$NETNS_PREFIX-probe" 2>/dev/null || { echo "SKIP: no network namespaces here"; exit 77; }
  ip netns del "$NETNS_PREFIX-probe"
}

NetnsUp() {
  local n=$1 delay=$2 loss=$3 h hub=$NETNS_PREFIX-hub
  NETNS_MACHINES=$n
  ip netns add "$hub"
  ip -n "$hub" link add br0 type bridge
  ip -n "$hub" link set br0 up
  for h in $(seq 1 "$n"); do
    local ns=$NETNS_PREFIX-h$h
    ip netns add "$ns"
    ip link add eth0 netns "$ns" type veth peer name "h${h}p" netns "$hub"
    ip -n "$ns" addr add "10.99.0.$h/24" dev eth0
    ip -n "$ns" link set lo up
    ip -n "$ns" link set eth0 up
    ip -n "$hub" link set "h${h}p" up
    if [ "$h" -gt 1 ] && [ "$delay" != 0 ]; then
      # Each member's own wire filter: one shared by several would add up their delays.
      ip -n "$hub" tuntap add dev "tA$h" mode tap
      ip -n "$hub" tuntap add dev "tB$h" mode tap
      ip -n "$hub" link add "brh$h" type bridge
      ip -n "$hub" link set "h${h}p" master "brh$h"
      ip -n "$hub" link set "tA$h" master "brh$h"
      ip -n "$hub" link set "tB$h" master br0
      local l
      for l in "brh$h" "tA$h" "tB$h"; do ip -n "$hub" link set "$l" up; done
      ip netns exec "$hub" vde_switch --daemon --hub --tap "tA$h" --sock "$NETNS_WORK/vde$h" \
        --pidfile "$NETNS_WORK/vde$h.pid" </dev/null >"$NETNS_WORK/vde$h.log" 2>&1
      ip netns exec "$hub" setsid -f sh -c "echo \$\$ > $NETNS_WORK/wf$h.pid; sleep infinity | wirefilter -v $NETNS_WORK/vde$h:tap://tB$h -d $delay" \
        </dev/null >"$NETNS_WORK/wf$h.log" 2>&1
    else
      ip -n "$hub" link set "h${h}p" master br0
    fi
    if [ "$loss" != 0 ]; then
      ip netns exec "$ns" nft add table inet loss
      ip netns exec "$ns" nft add chain inet loss in '{ type filter hook input priority 0; policy accept; }'
      ip netns exec "$ns" nft add rule inet loss in meta l4proto udp numgen random mod 100 "<" "$loss" counter drop
    fi
  done
  # The wire filters take a moment to open their ends; a join retries anyway.
  sleep 0.5
}

NetnsRun() {
  local k=$1; shift
  ip netns exec "$NETNS_PREFIX-h$k" "$@" &
  NETNS_PIDS+=($!)
}

NetnsWait() {
  local pid failed=0
  for pid in "${NETNS_PIDS[@]}"; do wait "$pid" || failed=1; done
  NETNS_PIDS=()
  return $failed
}
