#!/usr/bin/env bash
# Two machines, each behind a home router of its own (masquerade, and nothing
# from outside let in but answers), meet in a room of a relay on the
# "internet" and play a round to the same state and the same round results,
# each router's link to the internet delayed and lossy both ways.
#
#   netns_rooms.sh PLAYER RELAY OUT DELAY LOSS
#
# The relay's namespace is h1 (10.99.0.1 on the internet's bridge); the homes
# are h2 and h3 (192.168.K.2), behind routers r2 and r3 (10.99.0.1K outside).
set -euo pipefail
source "$(dirname "$0")/lib.sh"
player=$1 relay=$2 out=$3 delay=$4 loss=$5
frames=5000
relaypid=
trap '[ -z "$relaypid" ] || kill "$relaypid" 2>/dev/null || true; NetnsCleanup' EXIT
NetnsSkipUnlessAble
mkdir -p "$out"

hub=$NETNS_PREFIX-hub
ip netns add "$hub"
ip -n "$hub" link add br0 type bridge
ip -n "$hub" link set br0 up
# The relay, on the internet.
ip netns add "$NETNS_PREFIX-h1"
ip link add eth0 netns "$NETNS_PREFIX-h1" type veth peer name h1p netns "$hub"
ip -n "$NETNS_PREFIX-h1" addr add 10.99.0.1/24 dev eth0
ip -n "$NETNS_PREFIX-h1" link set lo up
ip -n "$NETNS_PREFIX-h1" link set eth0 up
ip -n "$hub" link set h1p master br0
ip -n "$hub" link set h1p up
for k in 2 3; do
  home=$NETNS_PREFIX-h$k router=$NETNS_PREFIX-r$k
  ip netns add "$home"
  ip netns add "$router"
  ip link add wan netns "$router" type veth peer name "r${k}p" netns "$hub"
  ip link add lan netns "$router" type veth peer name eth0 netns "$home"
  ip -n "$router" addr add "10.99.0.1$k/24" dev wan
  ip -n "$router" addr add "192.168.$k.1/24" dev lan
  ip -n "$home" addr add "192.168.$k.2/24" dev eth0
  for l in lo wan lan; do ip -n "$router" link set "$l" up; done
  for l in lo eth0; do ip -n "$home" link set "$l" up; done
  ip -n "$home" route add default via "192.168.$k.1"
  ip netns exec "$router" sysctl -qw net.ipv4.ip_forward=1
  # A home router: the home's machines go out under its address; from
  # outside, only answers to what went out come in.
  ip netns exec "$router" nft -f - <<NFT
table ip home_nat {
  chain outgoing { type nat hook postrouting priority 100; oifname "wan" masquerade; }
}
table inet home {
  chain from_lan {
    type filter hook forward priority 0; policy drop;
    meta l4proto udp numgen random mod 100 < $loss counter drop
    ct state established,related accept
    iifname "lan" oifname "wan" accept
    counter
  }
  chain to_router {
    type filter hook input priority 0; policy accept;
    iifname "wan" ct state != established,related counter drop
  }
}
NFT
  # The router's line to the internet: a wire filter delaying both ways.
  ip -n "$hub" tuntap add dev "tA$k" mode tap
  ip -n "$hub" tuntap add dev "tB$k" mode tap
  ip -n "$hub" link add "brh$k" type bridge
  ip -n "$hub" link set "r${k}p" master "brh$k"
  ip -n "$hub" link set "tA$k" master "brh$k"
  ip -n "$hub" link set "tB$k" master br0
  for l in "r${k}p" "brh$k" "tA$k" "tB$k"; do ip -n "$hub" link set "$l" up; done
  ip netns exec "$hub" vde_switch --daemon --hub --tap "tA$k" --sock "$NETNS_WORK/vde$k" \
    --pidfile "$NETNS_WORK/vde$k.pid" </dev/null >"$NETNS_WORK/vde$k.log" 2>&1
  ip netns exec "$hub" setsid -f sh -c "echo \$\$ > $NETNS_WORK/wf$k.pid; sleep infinity | wirefilter -v $NETNS_WORK/vde$k:tap://tB$k -d $delay" \
    </dev/null >"$NETNS_WORK/wf$k.log" 2>&1
done
sleep 0.5

# Behind these routers direct play cannot be had: a host in one home is not
# reached from the other.
mkdir -p "$NETNS_WORK/direct2" "$NETNS_WORK/direct3"
ip netns exec "$NETNS_PREFIX-h2" timeout 9 "$player" --host 27315 --machines 2 --frames 10 \
  --home "$NETNS_WORK/direct2" --result "$NETNS_WORK/direct2/result" >"$out/direct2.log" 2>&1 &
direct=$!
ip netns exec "$NETNS_PREFIX-h3" timeout 20 "$player" --join 10.99.0.12:27315 --machines 2 --frames 10 --expect-end \
  --home "$NETNS_WORK/direct3" --result "$NETNS_WORK/direct3/result" >"$out/direct3.log" 2>&1 ||
  { cat "$out/direct3.log"; echo "FAIL: the direct join did not end as it should"; exit 1; }
wait "$direct" || true
grep -q '^ended Could not reach 10.99.0.12:27315' "$NETNS_WORK/direct3/result" ||
  { cat "$NETNS_WORK/direct3/result"; echo "FAIL: a home reached the other directly"; exit 1; }

ip netns exec "$NETNS_PREFIX-h1" "$relay" --udp 27316 --ws 8080 >"$out/relay.log" 2>&1 &
relaypid=$!
sleep 0.3
for k in 2 3; do mkdir -p "$NETNS_WORK/home$k"; done
common=(--relay 10.99.0.1:27316 --machines 2 --frames $frames --linger 4000)
NetnsRun 2 timeout 300 "$player" "${common[@]}" --code-file "$NETNS_WORK/code" --seed 1 \
  --home "$NETNS_WORK/home2" --result "$NETNS_WORK/result2" >"$out/machine2.log" 2>&1
for _ in $(seq 1 200); do [ -s "$NETNS_WORK/code" ] && break; sleep 0.05; done
[ -s "$NETNS_WORK/code" ] || { cat "$out/machine2.log" "$out/relay.log"; echo "FAIL: the host got no room"; exit 1; }
code=$(cat "$NETNS_WORK/code")
echo "room $code"
NetnsRun 3 timeout 300 "$player" "${common[@]}" --join "$code" --seed 2 \
  --home "$NETNS_WORK/home3" --result "$NETNS_WORK/result3" >"$out/machine3.log" 2>&1
NetnsWait || { tail -n 5 "$out"/machine*.log; echo "FAIL: a machine did not reach frame $frames"; exit 1; }
cmp -s "$NETNS_WORK/result2" "$NETNS_WORK/result3" ||
  { diff "$NETNS_WORK/result2" "$NETNS_WORK/result3"; echo "FAIL: the member ended elsewhere than the host"; exit 1; }
if grep -l "out of step" "$out"/machine*.log; then echo "FAIL: a desync"; exit 1; fi
grep -q '^rounds [1-9]' "$NETNS_WORK/result2" || { cat "$NETNS_WORK/result2"; echo "FAIL: no round was played"; exit 1; }
for k in 2 3; do ip netns exec "$NETNS_PREFIX-r$k" nft list table inet home >"$out/router$k.nft"; done
cat "$NETNS_WORK/result2" "$NETNS_WORK/result2.stats"
echo "PASS"
