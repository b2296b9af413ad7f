# The zip's exe imports only Windows' own DLLs: no MinGW runtime, no SDL or
# codec DLL that a player's machine would lack. And the zip holds what it
# promises: the exe with its icon and version, data/, every library's notice.
set -euo pipefail
zip=$1
out=$2/win_static
rm -rf "$out"
mkdir -p "$out"
trap 'rm -rf "$out/Norvane"' EXIT
unzip -q "$zip" -d "$out"
exe=$out/Norvane/norvane.exe
fail() { echo "FAIL: $*" >&2; exit 1; }
[ -f "$exe" ] || fail "no Norvane/norvane.exe in the zip"

x86_64-w64-mingw32-objdump -p "$exe" >"$out/objdump.txt"
grep -q 'Subsystem.*(Windows GUI)' "$out/objdump.txt" || fail "not a GUI program"
dlls=$(awk '/DLL Name:/ { print tolower($3) }' "$out/objdump.txt" | sort -u)
echo "Imports:" $dlls
# The system's own DLLs, present on every Windows 10 and 11 (online play's
# sockets and its list of the machine's addresses among them).
system='^(kernel32|user32|gdi32|winmm|imm32|ole32|oleaut32|version|advapi32|setupapi|shell32|msvcrt|cfgmgr32|hid|rpcrt4|ws2_32|iphlpapi|dinput8|dxgi|d3d9|d3d11|xinput1_4|comdlg32|uxtheme|dwmapi)\.dll$'
for dll in $dlls; do
  [[ $dll =~ $system ]] || fail "imports $dll, which Windows does not have"
done
for want in kernel32.dll user32.dll msvcrt.dll; do
  grep -qx "$want" <<<"$dlls" || fail "does not import $want: the check reads no imports"
done
for want in ws2_32.dll iphlpapi.dll; do
  grep -qx "$want" <<<"$dlls" || fail "does not import $want: the exe has no online play"
done

# The icon (one group, an image for each size drawn) and the version.
x86_64-w64-mingw32-windres -i "$exe" -J coff -O rc >"$out/resources.rc" 2>/dev/null ||
  x86_64-w64-mingw32-windres -i "$exe" -O rc -o "$out/resources.rc"
icons=$(grep -c "RT_ICON \*/" "$out/resources.rc" || true)
[ "$icons" -ge 7 ] || fail "expected an icon image for each of the 7 sizes, found $icons"
grep -q 'VALUE "ProductName", "Norvane"' "$out/resources.rc" || fail "no version information"

for f in data/graphics/icon.png data/LondrinaSolid-Regular.otf licences/norvane.txt licences/font.txt \
  licences/libsdl2.txt licences/libsdl2-image.txt licences/libsdl2-ttf.txt licences/libsdl2-mixer.txt \
  licences/freetype.txt licences/libpng1.6.txt licences/zlib.txt licences/libogg.txt licences/libvorbis.txt \
  licences/chipmunk.txt licences/enet.txt licences/qrencode.txt; do
  [ -s "$out/Norvane/$f" ] || fail "no Norvane/$f in the zip"
done
grep -q '^MIT License' "$out/Norvane/licences/norvane.txt" || fail "the game's licence is not MIT"
# The QR code's library is the LGPL's: its text goes with it in full.
grep -q 'GNU LESSER GENERAL PUBLIC LICENSE' "$out/Norvane/licences/qrencode.txt" ||
  fail "licences/qrencode.txt lacks the LGPL's text"
echo "PASS: $(stat -c %s "$zip") bytes"
