#!/usr/bin/env bash
# A Windows machine (the Windows build's scripted machine under Wine) and a
# Linux one (the desktop build's) play an online game over loopback, HOST
# hosting, the other joining: several rounds, then each writes down its
# state's hash and the rounds' score lines at the same frame, and the two
# files must be the same.
#
#   online_with_linux.sh WINDOWS_PLAYER LINUX_PLAYER OUT windows|linux
set -euo pipefail
win_player=$1 linux_player=$2 out=$3 host=$4
# A round of two lasts some 1,000 frames: a few rounds.
frames=5000
if [ ! -x "$linux_player" ]; then
  echo "SKIP: no Linux player at $linux_player (build the desktop tree's tests first: ./test.sh does)"
  exit 77
fi
: "${WINEPREFIX:?the tests run in a Wine prefix of their own}"
export WINEDEBUG=-all
rm -rf "$out"
mkdir -p "$out/windows" "$out/linux"

# Is anything bound to this UDP port on this machine (Wine's sockets are the
# system's)?
PortInUse() {
  local hex
  hex=$(printf ':%04X ' "$1")
  grep -q "$hex" /proc/net/udp /proc/net/udp6 2>/dev/null
}

pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
}
trap cleanup EXIT

Play() { # NAME ROLE...: one machine in the background, its output in OUT/NAME.log
  local name=$1 player seed; shift
  if [ "$name" = windows ]; then player=(wine "$win_player") seed=2; else player=("$linux_player") seed=1; fi
  timeout 240 "${player[@]}" "$@" --machines 2 --seed $seed --frames $frames --linger 4000 \
    --home "$out/$name" --result "$out/$name.result" >"$out/$name.log" 2>&1 &
  pids+=($!)
}

# A port nobody holds now, away from the game's own.
port=0
for _ in $(seq 1 50); do
  p=$(( 30000 + RANDOM % 20000 ))
  PortInUse "$p" || { port=$p; break; }
done
[ "$port" -ne 0 ] || { echo "FAIL: no free UDP port found"; exit 1; }
joiner=$([ "$host" = windows ] && echo linux || echo windows)

# The host first; the other joins once the host's port is open (Wine takes a
# moment to start, and a join nobody answers gives up).
Play "$host" --host "$port"
for _ in $(seq 1 300); do
  PortInUse "$port" && break
  kill -0 "${pids[0]}" 2>/dev/null || break
  sleep 0.1
done
PortInUse "$port" || { cat "$out/$host.log"; echo "FAIL: the $host host never opened UDP port $port"; exit 1; }
Play "$joiner" --join "127.0.0.1:$port"

status=0
for k in 0 1; do
  wait "${pids[$k]}" || status=1
done
pids=()
for name in "$host" "$joiner"; do
  echo "---- $name ($([ "$name" = "$host" ] && echo hosting || echo joining)):"
  tail -n 4 "$out/$name.log"
done
[ $status -eq 0 ] || { echo "FAIL: a machine did not reach frame $frames"; exit 1; }
for name in windows linux; do
  [ -s "$out/$name.result" ] || { echo "FAIL: the $name machine wrote no result"; exit 1; }
  grep -q "Online game over: delay " "$out/$name.log" || { echo "FAIL: the $name machine's online game did not end as a game does"; exit 1; }
  ! grep -q "out of step" "$out/$name.log" || { echo "FAIL: the $name machine was out of step"; exit 1; }
done
cmp -s "$out/windows.result" "$out/linux.result" ||
  { diff "$out/linux.result" "$out/windows.result"; echo "FAIL: the machines ended in different states"; exit 1; }
rounds=$(awk '/^rounds/ { print $2 }' "$out/linux.result")
[ "${rounds:-0}" -ge 2 ] || { cat "$out/linux.result"; echo "FAIL: fewer than two rounds played"; exit 1; }
cat "$out/linux.result"
echo "PASS: the same hash and $rounds score lines on Windows and Linux, $host hosting"
