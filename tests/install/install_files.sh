# The installed desktop files: the menu entry and the catalogue data pass
# their validators and point at what is installed, every icon size is a PNG
# of that size, the manual page formats without warnings, and the pictures
# made at build time come out the same on every build.
source "$(dirname "$0")/lib.sh" "$@"
root=$INSTALL_TMP/root
InstallTo "$root" /usr
P=$root/usr

desktop=$P/share/applications/$INSTALL_ID.desktop
metainfo=$P/share/metainfo/$INSTALL_ID.metainfo.xml
[ -f "$desktop" ] || InstallFail "no $desktop"
[ -f "$metainfo" ] || InstallFail "no $metainfo"

desktop-file-validate "$desktop" >"$INSTALL_OUT/desktop-file-validate.txt" 2>&1 ||
  { cat "$INSTALL_OUT/desktop-file-validate.txt" >&2; InstallFail "desktop-file-validate"; }
[ ! -s "$INSTALL_OUT/desktop-file-validate.txt" ] ||
  { cat "$INSTALL_OUT/desktop-file-validate.txt" >&2; InstallFail "desktop-file-validate has remarks"; }
Key() { sed -n "s/^$1=//p" "$desktop"; }
[ "$(Key Exec)" = norvane ] || InstallFail "Exec is '$(Key Exec)'"
[ -x "$P/games/$(Key Exec)" ] || InstallFail "the Exec program is not the installed launcher"
[ "$(Key Categories)" = "Game;ArcadeGame;" ] || InstallFail "Categories is '$(Key Categories)'"
[ "$(Key Icon)" = "$INSTALL_ID" ] || InstallFail "Icon is '$(Key Icon)'"

appstreamcli validate --no-net "$metainfo" >"$INSTALL_OUT/appstream-validate.txt" 2>&1 ||
  { cat "$INSTALL_OUT/appstream-validate.txt" >&2; InstallFail "appstreamcli validate"; }
# The whole tree as a software centre reads it: the entry, its icons, the metainfo.
appstreamcli validate-tree --no-net "$P" >"$INSTALL_OUT/appstream-validate-tree.txt" 2>&1 ||
  { cat "$INSTALL_OUT/appstream-validate-tree.txt" >&2; InstallFail "appstreamcli validate-tree"; }
grep -q "<release version=\"$INSTALL_VERSION\" date=\"[0-9-]*\"" "$metainfo" || InstallFail "no release $INSTALL_VERSION with a date"
grep -q "<launchable type=\"desktop-id\">$INSTALL_ID.desktop</launchable>" "$metainfo" || InstallFail "launchable"
for control in keyboard gamepad; do
  grep -q "<control>$control</control>" "$metainfo" || InstallFail "no $control control"
done
grep -q '<content_rating type="oars-1.1"' "$metainfo" || InstallFail "no OARS rating"

# Every screenshot is a file the installation ships, in the size it claims.
shots=$(sed -n 's|.*<image[^>]*>https://[^/]*/\(.*\)</image>.*|\1|p' "$metainfo")
[ -n "$shots" ] || InstallFail "no screenshot"
for shot in $shots; do
  file=$P/${shot#usr/}
  [ -f "$file" ] || InstallFail "screenshot $shot is not installed"
  size=$(grep -o "width=\"[0-9]*\" height=\"[0-9]*\">https://[^<]*$shot" "$metainfo" | sed 's/width="\([0-9]*\)" height="\([0-9]*\)".*/\1 \2/')
  [ "$(identify -format '%m %w %h' "$file")" = "PNG $size" ] || InstallFail "screenshot $shot is not a PNG of $size"
  # The picture of a round shows more than a cleared canvas.
  [ "$(convert "$file" -format %k info:)" -ge 200 ] || InstallFail "screenshot $shot looks empty"
done

for size in $INSTALL_ICON_SIZES; do
  icon=$P/share/icons/hicolor/${size}x$size/apps/$INSTALL_ID.png
  [ -f "$icon" ] || InstallFail "no $size px icon"
  [ "$(identify -format '%m %w %h' "$icon")" = "PNG $size $size" ] || InstallFail "the $size px icon is $(identify "$icon")"
done

man=$P/share/man/man6/norvane.6.gz
[ -f "$man" ] || InstallFail "no manual page"
LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$man" >"$INSTALL_OUT/norvane.6.txt" 2>"$INSTALL_OUT/man-warnings.txt" ||
  InstallFail "man cannot format the page"
[ ! -s "$INSTALL_OUT/man-warnings.txt" ] || { cat "$INSTALL_OUT/man-warnings.txt" >&2; InstallFail "manual page warnings"; }
grep -q "norvane - " "$INSTALL_OUT/norvane.6.txt" || InstallFail "the manual page has no NAME line"

# Drawn again from scratch, the icons and the screenshot are the same bytes.
again=$INSTALL_TMP/again
mkdir -p "$again/graphics" "$again/icons"
"$INSTALL_BUILD/tools/images/norvane_images" "$again/graphics" "$again/sheet.png" \
  "$INSTALL_BUILD/data/LondrinaSolid-Regular.otf" "$again/icons" >"$INSTALL_OUT/images.log"
for size in $INSTALL_ICON_SIZES; do
  cmp -s "$again/icons/${size}x$size.png" "$P/share/icons/hicolor/${size}x$size/apps/$INSTALL_ID.png" ||
    InstallFail "the $size px icon differs from one build to the next"
done
"$INSTALL_BUILD/tools/screenshot/norvane_screenshot" "$INSTALL_BUILD" "$again/shot.png" >"$INSTALL_OUT/shot.log"
cmp -s "$again/shot.png" "$P/share/games/norvane/screenshot.png" || InstallFail "the screenshot differs from one build to the next"
echo "PASS"
