#!/usr/bin/env bash
# A Windows machine (the Windows build's scripted machine under Wine) and two
# Linux ones (the desktop build's) meet in a room of the relay (the desktop
# build's norvane-relay, on loopback), HOST hosting the room, the others
# joining its code: several rounds, then each writes down its state's hash
# and the rounds' score lines at the same frame, and the three files must be
# the same.
#
#   rooms_with_linux.sh WINDOWS_PLAYER LINUX_PLAYER RELAY OUT windows|linux
set -euo pipefail
win_player=$1 linux_player=$2 relay=$3 out=$4 host=$5
# A round of three lasts some 1,000 frames: a few rounds.
frames=5000
for p in "$linux_player" "$relay"; do
  if [ ! -x "$p" ]; then
    echo "SKIP: no $p (build the desktop tree's tests first: ./test.sh does)"
    exit 77
  fi
done
: "${WINEPREFIX:?the tests run in a Wine prefix of their own}"
export WINEDEBUG=-all
rm -rf "$out"
mkdir -p "$out"

# Is anything bound to this port on this machine (Wine's sockets are the
# system's)?
PortInUse() {
  local hex
  hex=$(printf ':%04X ' "$1")
  grep -q "$hex" /proc/net/udp /proc/net/udp6 /proc/net/tcp /proc/net/tcp6 2>/dev/null
}
FreePort() {
  local p
  for _ in $(seq 1 50); do
    p=$(( 30000 + RANDOM % 20000 ))
    PortInUse "$p" || PortInUse $((p + 1)) || PortInUse $((p + 2)) || { echo "$p"; return; }
  done
  echo 0
}

pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
}
trap cleanup EXIT

# The relay on a UDP port, its HTTP port and its channel service port beside it
# (no service comes: these machines are all native).
port=$(FreePort)
[ "$port" -ne 0 ] || { echo "FAIL: no free port found"; exit 1; }
"$relay" --udp "$port" --ws $((port + 1)) --channels $((port + 2)) --bind 127.0.0.1 >"$out/relay.log" 2>&1 &
relay_pid=$!
for _ in $(seq 1 50); do PortInUse "$port" && break; sleep 0.1; done
PortInUse "$port" || { cat "$out/relay.log"; echo "FAIL: the relay never opened UDP port $port"; exit 1; }

Play() { # NAME SEED ROLE...: one machine in the background, its output in OUT/NAME.log
  local name=$1 seed=$2 player; shift 2
  if [ "$name" = windows ]; then player=(wine "$win_player"); else player=("$linux_player"); fi
  timeout 240 "${player[@]}" --relay "127.0.0.1:$port" "$@" --machines 3 --seed "$seed" --frames $frames \
    --linger 4000 --home "$out/$name" --result "$out/$name.result" >"$out/$name.log" 2>&1 &
  pids+=($!)
}

if [ "$host" = windows ]; then names=(windows linux1 linux2); else names=(linux1 windows linux2); fi
for name in "${names[@]}"; do mkdir -p "$out/$name"; done
# The host first; the others join its code once the relay has made the room
# (Wine takes a moment to start).
Play "${names[0]}" 1 --code-file "$out/code"
for _ in $(seq 1 300); do
  [ -s "$out/code" ] && break
  kill -0 "${pids[0]}" 2>/dev/null || break
  sleep 0.1
done
[ -s "$out/code" ] || { cat "$out/${names[0]}.log"; echo "FAIL: the $host host never had a room"; exit 1; }
code=$(cat "$out/code")
Play "${names[1]}" 2 --join "$code"
Play "${names[2]}" 3 --join "$code"

status=0
for k in 0 1 2; do
  wait "${pids[$k]}" || status=1
done
pids=("$relay_pid")
for name in "${names[@]}"; do
  echo "---- $name ($([ "$name" = "${names[0]}" ] && echo "hosting room $code" || echo "joining $code")):"
  tail -n 4 "$out/$name.log"
done
[ $status -eq 0 ] || { echo "FAIL: a machine did not reach frame $frames"; exit 1; }
for name in "${names[@]}"; do
  [ -s "$out/$name.result" ] || { echo "FAIL: the $name machine wrote no result"; exit 1; }
  grep -q "Online game over: delay " "$out/$name.log" || { echo "FAIL: the $name machine's online game did not end as a game does"; exit 1; }
  ! grep -q "out of step" "$out/$name.log" || { echo "FAIL: the $name machine was out of step"; exit 1; }
done
for name in linux1 linux2; do
  cmp -s "$out/windows.result" "$out/$name.result" ||
    { diff "$out/$name.result" "$out/windows.result"; echo "FAIL: $name and windows ended in different states"; exit 1; }
done
rounds=$(awk '/^rounds/ { print $2 }' "$out/linux1.result")
[ "${rounds:-0}" -ge 2 ] || { cat "$out/linux1.result"; echo "FAIL: fewer than two rounds played"; exit 1; }
cat "$out/linux1.result"
echo "PASS: the same hash and $rounds score lines on Windows and two Linux machines in room $code, $host hosting"
