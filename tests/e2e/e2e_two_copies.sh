# Two copies of the game share one HOME, each in a window on a display of its
# own, and end rounds in turn: the best-score file keeps every round, however
# long ago the other copy read it.
source "$(dirname "$0")/lib.sh" "$@"
export HOME=$(mktemp -d)
file=$HOME/norvane_high_scores.conf
xvfbs=() games=() windows=() shown=() logs=()
TwoCopiesCleanup() {
  local p
  for p in "${games[@]}" "${xvfbs[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$HOME"
}
trap TwoCopiesCleanup EXIT

# Both start before either has played: each reads an empty table.
for copy in 0 1; do
  E2eStartX
  E2E_GAME_LOG=$E2E_OUT/game$copy.log
  E2eStartGame
  xvfbs+=("$E2E_XVFB_PID") games+=("$E2E_GAME_PID") windows+=("$E2E_WINDOW") shown+=("$DISPLAY")
  logs+=("$E2E_GAME_LOG")
done
# The copy that the next E2e call is about.
Copy() {
  export DISPLAY=${shown[$1]}
  E2E_GAME_PID=${games[$1]} E2E_WINDOW=${windows[$1]} E2E_GAME_LOG=${logs[$1]}
}

lines() { [ -f "$file" ] && wc -l <"$file" || echo 0; }
for round in 1 2 3 4; do
  copy=$(( (round + 1) % 2 ))
  Copy "$copy"
  xdotool windowfocus --sync "$E2E_WINDOW"
  # Roll penguin 0 off its block; nobody steers and the round ends by itself.
  xdotool keydown Right
  sleep 1.2
  xdotool keyup Right
  E2eWaitRound 20
  for i in $(seq 900); do
    [ "$(lines)" -ge "$round" ] && break
    kill -0 "$E2E_GAME_PID" 2>/dev/null || E2eFail "copy $copy ended during round $round"
    sleep 0.1
  done
  [ "$(lines)" -eq "$round" ] || E2eFail "after round $round (copy $copy) the file has $(lines) lines: $(cat "$file")"
  # The result on the title screen, before the other copy plays.
  E2eWaitResult 10
done
grep -Evq '^[0-9]+ [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}$' "$file" && E2eFail "malformed: $(cat "$file")"
# The rounds' replays are kept beside it; nothing else (no lock, no file written on the way).
[ -z "$(ls "$HOME" | grep -Ev '^(norvane_high_scores.conf|norvane_round_[1-3].replay|norvane_best_round.replay)$')" ] ||
  E2eFail "left beside the table: $(ls "$HOME")"

for copy in 1 0; do
  Copy "$copy"
  xdotool windowfocus --sync "$E2E_WINDOW"
  xdotool key Escape
  E2eExpectExit 0
  games[$copy]=
done
echo "PASS"
