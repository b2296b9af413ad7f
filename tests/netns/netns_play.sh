#!/usr/bin/env bash
# Machines in network namespaces with delay and loss play an online game to
# the same frame and end with the same state and the same round results.
#
#   netns_play.sh PLAYER OUT MACHINES DELAY LOSS
set -euo pipefail
source "$(dirname "$0")/lib.sh"
player=$1 out=$2 machines=$3 delay=$4 loss=$5
frames=2500
NetnsSkipUnlessAble
mkdir -p "$out"
NetnsUp "$machines" "$delay" "$loss"
for k in $(seq 1 "$machines"); do
  mkdir -p "$NETNS_WORK/home$k"
  if [ "$k" -eq 1 ]; then role=(--host 27315); else role=(--join 10.99.0.1:27315); fi
  NetnsRun "$k" timeout 300 "$player" "${role[@]}" --machines "$machines" --seed "$k" --frames $frames \
    --linger 4000 --home "$NETNS_WORK/home$k" --result "$NETNS_WORK/result$k" >"$out/machine$k.log" 2>&1
done
NetnsWait || { tail -n 5 "$out"/machine*.log; echo "FAIL: a machine did not reach frame $frames"; exit 1; }
for k in $(seq 2 "$machines"); do
  cmp -s "$NETNS_WORK/result1" "$NETNS_WORK/result$k" ||
    { diff "$NETNS_WORK/result1" "$NETNS_WORK/result$k"; echo "FAIL: machine $k ended elsewhere than the host"; exit 1; }
done
if grep -l "out of step" "$out"/machine*.log; then echo "FAIL: a desync"; exit 1; fi
cat "$NETNS_WORK/result1" "$NETNS_WORK/result1.stats"
echo "PASS"
