# A window made larger than the renderer can serve from outside the game (no
# window manager holds it to its maximum size here) is made smaller again at
# once, and the game plays on. One side at a time: the largest window on both
# would take gigabytes.
source "$(dirname "$0")/lib.sh" "$@"
export HOME=$(mktemp -d)
trap 'E2eCleanup; rm -rf "$HOME"' EXIT
E2eStartX
E2eStartGame

for size in "32767 480" "640 32767"; do
  # shellcheck disable=SC2086 # width and height as two words
  xdotool windowsize "$E2E_WINDOW" $size
  got=
  for i in $(seq 50); do
    sleep 0.1
    got=$(xwininfo -id "$E2E_WINDOW" | awk '/Width:/ {w = $2} /Height:/ {h = $2} END {print w "x" h}')
    case $got in 16384x480 | 640x16384) break ;; esac
  done
  kill -0 "$E2E_GAME_PID" 2>/dev/null || E2eFail "the game ended after the window became $size"
  case $got in 16384x480 | 640x16384) ;; *) E2eFail "asked for $size, the window stays $got" ;; esac
  xdotool windowsize "$E2E_WINDOW" 640 480
  for i in $(seq 50); do
    [ "$(xwininfo -id "$E2E_WINDOW" | awk '/Width:/ {w = $2} /Height:/ {h = $2} END {print w "x" h}')" = 640x480 ] && break
    sleep 0.1
  done
done
E2eShot after

xdotool key Escape
E2eExpectExit 0
echo "PASS"
