# lib.sh -- shared by the Windows end-to-end tests: the zip unpacked into a
# folder of its own (with a space in its name, as under Program Files), the
# exe started through Wine from another working folder, in a real window on
# a private Xvfb. Xvfb, the screenshots and the failure report are the
# desktop's (tests/e2e/lib.sh); this file replaces how the game is started.
# Usage from a test: source lib.sh "$@" (zip, output dir). WINEPREFIX is set
# by CTest; the player's profile folder is in it.

set -euo pipefail
WIN_ZIP=$1
WIN_SCRATCH=$(mktemp -d "${TMPDIR:-/tmp}/norvane-win-test-XXXXXX")
source "$(dirname "${BASH_SOURCE[0]}")/../e2e/lib.sh" "$WIN_SCRATCH/none" "$WIN_SCRATCH" "$2"
WIN_DIR="$WIN_SCRATCH/Unpacked Games"
WIN_EXE=$WIN_DIR/Norvane/norvane.exe
mkdir -p "$WIN_DIR" "$WIN_SCRATCH/elsewhere"
unzip -q "$WIN_ZIP" -d "$WIN_DIR"
[ -f "$WIN_EXE" ] || E2eFail "no Norvane/norvane.exe in $WIN_ZIP"
: "${WINEPREFIX:?the tests run in a Wine prefix of their own}"
export WINEDEBUG=-all

WinCleanup() {
  # The game first, then the prefix's server (this test's processes only),
  # then what the run left: the unpacked copy and the profile's files.
  [ -n "$E2E_GAME_PID" ] && kill "$E2E_GAME_PID" 2>/dev/null || true
  wineserver -k 2>/dev/null || true
  E2eCleanup
  rm -rf "$WIN_SCRATCH"
  [ -z "${WIN_PROFILE:-}" ] || rm -f "$WIN_PROFILE/norvane_high_scores.conf" "$WIN_PROFILE"/norvane_high_scores.conf.* \
    "$WIN_PROFILE/norvane.log" "$WIN_PROFILE"/norvane_*.replay*
}
trap WinCleanup EXIT

# A Wine server that a program without a display started cannot open a
# window: wait for any to end before the first window.
wineserver -w

# After E2eStartX: the profile folder the game sees as USERPROFILE (Wine
# passes neither HOME nor USERPROFILE on), in Unix form, cleared of the
# game's files (the table, the log, the rounds' replays).
WinProfile() {
  local win
  win=$(wine cmd /c echo %USERPROFILE% | tr -d '\r')
  WIN_PROFILE=$(winepath -u "$win")
  WIN_PROFILE=${WIN_PROFILE%/}
  [ -d "$WIN_PROFILE" ] || E2eFail "no profile folder $WIN_PROFILE"
  rm -f "$WIN_PROFILE/norvane_high_scores.conf" "$WIN_PROFILE"/norvane_high_scores.conf.* "$WIN_PROFILE/norvane.log" \
    "$WIN_PROFILE"/norvane_*.replay*
}

# Starts the unpacked exe from another folder, without a sound device; with
# --detached as Explorer does, through start, which gives it no standard
# output (and waits for it, passing its exit status on).
WinStartGame() {
  local start=()
  [ "${1:-}" = --detached ] && start=(start /wait /unix)
  (cd "$WIN_SCRATCH/elsewhere" && exec env SDL_AUDIODRIVER=dummy wine "${start[@]}" "$WIN_EXE") >"$E2E_OUT/game.log" 2>&1 &
  E2E_GAME_PID=$!
}

# Waits for the game's window and its first frame.
WinWaitWindow() {
  E2eWaitDrawn 30
}
