# The tests' Wine prefix, made once in the build tree: wineboot needs no
# display, and waiting for its server to end leaves none behind that a later
# windowed run would inherit.
set -euo pipefail
prefix=$1
if [ ! -f "$prefix/system.reg" ]; then
  rm -rf "$prefix"
  WINEPREFIX=$prefix WINEDEBUG=-all wineboot -i
fi
WINEPREFIX=$prefix wineserver -w
echo "Wine prefix: $prefix"
