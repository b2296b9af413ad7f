# lib.sh -- shared by the end-to-end tests: a private Xvfb started and stopped
# by its own process id, the real game binary in a real window, screenshots.
# Usage from a test: source lib.sh "$@" (binary, build dir, output dir).

set -euo pipefail
E2E_BINARY=$1
E2E_BUILD=$2
E2E_OUT=$3/$(basename "$0" .sh)
mkdir -p "$E2E_OUT"
E2E_XVFB_PID=
E2E_GAME_PID=
E2E_WINDOW=
# Where the game's output goes; a test running more than one copy sets it for each.
E2E_GAME_LOG=$E2E_OUT/game.log
E2E_SOURCE=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# The test's scratch folder (its HOME among others), gone when it ends.
E2E_TMP=$(mktemp -d "${TMPDIR:-/tmp}/norvane-e2e-XXXXXX")

E2eCleanup() {
  [ -n "$E2E_GAME_PID" ] && kill "$E2E_GAME_PID" 2>/dev/null || true
  [ -n "$E2E_XVFB_PID" ] && kill "$E2E_XVFB_PID" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$E2E_TMP"
}
trap E2eCleanup EXIT

E2eFail() {
  echo "FAIL: $*" >&2
  [ -f "$E2E_GAME_LOG" ] && { echo "--- game output:" >&2; tail -n 40 "$E2E_GAME_LOG" >&2; }
  exit 1
}

# A display number that no other test uses: Xvfb picks it and tells us.
# The screen's size may be given (default 1024x768).
E2eStartX() {
  local fifo=$E2E_OUT/display screen=${1:-1024x768}
  rm -f "$fifo"
  Xvfb -displayfd 7 -screen 0 "${screen}x24" -nolisten tcp 7>"$fifo" 2>"$E2E_OUT/xvfb.log" &
  E2E_XVFB_PID=$!
  local i
  for i in $(seq 100); do
    [ -s "$fifo" ] && break
    sleep 0.1
  done
  [ -s "$fifo" ] || E2eFail "Xvfb did not start"
  export DISPLAY=:$(head -n1 "$fifo")
}

# Starts the game in the build folder (where data/ is) and waits for its
# window and its first frames; HOME is the caller's choice.
E2eStartGame() {
  # Under the sanitizers the leak check stays on. SDL's X11 driver unloads
  # its helper libraries at shutdown, and what they allocated is then
  # reported behind frames of no known module, which no suppression can
  # name: the preloaded no_dlclose keeps them loaded, so those reports go and
  # every other leak is still found. The sanitizer's runtime must come first
  # in the preload list.
  local sanitized=() runtime
  runtime=$(ldd "$E2E_BINARY" | awk '/libasan/ {print $3}')
  if [ -n "$runtime" ]; then
    [ -f "$E2E_BUILD/tests/libno_dlclose.so" ] || E2eFail "no $E2E_BUILD/tests/libno_dlclose.so"
    sanitized=(
      "LD_PRELOAD=$runtime:$E2E_BUILD/tests/libno_dlclose.so"
      "ASAN_OPTIONS=${ASAN_OPTIONS:-}:detect_leaks=1"
      "LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$E2E_SOURCE/lsan.supp}"
    )
  fi
  (cd "$E2E_BUILD" && exec env SDL_AUDIODRIVER=dummy "${sanitized[@]}" "$E2E_BINARY") >"$E2E_GAME_LOG" 2>&1 &
  E2E_GAME_PID=$!
  E2eWaitDrawn 20
}

# Waits (at most SECONDS) for the game's window to show a drawn frame, then
# focuses it. The window is recreated once for the GL renderer, so it is
# looked up anew at each try: the one that shows the frame is the one kept.
E2eWaitDrawn() {
  local seconds=$1 i w colours
  E2E_WINDOW=
  for i in $(seq $((seconds * 10))); do
    for w in $(xdotool search --name '^Norvane$' 2>/dev/null); do
      import -window "$w" "$E2E_OUT/probe.png" 2>/dev/null || continue
      colours=$(convert "$E2E_OUT/probe.png" -format %k info: 2>/dev/null) || continue
      if [ "$colours" -ge 50 ]; then
        E2E_WINDOW=$w
        break 2
      fi
    done
    kill -0 "$E2E_GAME_PID" 2>/dev/null || E2eFail "the game ended before its window showed a frame"
    sleep 0.1
  done
  [ -n "$E2E_WINDOW" ] || E2eFail "no game window with a drawn frame"
  xdotool windowfocus --sync "$E2E_WINDOW"
}

# The mean lightness (0 to 1) of the window's band where the title screen's
# lettering stands (canvas rows 43 to 77 of 240, the middle 40 % across).
E2eLetteringLight() {
  local shot=$E2E_OUT/probe.png w h
  import -window "$E2E_WINDOW" "$shot" || { echo 1; return; }
  read -r w h < <(identify -format '%w %h\n' "$shot")
  convert "$shot" -crop "$((w * 40 / 100))x$((h * 14 / 100))+$((w * 30 / 100))+$((h * 18 / 100))" +repage \
    -colorspace Gray -format '%[fx:mean]' info:
}

# The lightness of the lettering's band in the round, once E2eWaitRound saw it.
E2E_ROUND_LIGHT=

# Waits (at most SECONDS) until the band of the title screen's lettering has
# gone dark against its lightness now (less than half: a round began after
# the countdown) or light against the round's (twice it and more: the round
# ended and the title screen shows its result).
E2eWaitLettering() {
  local seconds=$1 way=$2 before now i
  before=$(E2eLetteringLight)
  [ "$way" = light ] && before=${E2E_ROUND_LIGHT:?E2eWaitRound first}
  for i in $(seq $((seconds * 10))); do
    now=$(E2eLetteringLight)
    if awk -v a="$now" -v b="$before" -v way="$way" \
      'BEGIN { exit !(way == "dark" ? a < b / 2 : a > b * 2 && a > 0.12) }'; then
      [ "$way" = dark ] && E2E_ROUND_LIGHT=$now
      return 0
    fi
    kill -0 "$E2E_GAME_PID" 2>/dev/null || E2eFail "the game ended while waiting for the lettering to go $way"
    sleep 0.1
  done
  E2eFail "the lettering's band did not go $way within $seconds s (at $now, from $before)"
}

# After a join: the countdown has ended and the round is on.
E2eWaitRound() {
  E2eWaitLettering "$1" dark
}
# After a round: the title screen shows its result.
E2eWaitResult() {
  E2eWaitLettering "$1" light
}

# Waits for the game to end by itself and checks its exit status.
E2eExpectExit() {
  local want=$1 status=0 i
  for i in $(seq 100); do
    kill -0 "$E2E_GAME_PID" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$E2E_GAME_PID" 2>/dev/null && E2eFail "the game did not end"
  wait "$E2E_GAME_PID" || status=$?
  E2E_GAME_PID=
  ! grep -q "ERROR: LeakSanitizer" "$E2E_GAME_LOG" || E2eFail "the game leaked"
  [ "$status" -eq "$want" ] || E2eFail "exit status $status, expected $want"
}

# Saves a screenshot of the game window and checks that it shows more than a
# cleared canvas: a drawn frame has many colours. Taken again for up to 5 s
# while the window shows fewer (a frame not yet drawn after a resize).
E2eShot() {
  local name=$1 min=${2:-50} colours=0 i
  for i in $(seq 50); do
    import -window "$E2E_WINDOW" "$E2E_OUT/$name.png" &&
      colours=$(convert "$E2E_OUT/$name.png" -format %k info:) && [ "$colours" -ge "$min" ] && break
    sleep 0.1
  done
  echo "$name: $colours colours"
  [ "$colours" -ge "$min" ] || E2eFail "$name shows only $colours colours"
}
