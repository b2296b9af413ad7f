# F11 and Alt+Enter take the game window to the whole screen and back to
# 640x480, the window cannot be made smaller than the canvas, and Escape
# quits from fullscreen. Fullscreen is the window manager's work, so openbox
# runs on the display. The screen is wider than 4:3: the canvas keeps its
# aspect with bars at the sides.
source "$(dirname "$0")/lib.sh" "$@"
export HOME=$E2E_TMP/home
mkdir -p "$HOME"
SCREEN_W=1280
SCREEN_H=720
E2eStartX ${SCREEN_W}x${SCREEN_H}

openbox --sm-disable >"$E2E_OUT/openbox.log" 2>&1 &
WM_PID=$!
trap 'kill "$WM_PID" 2>/dev/null || true; E2eCleanup' EXIT
for i in $(seq 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.1
done
xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id' || E2eFail "openbox did not start"

# The game window's size as the X server has it, "WxH".
Geometry() {
  xwininfo -id "$E2E_WINDOW" | awk '/^ *Width:/ {w = $2} /^ *Height:/ {h = $2} END {print w "x" h}'
}
# Waits (at most 10 s) for the window to take the given size.
ExpectGeometry() {
  local want=$1 what=$2 i
  for i in $(seq 100); do
    [ "$(Geometry)" = "$want" ] && break
    sleep 0.1
  done
  [ "$(Geometry)" = "$want" ] || E2eFail "$what: the window is $(Geometry), expected $want"
  echo "$what: $want"
}
# A screenshot of the whole screen: the 4:3 canvas in the middle of it, plain
# bars at the sides. Tried again while the game may still be drawing frames
# of the old size (at most 5 s).
FullscreenShot() {
  local name=$1 shot=$E2E_OUT/$1.png i left right middle
  local bar=$(( (SCREEN_W - SCREEN_H * 4 / 3) / 2 ))
  for i in $(seq 10); do
    sleep 0.5
    import -window root "$shot"
    left=$(convert "$shot" -crop $((bar - 2))x${SCREEN_H}+0+0 +repage -format %k info:)
    right=$(convert "$shot" -crop $((bar - 2))x${SCREEN_H}+$((SCREEN_W - bar + 2))+0 +repage -format %k info:)
    middle=$(convert "$shot" -crop $((SCREEN_W - 2 * bar))x${SCREEN_H}+${bar}+0 +repage -format %k info:)
    [ "$left" -eq 1 ] && [ "$right" -eq 1 ] && [ "$middle" -ge 50 ] && break
  done
  echo "$name: bars of $left and $right colours, canvas of $middle"
  [ "$left" -eq 1 ] && [ "$right" -eq 1 ] || E2eFail "$name: the sides are not plain bars"
  [ "$middle" -ge 50 ] || E2eFail "$name: the canvas shows only $middle colours"
}

E2eStartGame
ExpectGeometry 640x480 "at start"
E2eShot window

xdotool key F11
ExpectGeometry ${SCREEN_W}x${SCREEN_H} "after F11"
FullscreenShot fullscreen
xdotool key F11
ExpectGeometry 640x480 "after F11 again"
E2eShot window_again

xdotool key alt+Return
ExpectGeometry ${SCREEN_W}x${SCREEN_H} "after Alt+Enter"
xdotool key alt+Return
ExpectGeometry 640x480 "after Alt+Enter again"

# One canvas pixel per screen pixel at the least.
xdotool windowsize "$E2E_WINDOW" 200 150
ExpectGeometry 320x240 "asked for 200x150"
E2eShot smallest 20

# Escape quits from fullscreen too.
xdotool key F11
ExpectGeometry ${SCREEN_W}x${SCREEN_H} "after F11 from the small window"
xdotool key Escape
E2eExpectExit 0
echo "PASS"
