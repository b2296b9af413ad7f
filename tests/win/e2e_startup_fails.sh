# A copy whose data/ lost a picture, started as Explorer starts it (no
# standard output at all): start-up stops, its line is in the log beside the
# score file, a message box shows it, and once it is closed the game ends with
# status 1.
source "$(dirname "$0")/lib.sh" "$@"
E2eStartX
WinProfile
log=$WIN_PROFILE/norvane.log
rm "$WIN_DIR/Norvane/data/graphics/icon.png"

WinStartGame --detached
for i in $(seq 300); do
  grep -q 'failed' "$log" 2>/dev/null && break
  sleep 0.1
done
grep -q 'IMG_Load failed.*icon.png' "$log" 2>/dev/null || E2eFail "no failure line in the log: $(cat "$log" 2>/dev/null)"
# Started so, its lines have no other place than the log.
! grep -q 'SDL initialisation succeeded' "$E2E_OUT/game.log" || E2eFail "the game had a standard output after all"
grep -q 'SDL initialisation succeeded' "$log" || E2eFail "no start-up line in the log: $(cat "$log")"

# The box is the window called Norvane that is not the game's 640 by 480.
box=
for i in $(seq 100); do
  for w in $(xdotool search --name '^Norvane$' 2>/dev/null); do
    geometry=$(xdotool getwindowgeometry "$w" 2>/dev/null | awk '/Geometry:/ { print $2 }')
    [ -n "$geometry" ] && [ "$geometry" != 640x480 ] && box=$w
  done
  [ -n "$box" ] && break
  sleep 0.1
done
[ -n "$box" ] || E2eFail "no message box"
E2E_WINDOW=$box
E2eShot message_box 2
kill -0 "$E2E_GAME_PID" 2>/dev/null || E2eFail "the game ended before the box was closed"
xdotool windowfocus --sync "$box"
xdotool key Return
E2eExpectExit 1
echo "PASS"
