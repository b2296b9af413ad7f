# Escape, and closing the window, end the game with status 0 from the title screen.
source "$(dirname "$0")/lib.sh" "$@"
export HOME=$E2E_TMP/home
mkdir -p "$HOME"
E2eStartX

E2eStartGame
E2eShot title_escape
xdotool key Escape
E2eExpectExit 0

E2eStartGame
"$E2E_BUILD/tests/close_window" "$E2E_WINDOW"
E2eExpectExit 0

grep -q "SDL initialisation succeeded" "$E2E_OUT/game.log" || E2eFail "no start-up line"
[ ! -e "$HOME/norvane_high_scores.conf" ] || E2eFail "quitting wrote the best-score file"
echo "PASS"
