#!/usr/bin/env bash
# Makes the relay's Debian package, norvane-relay_VERSION_ARCH.deb, in OUT:
# the binary in /usr/sbin, its systemd unit, its options file (a conffile),
# its manual page, and the maintainer scripts that make its system user and
# enable the service; and the channel service beside it (CHANNELS: the
# build's relay/channels, its script and npm packages) in
# /usr/lib/norvane-relay/channels with a unit of its own that runs with the
# relay's. Its dependencies are worked out from the binaries by
# dpkg-shlibdeps, and Node for the channel service.
#
#   make_deb.sh BINARY MANPAGE VERSION OUT CHANNELS
set -euo pipefail
binary=$1 manpage=$2 version=$3 out=$4 channels=$5
dist=$(cd "$(dirname "$0")" && pwd)
arch=$(dpkg --print-architecture)
stage=$(mktemp -d "${TMPDIR:-/tmp}/norvane-relay-deb-XXXXXX")
trap 'rm -rf "$stage"' EXIT
root=$stage/root
umask 022
install -d "$root/DEBIAN" "$root/usr/sbin" "$root/lib/systemd/system" "$root/etc/default" \
  "$root/usr/share/man/man8" "$root/usr/share/doc/norvane-relay"
install -m 755 "$binary" "$root/usr/sbin/norvane-relay"
strip --strip-unneeded --remove-section=.comment --remove-section=.note "$root/usr/sbin/norvane-relay"
install -m 644 "$dist/norvane-relay.service" "$dist/norvane-relay-channels.service" "$root/lib/systemd/system/"
# The channel service as npm installed it from the lock, without what is for
# building or documenting its packages (their licences stay).
[ -f "$channels/channels.js" ] && [ -d "$channels/node_modules" ] ||
  { echo "make_deb.sh: no channel service in $channels (build the norvane-channels target)" >&2; exit 1; }
lib=$root/usr/lib/norvane-relay/channels
install -d "$lib"
install -m 644 "$channels/channels.js" "$channels/package.json" "$lib/"
cp -r "$channels/node_modules" "$lib/"
rm -f "$lib/node_modules/.package-lock.json"
rm -rf "$lib/node_modules/node-datachannel/src" "$lib/node_modules/node-datachannel/CMakeLists.txt"
find "$lib/node_modules" \( -name '*.md' ! -iname 'license*' -o -name '*.ts' -o -name '*.map' -o -name 'tsconfig.json' \
  -o -name '*.config.*' -o -name '.*' \) -type f -delete
find "$lib/node_modules" -type d -empty -delete
# libdatachannel, with the libraries it is built on inside it, is in no
# Debian package: its prebuilt binary is what the service runs on.
install -d "$root/usr/share/lintian/overrides"
install -m 644 "$dist/lintian-overrides" "$root/usr/share/lintian/overrides/norvane-relay"
find "$lib" -type d -exec chmod 755 {} + && find "$lib" -type f -exec chmod 644 {} +
strip --strip-unneeded --remove-section=.comment --remove-section=.note "$lib"/node_modules/@node-datachannel/*/*.node
install -m 644 "$dist/norvane-relay.default" "$root/etc/default/norvane-relay"
gzip -9nc "$manpage" >"$root/usr/share/man/man8/norvane-relay.8.gz"
gzip -9nc "$dist/changelog" >"$root/usr/share/doc/norvane-relay/changelog.gz"
install -m 644 "$dist/copyright" "$root/usr/share/doc/norvane-relay/copyright"
for script in postinst prerm postrm; do install -m 755 "$dist/$script" "$root/DEBIAN/"; done
echo /etc/default/norvane-relay >"$root/DEBIAN/conffiles"

# dpkg-shlibdeps reads the source package's name from debian/control.
mkdir -p "$stage/debian"
printf 'Source: norvane-relay\n\nPackage: norvane-relay\nArchitecture: any\n' >"$stage/debian/control"
shlibs=$(cd "$stage" && dpkg-shlibdeps -O "root/usr/sbin/norvane-relay" root/usr/lib/norvane-relay/channels/node_modules/@node-datachannel/*/*.node 2>/dev/null |
  sed -n 's/^shlibs:Depends=//p')
[ -n "$shlibs" ] || { echo "make_deb.sh: dpkg-shlibdeps found no dependencies" >&2; exit 1; }
size=$(du -sk --exclude=DEBIAN "$root" | cut -f1)
cat >"$root/DEBIAN/control" <<CONTROL
Package: norvane-relay
Version: $version
Architecture: $arch
Maintainer: The Norvane developers <maintainers@norvane.invalid>
Installed-Size: $size
Depends: $shlibs, adduser, nodejs (>= 18.20)
Section: games
Priority: optional
Description: room relay for online games of Norvane
 Lets friends play Norvane online when their machines cannot reach each
 other, as behind home routers: a host gets a room with a five-letter code,
 the friends join with the code, and the relay carries the game's packets
 between the machines of each room (ENet over UDP for native machines,
 WebSockets and data channels for browsers; the data channels end at a
 channel service on Node beside the relay). Its counters are served at
 /metrics in the Prometheus text format, and it can serve the browser
 build of the game from the same port.
CONTROL
(cd "$root" && find . -type f ! -path './DEBIAN/*' ! -path './etc/*' -printf '%P\n' | sort | xargs md5sum) \
  >"$root/DEBIAN/md5sums"
mkdir -p "$out"
deb=$out/norvane-relay_${version}_$arch.deb
dpkg-deb --root-owner-group -Zxz --build "$root" "$deb" >/dev/null
echo "$deb"
