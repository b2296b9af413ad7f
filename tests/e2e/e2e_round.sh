# One player joins by rolling off its block, plays until knocked out, and the
# round's score lands in the best-score file; then Escape ends it.
source "$(dirname "$0")/lib.sh" "$@"
export HOME=$E2E_TMP/home
mkdir -p "$HOME"
E2eStartX
E2eStartGame
E2eShot title

# Roll penguin 0 off its block with the arrow keys' slot.
xdotool keydown Right
sleep 1.2
xdotool keyup Right

# The countdown runs 4 s; the round is on once it has passed.
E2eWaitRound 20
E2eShot round

# Without steering the penguin rests on a row until the sinking view knocks
# it out; the round then ends and the file is written.
file=$HOME/norvane_high_scores.conf
for i in $(seq 600); do
  [ -s "$file" ] && break
  sleep 0.1
done
[ -s "$file" ] || E2eFail "no best-score file after the round"
E2eWaitResult 10
E2eShot result

lines=$(wc -l <"$file")
[ "$lines" -eq 1 ] || E2eFail "expected one line in the file, found $lines"
grep -Eq '^[0-9]+ [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}$' "$file" || E2eFail "malformed line: $(cat "$file")"

xdotool key Escape
E2eExpectExit 0
echo "PASS"
