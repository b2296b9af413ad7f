# The zip's exe, unpacked and started from another folder: the title draws,
# Right makes slot 1 join, the round plays to its end and its score line is
# in the profile's best-score file; a second round replaces the file (over
# the old one, no leftover beside it); what the game printed is in the log
# beside it; Escape ends the game with status 0.
source "$(dirname "$0")/lib.sh" "$@"
E2eStartX
WinProfile
file=$WIN_PROFILE/norvane_high_scores.conf
line='^[0-9]+ [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}$'

WinStartGame
WinWaitWindow
E2eShot title 1000

# One round: roll penguin 0 off its block with the arrow keys, then wait out
# the countdown and the round, which ends when the sinking view knocks it out.
PlayRound() {
  local lines=$1 i
  xdotool keydown Right
  sleep 1.2
  xdotool keyup Right
  E2eWaitRound 20
  E2eShot "round$lines"
  for i in $(seq 900); do
    [ -f "$file" ] && [ "$(wc -l <"$file")" -ge "$lines" ] && break
    sleep 0.1
  done
  [ -f "$file" ] && [ "$(wc -l <"$file")" -eq "$lines" ] ||
    E2eFail "expected $lines lines in $file after the round, found: $(cat "$file" 2>/dev/null)"
  E2eWaitResult 10
  E2eShot "result$lines"
}

PlayRound 1
grep -Eq "$line" "$file" || E2eFail "malformed line: $(cat "$file")"
# LF lines, as on the desktop.
! grep -q $'\r' "$file" || E2eFail "the file has CR LF lines"
first=$(cat "$file")

PlayRound 2
grep -Evq "$line" "$file" && E2eFail "malformed lines: $(cat "$file")"
grep -qxF "$first" "$file" || E2eFail "the first round's line is gone: $(cat "$file")"
leftovers=$(find "$WIN_PROFILE" -maxdepth 1 -name 'norvane_high_scores.conf.*')
[ -z "$leftovers" ] || E2eFail "left beside the file: $leftovers"

xdotool key Escape
E2eExpectExit 0

log=$WIN_PROFILE/norvane.log
grep -q "SDL initialisation succeeded" "$log" || E2eFail "no start-up line in the log: $(cat "$log" 2>/dev/null)"
grep -q "SDL initialisation succeeded" "$E2E_OUT/game.log" || E2eFail "no start-up line on the standard output"
# Before the first round there was no file to read (that line is expected);
# both replaces went through.
! grep -q 'cannot write' "$log" || E2eFail "a replace failed: $(grep '^Error:' "$log")"
cmp -s "$log" <(tr -d '\r' <"$E2E_OUT/game.log") || E2eFail "the log is not what the game printed"
echo "PASS"
