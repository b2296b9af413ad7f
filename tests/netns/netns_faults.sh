#!/usr/bin/env bash
# Faults of an online game in network namespaces, with 30 +- 10 ms each way
# and 5 % loss: a machine killed mid-game (the others drop it after ten
# silent seconds and play on), a machine that joins late, and a host that
# vanishes (every other machine ends its online game with one line and keeps
# its scores).
#
# Each fault is a test of its own, in namespaces of its own, so that CTest
# runs them side by side.
#
#   netns_faults.sh PLAYER OUT killed|late|vanish
set -euo pipefail
source "$(dirname "$0")/lib.sh"
player=$1 out=$2 fault=${3:-}
case $fault in
killed | late | vanish) ;;
*) echo "usage: $0 PLAYER OUT killed|late|vanish" >&2; exit 2 ;;
esac
NetnsSkipUnlessAble
mkdir -p "$out"
NetnsUp 3 30+10 5

# PLAY K LOG ARGS...: machine K's player, host or member, with its own home.
Play() {
  local k=$1 log=$2; shift 2
  local role=(--join 10.99.0.1:27315)
  [ "$k" -eq 1 ] && role=(--host 27315)
  mkdir -p "$NETNS_WORK/home$k-$log"
  NetnsRun "$k" timeout 200 "$player" "${role[@]}" --seed "$k" --home "$NETNS_WORK/home$k-$log" \
    --result "$NETNS_WORK/$log$k" "$@" >"$out/$log$k.log" 2>&1
}
Same() {
  cmp -s "$NETNS_WORK/$1" "$NETNS_WORK/$2" || { diff "$NETNS_WORK/$1" "$NETNS_WORK/$2"; echo "FAIL: $3"; exit 1; }
}

# Killed: machine 3 dies at its frame 600 of the three-machine game. The
# other two wait it out, drop it and go on; once back on the title screen the
# host seats a game of the two, which they play to the end.
Killed() {
  Play 1 killed --machines 2 --after 3 --frames 1500
  Play 2 killed --machines 2 --after 3 --frames 1500
  Play 3 killed --machines 3 --frames 100000 --die-at 600
  pids=("${NETNS_PIDS[@]}")
  NETNS_PIDS=("${pids[0]}" "${pids[1]}")
  NetnsWait || { tail -n 5 "$out"/killed*.log; echo "FAIL: the two left did not play on"; exit 1; }
  wait "${pids[2]}" && { echo "FAIL: the killed machine did not die"; exit 1; }
  grep -q "left the game" "$out/killed1.log" || { echo "FAIL: the host never dropped the killed machine"; exit 1; }
  # Both screens said which machine left, and the same one: a member (the
  # machines are numbered in the order the host admitted them).
  said1=$(grep -o "Online: machine [23] left" "$out/killed1.log" | head -1)
  said2=$(grep -o "Online: machine [23] left" "$out/killed2.log" | head -1)
  [ -n "$said1" ] && [ "$said1" = "$said2" ] || { echo "FAIL: the two did not both say which machine left ('$said1', '$said2')"; exit 1; }
  Same killed1 killed2 "the two left ended apart"
}

# Late: machine 3 joins eight seconds after the others began.
Late() {
  Play 1 late --machines 3 --frames 1500
  Play 2 late --machines 3 --frames 1500
  sleep 8
  Play 3 late --machines 3 --frames 1500
  NetnsWait || { tail -n 5 "$out"/late*.log; echo "FAIL: a late join did not make one game"; exit 1; }
  Same late1 late2 "the first two ended apart"
  Same late1 late3 "the late machine ended apart"
}

# The host vanishes at its frame 1500: the members end with one line each,
# and the round they were in went into their best scores.
Vanish() {
  Play 1 vanish --machines 3 --frames 100000 --die-at 1500
  Play 2 vanish --machines 3 --expect-end
  Play 3 vanish --machines 3 --expect-end
  pids=("${NETNS_PIDS[@]}")
  wait "${pids[0]}" && { echo "FAIL: the host did not vanish"; exit 1; }
  NETNS_PIDS=("${pids[1]}" "${pids[2]}")
  NetnsWait || { tail -n 5 "$out"/vanish*.log; echo "FAIL: a member did not end as it should"; exit 1; }
  for k in 2 3; do
    grep -q "^ended Lost the host 10.99.0.1:27315; the online game ended$" "$NETNS_WORK/vanish$k" ||
      { cat "$NETNS_WORK/vanish$k"; echo "FAIL: member $k ended otherwise"; exit 1; }
    scores=$(awk '/^scores/ {print $2}' "$NETNS_WORK/vanish$k")
    [ "$scores" -ge 1 ] || { echo "FAIL: member $k lost its scores"; exit 1; }
  done
}

case $fault in
killed) Killed ;;
late) Late ;;
vanish) Vanish ;;
esac
echo "PASS"
