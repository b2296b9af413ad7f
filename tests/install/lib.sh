# lib.sh -- shared by the install tests: the build installed into a scratch
# folder, the installed launcher run from elsewhere, and failure reports.
# Usage from a test: source lib.sh "$@" (build dir, output dir, version).

set -euo pipefail
INSTALL_BUILD=$1
INSTALL_OUT=$2/$(basename "$0" .sh)
INSTALL_VERSION=$3
INSTALL_ID=invalid.norvane.Norvane
INSTALL_ICON_SIZES="16 24 32 48 64 128 256"
mkdir -p "$INSTALL_OUT"
INSTALL_TMP=$(mktemp -d "${TMPDIR:-/tmp}/norvane-install-XXXXXX")
# What the tools run here leave in their temporary folders (lintian's caches)
# goes with the rest.
export TMPDIR=$INSTALL_TMP
INSTALL_GAME_PID=

InstallCleanup() {
  [ -n "$INSTALL_GAME_PID" ] && kill -KILL "$INSTALL_GAME_PID" 2>/dev/null || true
  rm -rf "$INSTALL_TMP"
}
trap InstallCleanup EXIT

InstallFail() {
  echo "FAIL: $*" >&2
  exit 1
}

# InstallTo ROOT PREFIX: `cmake --install` of the build, staged under ROOT
# (a DESTDIR) when ROOT is not empty.
InstallTo() {
  local root=$1 prefix=$2
  DESTDIR=$root cmake --install "$INSTALL_BUILD" --prefix "$prefix" >"$INSTALL_OUT/install.log" 2>&1 ||
    { cat "$INSTALL_OUT/install.log" >&2; InstallFail "cmake --install into $root$prefix failed"; }
}

# True once process PID holds a file whose name ends with SUFFIX open.
InstallHasOpen() {
  local pid=$1 suffix=$2 fd
  for fd in /proc/"$pid"/fd/*; do
    case $(readlink "$fd" 2>/dev/null) in *"$suffix") return 0 ;; esac
  done
  return 1
}

# InstallRunToTitle NAME CWD DATA_PARENT COMMAND...: starts COMMAND in CWD on
# the dummy drivers with an empty HOME, waits until the game holds its font
# open (the last file start-up opens) and is still running a second later on
# the title screen, checks that it runs in DATA_PARENT, then sends SIGTERM
# and expects exit status 0 and the start-up lines.
InstallRunToTitle() {
  local name=$1 cwd=$2 parent=$3; shift 3
  local log=$INSTALL_OUT/$name home i status=0
  home=$(mktemp -d "$INSTALL_TMP/home-XXXXXX")
  (cd "$cwd" && exec env -u DISPLAY -u WAYLAND_DISPLAY HOME="$home" SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy "$@") \
    >"$log.out" 2>"$log.err" &
  INSTALL_GAME_PID=$!
  for i in $(seq 600); do
    InstallHasOpen "$INSTALL_GAME_PID" /data/LondrinaSolid-Regular.otf && break
    kill -0 "$INSTALL_GAME_PID" 2>/dev/null || break
    sleep 0.1
  done
  InstallHasOpen "$INSTALL_GAME_PID" /data/LondrinaSolid-Regular.otf ||
    { cat "$log.out" "$log.err" >&2; InstallFail "$name: the game did not get through start-up"; }
  [ "$(readlink "/proc/$INSTALL_GAME_PID/cwd")" = "$(cd "$parent" && pwd -P)" ] ||
    InstallFail "$name: the game runs in $(readlink "/proc/$INSTALL_GAME_PID/cwd"), not in $parent"
  sleep 1
  kill -0 "$INSTALL_GAME_PID" 2>/dev/null || { cat "$log.out" >&2; InstallFail "$name: the game ended by itself"; }
  kill -TERM "$INSTALL_GAME_PID"
  for i in $(seq 300); do
    kill -0 "$INSTALL_GAME_PID" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$INSTALL_GAME_PID" 2>/dev/null && InstallFail "$name: the game did not end after SIGTERM"
  wait "$INSTALL_GAME_PID" || status=$?
  INSTALL_GAME_PID=
  [ "$status" -eq 0 ] || { cat "$log.out" "$log.err" >&2; InstallFail "$name: exit status $status after SIGTERM"; }
  local want
  want=$(printf '%s\n' "SDL initialisation succeeded" "SDL_CreateWindow succeeded" \
    "SDL_CreateRenderer succeeded" "Mix_OpenAudio succeeded")
  [ "$(head -n 4 "$log.out")" = "$want" ] || { cat "$log.out" >&2; InstallFail "$name: not the start-up lines"; }
  grep -qx "TTF_Init succeeded" "$log.out" || InstallFail "$name: no TTF_Init line"
  ! grep -i "fail" "$log.out" || InstallFail "$name: a step failed"
  echo "$name: reached the title screen and ended with status 0"
}
