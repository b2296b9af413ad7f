# The Debian package made by `cpack -G DEB` in the build tree: its name, its
# control fields with the dependencies worked out from the binary, no
# maintainer scripts, files only in the documented places, and lintian with
# no errors (its other remarks are kept in the test output).
source "$(dirname "$0")/lib.sh" "$@"
arch=$(dpkg --print-architecture)
(cd "$INSTALL_TMP" && cpack --config "$INSTALL_BUILD/CPackConfig.cmake" -G DEB -B "$INSTALL_TMP/out") \
  >"$INSTALL_OUT/cpack.log" 2>&1 || { cat "$INSTALL_OUT/cpack.log" >&2; InstallFail "cpack failed"; }
deb=$INSTALL_TMP/out/norvane_${INSTALL_VERSION}_$arch.deb
[ -f "$deb" ] || InstallFail "no $(basename "$deb"); made: $(ls "$INSTALL_TMP/out")"

Field() { dpkg-deb -f "$deb" "$1"; }
[ "$(Field Package)" = norvane ] || InstallFail "Package is '$(Field Package)'"
[ "$(Field Version)" = "$INSTALL_VERSION" ] || InstallFail "Version is '$(Field Version)'"
[ "$(Field Architecture)" = "$arch" ] || InstallFail "Architecture is '$(Field Architecture)'"
[ "$(Field Section)" = games ] || InstallFail "Section is '$(Field Section)'"
[ -n "$(Field Maintainer)" ] || InstallFail "no Maintainer"
[ -n "$(Field Description)" ] || InstallFail "no Description"
depends=$(Field Depends)
echo "Depends: $depends"
# Worked out by dpkg-shlibdeps: every library the binary links, each with
# the lowest version that has the symbols it uses.
for lib in libc6 libsdl2-2.0-0 libsdl2-image-2.0-0 libsdl2-ttf-2.0-0 libsdl2-mixer-2.0-0 libchipmunk7; do
  echo "$depends" | grep -Eq "(^|, )$lib \(>= [0-9][^)]*\)" || InstallFail "Depends lacks a versioned $lib: $depends"
done

controls=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | sed 's|^\./||' | grep -v '^$' | sort | tr '\n' ' ')
[ "$controls" = "control md5sums " ] || InstallFail "control members: $controls"

# Every file in a documented place, each of the expected ones there.
dpkg-deb -c "$deb" >"$INSTALL_OUT/contents.txt"
awk '$1 !~ /^d/ {print $6}' "$INSTALL_OUT/contents.txt" | sed 's|^\./|/|' >"$INSTALL_OUT/files.txt"
id=${INSTALL_ID//./\\.}
while read -r file; do
  echo "$file" | grep -Eqx "/usr/games/norvane|/usr/lib/games/norvane/norvane|/usr/share/games/norvane/(screenshot\.png|data/.+)|/usr/share/applications/$id\.desktop|/usr/share/metainfo/$id\.metainfo\.xml|/usr/share/icons/hicolor/([0-9]+)x\2/apps/$id\.png|/usr/share/man/man6/norvane\.6\.gz|/usr/share/doc/norvane/(copyright|changelog\.gz)" ||
    InstallFail "$file is outside the documented places"
done <"$INSTALL_OUT/files.txt"
expected="/usr/games/norvane /usr/lib/games/norvane/norvane /usr/share/games/norvane/screenshot.png
  /usr/share/games/norvane/data/graphics/icon.png /usr/share/games/norvane/data/LondrinaSolid-Regular.otf
  /usr/share/games/norvane/data/FONT-LICENSE.txt /usr/share/games/norvane/data/sounds/music.ogg
  /usr/share/applications/$INSTALL_ID.desktop /usr/share/metainfo/$INSTALL_ID.metainfo.xml
  /usr/share/man/man6/norvane.6.gz /usr/share/doc/norvane/copyright /usr/share/doc/norvane/changelog.gz"
for size in $INSTALL_ICON_SIZES; do expected="$expected /usr/share/icons/hicolor/${size}x$size/apps/$INSTALL_ID.png"; done
for file in $expected; do grep -qx "$file" "$INSTALL_OUT/files.txt" || InstallFail "$file is missing"; done
awk '{print $2}' "$INSTALL_OUT/contents.txt" | grep -vx root/root && InstallFail "a file not owned by root"
grep -E ' \./usr/(games/norvane|lib/games/norvane/norvane)$' "$INSTALL_OUT/contents.txt" | grep -v '^-rwxr-xr-x' &&
  InstallFail "the launcher or the binary is not executable"

# The copyright file names the game's licence (MIT, Expat in Debian's words)
# and the font's, each with its text.
dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/doc/norvane/copyright >"$INSTALL_OUT/copyright"
grep -q "^License: Expat$" "$INSTALL_OUT/copyright" || InstallFail "the copyright file does not name the game's licence"
grep -q "Permission is hereby granted, free of charge" "$INSTALL_OUT/copyright" ||
  InstallFail "the copyright file lacks the game's licence text"
grep -q "^License: OFL-1.1$" "$INSTALL_OUT/copyright" || InstallFail "the copyright file does not name the font's licence"
grep -q "SIL OPEN FONT LICENSE Version 1.1" "$INSTALL_OUT/copyright" || InstallFail "the copyright file lacks the licence's text"

lintian --display-info --pedantic "$deb" >"$INSTALL_OUT/lintian.txt" 2>&1 || true
grep -v "^running with root privileges" "$INSTALL_OUT/lintian.txt" || true
grep -E "^E: " "$INSTALL_OUT/lintian.txt" && InstallFail "lintian reports errors"
echo "lintian: $(grep -c '^W: ' "$INSTALL_OUT/lintian.txt") warnings, $(grep -c '^[IPX]: ' "$INSTALL_OUT/lintian.txt") remarks"
echo "PASS"
