#!/usr/bin/env bash
# Builds the game's libraries for another target than the desktop from
# Debian's own source packages, static, with Debian's patches: the browser
# (emscripten: its ports would download them, which is not possible here) or
# 64-bit Windows (MinGW-w64, posix threads). Everything goes into a cache
# folder outside the clone, keyed by the source versions, the compiler and
# this script, so it is built once per machine. Prints the install prefix as
# its last line.
#
#   scripts/deps.sh web    the browser's, in ~/.cache/norvane-web
#   scripts/deps.sh win    Windows', in ~/.cache/norvane-win, with GoogleTest
#                          for the tests and the libraries' licences
set -euo pipefail

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$HERE/setup.sh"
TARGET=${1:-}
SOURCES=(zlib libpng1.6 libogg libvorbis freetype libsdl2 libsdl2-image libsdl2-ttf libsdl2-mixer chipmunk qrencode)
case $TARGET in
  web)
    CACHE=${NORVANE_WEB_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/norvane-web}
    NorvaneWebEnv
    CompilerVersion() { emcc --version | head -1; }
    ;;
  win)
    CACHE=${NORVANE_WIN_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/norvane-win}
    TOOLCHAIN=$NORVANE_ROOT/win/mingw64.cmake
    # ENet for online play; GoogleTest for the tests.
    SOURCES+=(enet googletest)
    CompilerVersion() { x86_64-w64-mingw32-g++-posix --version | head -1; sha256sum "$TOOLCHAIN" | cut -d' ' -f1; }
    ;;
  *) echo "usage: $0 web|win" >&2; exit 2 ;;
esac

log() { echo "[$TARGET deps] $*" >&2; }

# A private apt configuration for source packages, from the archive the
# machine itself uses: the system's own lists and sources are left as they are.
AptSetup() {
  local uri
  uri=$(NorvaneDebianMirror)
  [ -n "$uri" ] || { log "no Debian archive found in the apt sources"; exit 1; }
  mkdir -p "$CACHE/apt/lists/partial" "$CACHE/apt/cache/archives/partial"
  echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $uri bookworm main" >"$CACHE/apt/sources.list"
  APT_OPTS=(-o "Dir::Etc::SourceList=$CACHE/apt/sources.list" -o Dir::Etc::SourceParts=/nonexistent
            -o "Dir::State::Lists=$CACHE/apt/lists" -o "Dir::Cache=$CACHE/apt/cache"
            # The files go to folders of this user's own, which apt's sandbox user may not enter.
            -o APT::Sandbox::User="$(id -un)")
  if [ ! -f "$CACHE/apt/updated" ] || [ -n "$(find "$CACHE/apt/updated" -mtime +7)" ]; then
    apt-get "${APT_OPTS[@]}" -q update >"$CACHE/apt/update.log" 2>&1 ||
      { cat "$CACHE/apt/update.log" >&2; exit 1; }
    touch "$CACHE/apt/updated"
  fi
}

SourceVersion() {
  apt-cache "${APT_OPTS[@]}" showsrc "$1" | awk '/^Version:/ { print $2; exit }'
}

mkdir -p "$CACHE"
# One build at a time per cache (a test run and a web.sh may overlap); a
# second one waits, then finds the first one's result.
exec 9>"$CACHE/lock"
flock 9

AptSetup
key_text=$(for s in "${SOURCES[@]}"; do echo "$s $(SourceVersion "$s")"; done
           CompilerVersion; sha256sum "$HERE/deps.sh" | cut -d' ' -f1)
KEY=$(echo "$key_text" | sha256sum | cut -c1-16)
ROOT=$CACHE/$KEY
P=$ROOT/prefix
if [ -f "$ROOT/done" ]; then
  echo "$P"
  exit 0
fi
log "building the libraries into $ROOT"
log "$key_text"
rm -rf "$ROOT"
mkdir -p "$ROOT/src" "$ROOT/build" "$ROOT/log" "$P"
echo "$key_text" >"$ROOT/key.txt"

# Sources, with Debian's patches applied.
(
  cd "$ROOT/src"
  for s in "${SOURCES[@]}"; do
    # An archive may lack a source's Debian part (a partial mirror): its
    # upstream tarball is then unpacked as it is, below.
    apt-get "${APT_OPTS[@]}" -q source --download-only "$s" || ls ./"$s"_*.orig.tar.* >/dev/null
  done
  for d in ./*.dsc; do
    dpkg-source --no-check -x "$d" || {
      orig=$(ls "${d%-*.dsc}".orig.tar.* | head -1)
      echo "No Debian part for $d: unpacking $orig without Debian's patches"
      tar -xf "$orig"
    }
  done
) >"$ROOT/log/sources.log" 2>&1 || { log "fetching the sources failed: see $ROOT/log/sources.log"; exit 1; }
SrcDir() { find "$ROOT/src" -mindepth 1 -maxdepth 1 -type d -name "$1-[0-9]*" | head -1; }

CMAKE_COMMON=(-G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF
  -DCMAKE_INSTALL_PREFIX="$P" -DCMAKE_FIND_ROOT_PATH="$P" -DCMAKE_PREFIX_PATH="$P")
if [ "$TARGET" = web ]; then
  CMAKE=(emcmake cmake)
  # Node 20 rejects emcmake's default emulator flag, and the generated JS
  # would fetch() the .wasm by path, breaking configure's run checks.
  CMAKE_COMMON+=("-DCMAKE_CROSSCOMPILING_EMULATOR=/usr/bin/node;--no-experimental-fetch")
else
  CMAKE=(cmake)
  CMAKE_COMMON+=(-DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN")
  # The libraries' .pc files, never the host's.
  export PKG_CONFIG_LIBDIR=$P/lib/pkgconfig PKG_CONFIG_PATH=
fi

# CmakeLib NAME SRC [options...]
CmakeLib() {
  local name=$1 src=$2; shift 2
  log "$name"
  {
    "${CMAKE[@]}" -S "$src" -B "$ROOT/build/$name" "${CMAKE_COMMON[@]}" "$@"
    cmake --build "$ROOT/build/$name" -j "$NORVANE_JOBS"
    cmake --install "$ROOT/build/$name"
  } >"$ROOT/log/$name.log" 2>&1 || { log "$name failed: see $ROOT/log/$name.log"; tail -30 "$ROOT/log/$name.log" >&2; return 1; }
}

Zlib() {
  log zlib
  local b=$ROOT/build/zlib
  cp -r "$(SrcDir zlib)" "$b"
  (
    cd "$b"
    if [ "$TARGET" = web ]; then
      emconfigure ./configure --static --prefix="$P" && emmake make -j "$NORVANE_JOBS" libz.a && emmake make install
    else
      # Debian's source has no win32/ folder (neither its makefile nor the
      # resource file of CMake's DLL build); the plain configure makes the
      # static library for any target.
      CHOST=x86_64-w64-mingw32 CC=x86_64-w64-mingw32-gcc-posix ./configure --static --prefix="$P" &&
        make -j "$NORVANE_JOBS" libz.a && make install
    fi
  ) >"$ROOT/log/zlib.log" 2>&1 || { log "zlib failed: see $ROOT/log/zlib.log"; return 1; }
}

ZLIB=(-DZLIB_LIBRARY="$P/lib/libz.a" -DZLIB_INCLUDE_DIR="$P/include")

ChainImageFont() {
  Zlib
  CmakeLib libpng "$(SrcDir libpng1.6)" "${ZLIB[@]}" -DPNG_SHARED=OFF -DPNG_EXECUTABLES=OFF -DPNG_TESTS=OFF \
    -DPNG_HARDWARE_OPTIMIZATIONS=OFF -Dld-version-script=OFF
  # Its own gzip code clashes with zlib at link time unless it uses zlib too.
  CmakeLib freetype "$(SrcDir freetype)" "${ZLIB[@]}" -DFT_REQUIRE_ZLIB=ON -DFT_DISABLE_BZIP2=ON \
    -DFT_DISABLE_PNG=ON -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BROTLI=ON
}
ChainAudio() {
  CmakeLib libogg "$(SrcDir libogg)" -DBUILD_TESTING=OFF
  CmakeLib libvorbis "$(SrcDir libvorbis)" -DBUILD_TESTING=OFF
}
Sdl() {
  CmakeLib libsdl2 "$(SrcDir libsdl2)" -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF
}
# The room link's QR code. Threads off: the game encodes on its one thread,
# and a Windows build would import the MinGW thread library's DLL.
Qrencode() {
  CmakeLib qrencode "$(SrcDir qrencode)" -DWITH_TOOLS=OFF -DWITH_TESTS=OFF -DWITHOUT_PNG=ON \
    -DCMAKE_DISABLE_FIND_PACKAGE_Threads=ON
}
Chipmunk() {
  # Its Release type adds -ffast-math; the game's physics keeps plain maths.
  CmakeLib chipmunk "$(SrcDir chipmunk)" -DCMAKE_BUILD_TYPE=None -DCMAKE_C_FLAGS="-O2 -DNDEBUG" \
    -DBUILD_SHARED=OFF -DINSTALL_STATIC=ON -DBUILD_DEMOS=OFF
}

# Independent chains in parallel: nearly all the time is configure checks,
# each one a single emcc run.
pids=()
ChainImageFont & pids+=($!)
ChainAudio & pids+=($!)
Sdl & pids+=($!)
Chipmunk & pids+=($!)
Qrencode & pids+=($!)
# ENet's build has no install rule: its library and headers are copied.
Enet() {
  log enet
  local b=$ROOT/build/enet
  {
    "${CMAKE[@]}" -S "$(SrcDir enet)" -B "$b" "${CMAKE_COMMON[@]}" &&
      cmake --build "$b" -j "$NORVANE_JOBS" &&
      mkdir -p "$P/lib" "$P/include" &&
      cp "$b/libenet.a" "$P/lib/" &&
      cp -r "$(SrcDir enet)/include/enet" "$P/include/"
  } >"$ROOT/log/enet.log" 2>&1 || { log "enet failed: see $ROOT/log/enet.log"; tail -30 "$ROOT/log/enet.log" >&2; return 1; }
}
if [ "$TARGET" = win ]; then
  CmakeLib googletest "$(SrcDir googletest)" -DINSTALL_GTEST=ON & pids+=($!)
  Enet & pids+=($!)
fi
fail=0
for p in "${pids[@]}"; do wait "$p" || fail=1; done
[ $fail -eq 0 ] || exit 1

pids=()
CmakeLib sdl2_image "$(SrcDir libsdl2-image)" -DSDL2IMAGE_VENDORED=OFF -DSDL2IMAGE_DEPS_SHARED=OFF \
  -DSDL2IMAGE_BACKEND_STB=OFF -DSDL2IMAGE_PNG=ON -DSDL2IMAGE_JPG=OFF -DSDL2IMAGE_TIF=OFF -DSDL2IMAGE_WEBP=OFF \
  -DSDL2IMAGE_AVIF=OFF -DSDL2IMAGE_JXL=OFF -DSDL2IMAGE_BMP=OFF -DSDL2IMAGE_GIF=OFF -DSDL2IMAGE_LBM=OFF \
  -DSDL2IMAGE_PCX=OFF -DSDL2IMAGE_PNM=OFF -DSDL2IMAGE_QOI=OFF -DSDL2IMAGE_SVG=OFF -DSDL2IMAGE_TGA=OFF \
  -DSDL2IMAGE_XCF=OFF -DSDL2IMAGE_XPM=OFF -DSDL2IMAGE_XV=OFF -DSDL2IMAGE_SAMPLES=OFF -DSDL2IMAGE_TESTS=OFF & pids+=($!)
CmakeLib sdl2_ttf "$(SrcDir libsdl2-ttf)" -DSDL2TTF_VENDORED=OFF -DSDL2TTF_HARFBUZZ=OFF -DSDL2TTF_SAMPLES=OFF & pids+=($!)
CmakeLib sdl2_mixer "$(SrcDir libsdl2-mixer)" -DSDL2MIXER_VENDORED=OFF -DSDL2MIXER_DEPS_SHARED=OFF \
  -DSDL2MIXER_VORBIS=VORBISFILE -DSDL2MIXER_VORBIS_VORBISFILE_SHARED=OFF -DSDL2MIXER_OPUS=OFF -DSDL2MIXER_FLAC=OFF -DSDL2MIXER_MOD=OFF \
  -DSDL2MIXER_MP3=OFF -DSDL2MIXER_MIDI=OFF -DSDL2MIXER_WAVE=OFF -DSDL2MIXER_CMD=OFF -DSDL2MIXER_SAMPLES=OFF & pids+=($!)
for p in "${pids[@]}"; do wait "$p" || fail=1; done
[ $fail -eq 0 ] || exit 1

# What a Windows player gets passes on each library's notices: Debian's
# copyright file of each source the game links, which names every author and
# licence of the source (GoogleTest is only linked by the tests).
if [ "$TARGET" = win ]; then
  mkdir -p "$P/licences"
  for s in "${SOURCES[@]}"; do
    [ "$s" = googletest ] && continue
    src=$(SrcDir "$s")
    # Without its Debian part: the same copyright file as installed by a
    # package of that source on this machine, else the upstream notices.
    installed=$(dpkg-query -W -f='${Package} ${source:Package}\n' 2>/dev/null |
                awk -v s="$s" '$2 == s && system("test -f /usr/share/doc/" $1 "/copyright") == 0 { print $1; exit }')
    if [ -f "$src/debian/copyright" ]; then
      cp "$src/debian/copyright" "$P/licences/$s.txt"
    elif [ -n "$installed" ]; then
      cp "/usr/share/doc/$installed/copyright" "$P/licences/$s.txt"
    else
      cat "$src"/COPYING* "$src"/LICEN[CS]E* 2>/dev/null >"$P/licences/$s.txt" || true
    fi
    # A licence that Debian's copyright file names by its path on a Debian
    # system goes with it in full (the LGPL of qrencode).
    if grep -q '^License: LGPL-2.1' "$P/licences/$s.txt" && [ -f "$src/COPYING" ] &&
       ! grep -q 'GNU LESSER GENERAL PUBLIC LICENSE' "$P/licences/$s.txt"; then
      { echo; cat "$src/COPYING"; } >>"$P/licences/$s.txt"
    fi
  done
fi

# Sources and build trees are only needed once; the prefix is what is kept.
rm -rf "$ROOT/src" "$ROOT/build"
touch "$ROOT/done"
log "done"
echo "$P"
