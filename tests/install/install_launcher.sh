# The installed launcher, started from a folder that has nothing to do with
# the game: staged under a DESTDIR, in a prefix moved after installing, and
# through a link on the PATH, it starts the game in its data's folder; its
# two options answer without starting the game and everything else is refused.
source "$(dirname "$0")/lib.sh" "$@"
elsewhere=$(mktemp -d "$INSTALL_TMP/elsewhere-XXXXXX")

stage=$INSTALL_TMP/stage
InstallTo "$stage" /usr/local
InstallRunToTitle staged "$elsewhere" "$stage/usr/local/share/games/norvane" "$stage/usr/local/games/norvane"

# Installed for one prefix, then moved as a whole: nothing is rebuilt.
InstallTo "" "$INSTALL_TMP/opt/norvane"
mkdir -p "$INSTALL_TMP/moved"
mv "$INSTALL_TMP/opt/norvane" "$INSTALL_TMP/moved/norvane"
moved=$INSTALL_TMP/moved/norvane
InstallRunToTitle moved "$elsewhere" "$moved/share/games/norvane" "$moved/games/norvane"

# A link to the launcher in a folder of the PATH, found by name.
mkdir -p "$INSTALL_TMP/bin"
ln -s ../moved/norvane/games/norvane "$INSTALL_TMP/bin/norvane"
InstallRunToTitle linked "$elsewhere" "$moved/share/games/norvane" env PATH="$INSTALL_TMP/bin:$PATH" norvane

# Started by a relative path with CDPATH set (cd then prints where it went).
InstallRunToTitle cdpath "$moved" "$moved/share/games/norvane" env CDPATH=. games/norvane

# OptionCase EXPECTED_STATUS ARGS...: runs the launcher with them (a hang, or
# a game started by mistake, ends at the time limit and fails).
launcher=$moved/games/norvane
OptionCase() {
  local want=$1 status=0; shift
  (cd "$elsewhere" && exec timeout 10 env -u DISPLAY SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy "$launcher" "$@") \
    >"$INSTALL_OUT/opt.out" 2>"$INSTALL_OUT/opt.err" || status=$?
  [ "$status" -eq "$want" ] || InstallFail "norvane $*: exit status $status, expected $want"
}

OptionCase 0 --version
[ "$(cat "$INSTALL_OUT/opt.out")" = "norvane $INSTALL_VERSION" ] || InstallFail "--version printed '$(cat "$INSTALL_OUT/opt.out")'"
[ ! -s "$INSTALL_OUT/opt.err" ] || InstallFail "--version wrote to stderr"

OptionCase 0 --help
help=$(cat "$INSTALL_OUT/opt.out")
for want in "Usage: norvane" "arrow keys" "A/D" "W/S" "stick" "Escape" "pauses" "M mutes" "F11" '$HOME/norvane_high_scores.conf' \
  "--host [PORT]" "--join ADDRESS[:PORT]" "27315" "--host-room" "--join-room CODE" "NORVANE_RELAY"; do
  case $help in *"$want"*) ;; *) InstallFail "--help does not mention '$want'" ;; esac
done
[ "$(echo "$help" | wc -l)" -le 12 ] || InstallFail "--help is not short"
[ ! -s "$INSTALL_OUT/opt.err" ] || InstallFail "--help wrote to stderr"

# The game itself answers both word for word as the launcher does: started
# directly (./play.sh does), without its data and without starting a game.
for opt in --help --version; do
  OptionCase 0 "$opt"
  status=0
  (cd "$elsewhere" && exec timeout 10 env -u DISPLAY SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
    "$moved/lib/games/norvane/norvane" "$opt") >"$INSTALL_OUT/game.out" 2>"$INSTALL_OUT/game.err" || status=$?
  [ "$status" -eq 0 ] || InstallFail "the game's own $opt: exit status $status: $(cat "$INSTALL_OUT/game.err")"
  cmp -s "$INSTALL_OUT/opt.out" "$INSTALL_OUT/game.out" ||
    InstallFail "the game's own $opt differs from the launcher's: $(diff "$INSTALL_OUT/opt.out" "$INSTALL_OUT/game.out")"
  [ ! -s "$INSTALL_OUT/game.err" ] || InstallFail "the game's own $opt wrote to stderr"
done

# Refused: one line on stderr, status 2, and the game never started (it
# would have printed its start-up lines).
for args in "-x" "--versions" "-h" "" "play now" "--help --version" "--version extra" \
  "--join" "--join a b" "--host 1 2" "--host abc" "--host 0" "--join :9" "--host --join"; do
  # shellcheck disable=SC2086 # split into words on purpose; "" stays one empty argument
  if [ -z "$args" ]; then OptionCase 2 ""; else OptionCase 2 $args; fi
  [ ! -s "$INSTALL_OUT/opt.out" ] || InstallFail "norvane $args: printed '$(cat "$INSTALL_OUT/opt.out")'"
  [ "$(wc -l <"$INSTALL_OUT/opt.err")" -eq 1 ] || InstallFail "norvane $args: not one line: $(cat "$INSTALL_OUT/opt.err")"
  grep -q "^norvane: " "$INSTALL_OUT/opt.err" || InstallFail "norvane $args: $(cat "$INSTALL_OUT/opt.err")"
done

# Without its data the launcher says so instead of starting a game that
# cannot load anything.
mv "$moved/share/games/norvane" "$INSTALL_TMP/aside"
OptionCase 1
grep -q "^norvane: .*data" "$INSTALL_OUT/opt.err" || InstallFail "no word about the missing data: $(cat "$INSTALL_OUT/opt.err")"
echo "PASS"
