#!/usr/bin/env bash
# Proves the Debian package on a clean system: builds the .deb, makes a fresh
# minimal Debian 12 root with debootstrap, installs the package there with
# apt (which brings in its dependencies), starts the installed launcher
# headless to the title screen, then removes the package and checks that
# nothing of it is left. The room relay's package the same way: installed
# with Debian's own Node, the relay and its channel service started from
# their installed files, the service connected and making a PeerConnection,
# and removed. Needs root; takes a few minutes and the network to
# Debian's mirror (the one this machine's apt uses).
set -euo pipefail
source "$(dirname "$0")/setup.sh"
[ "$(id -u)" -eq 0 ] || { echo "package_check.sh: run it as root (debootstrap and chroot need it)" >&2; exit 1; }

NorvaneInstallPackages "${NORVANE_PLAY_PACKAGES[@]}" dpkg-dev file debootstrap
NorvaneInstallChannelsPackages
tree=$NORVANE_ROOT/build-package
echo "== building in $tree"
mkdir -p "$tree"
NorvaneBuild "$tree" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNORVANE_TESTS=OFF -DNORVANE_BENCH=OFF >"$tree/build.log" 2>&1 ||
  { tail -n 30 "$tree/build.log" >&2; exit 1; }
rm -rf "$tree/package"
(cd "$tree" && cpack -G DEB -B "$tree/package" >/dev/null)
deb=$(ls "$tree"/package/norvane_*.deb)
echo "== built $(basename "$deb")"
dpkg-deb -f "$deb" Package Version Architecture Depends
cmake --build "$tree" --target norvane-relay-deb >"$tree/package/relay-deb.log" 2>&1 ||
  { tail -n 30 "$tree/package/relay-deb.log" >&2; exit 1; }
relay_deb=$(ls "$tree"/relay/norvane-relay_*.deb)
echo "== built $(basename "$relay_deb")"
dpkg-deb -f "$relay_deb" Package Version Architecture Depends

mirror=$(NorvaneDebianMirror)
[ -n "$mirror" ] || { echo "package_check.sh: no bookworm mirror in this machine's apt sources" >&2; exit 1; }
echo "== mirror: $mirror"

root=$(mktemp -d /tmp/norvane-clean-root-XXXXXX)
chmod 755 "$root"  # apt's download user must be able to enter it
cleanup() {
  umount -l "$root/proc" 2>/dev/null || true
  umount -l "$root/dev" 2>/dev/null || true
  # Only ever the root made above, and only with nothing mounted in it.
  if ! grep -q " $root/" /proc/mounts; then rm -rf --one-file-system "$root"; fi
}
trap cleanup EXIT

echo "== debootstrap --variant=minbase bookworm"
start=$(date +%s)
debootstrap --variant=minbase bookworm "$root" "$mirror" >"$tree/package/debootstrap.log" 2>&1 ||
  { tail -n 30 "$tree/package/debootstrap.log" >&2; exit 1; }
echo "   done in $(( $(date +%s) - start )) s, $(chroot "$root" dpkg-query -W | wc -l) packages"
mount -t proc proc "$root/proc"
mount --bind /dev "$root/dev"
cp "$deb" "$relay_deb" "$root/tmp/"

# Inside the root, as a user's session would have it: the PATH from
# login.defs, which has /usr/games on it.
path=$(sed -n 's/^ENV_PATH[[:space:]]*PATH=//p' "$root/etc/login.defs")
In() { chroot "$root" env -i PATH="$path" HOME=/root LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive "$@"; }

echo "== apt-get install ./$(basename "$deb")"
In apt-get update -q >/dev/null
before=$(In dpkg-query -W | wc -l)
In sh -c "cd /tmp && apt-get install -y -q ./$(basename "$deb")" >"$tree/package/apt-install.log" 2>&1 ||
  { tail -n 30 "$tree/package/apt-install.log" >&2; exit 1; }
echo "   installed with $(( $(In dpkg-query -W | wc -l) - before - 1 )) dependencies"
In dpkg -L norvane | grep -E '^/usr/(games|lib/games/norvane/|share/(applications|metainfo|man/man6)/.)|hicolor/48x48/apps/.' |
  sed 's/^/   /'

echo "== norvane --version, from the PATH: $(In norvane --version)"
echo "== the installed launcher started headless from /, sent SIGTERM on the title screen"
In sh -c '
  cd / && mkdir -p /tmp/home
  HOME=/tmp/home SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy norvane >/tmp/game.out 2>&1 &
  pid=$!
  i=0
  until ls -l /proc/$pid/fd 2>/dev/null | grep -q "data/LondrinaSolid-Regular.otf"; do
    i=$((i + 1)); [ $i -lt 300 ] && kill -0 $pid 2>/dev/null || break
    sleep 0.1
  done
  sleep 1
  kill -0 $pid 2>/dev/null && echo "   running in $(readlink /proc/$pid/cwd) after start-up" && kill -TERM $pid
  status=0; wait $pid || status=$?
  sed "s/^/   | /" /tmp/game.out
  echo "   exit status $status"
  [ $status -eq 0 ]'

echo "== apt-get remove norvane"
In apt-get remove -y -q norvane >"$tree/package/apt-remove.log" 2>&1 || { tail -n 30 "$tree/package/apt-remove.log" >&2; exit 1; }
left=$(cd "$root" && ls -d usr/games/norvane usr/lib/games/norvane usr/share/games/norvane usr/share/doc/norvane \
  usr/share/applications/invalid.norvane.* usr/share/metainfo/invalid.norvane.* usr/share/man/man6/norvane.6.gz \
  usr/share/icons/hicolor/*/apps/invalid.norvane.* 2>/dev/null || true)
# It has no configuration files, so removing it leaves dpkg nothing to remember.
In dpkg-query -W norvane >/dev/null 2>&1 && { echo "still known to dpkg: $(In dpkg-query -W norvane)" >&2; exit 1; }
[ -z "$left" ] || { echo "left behind: $left" >&2; exit 1; }
echo "   removed; nothing of it is left"

echo "== apt-get install ./$(basename "$relay_deb")"
before=$(In dpkg-query -W | wc -l)
In sh -c "cd /tmp && apt-get install -y -q ./$(basename "$relay_deb")" >"$tree/package/apt-install-relay.log" 2>&1 ||
  { tail -n 30 "$tree/package/apt-install-relay.log" >&2; exit 1; }
echo "   installed with $(( $(In dpkg-query -W | wc -l) - before - 1 )) dependencies; Node $(In node --version)"
echo "== the installed relay and channel service, as their units start them, on loopback"
In bash -c '
  set -u
  /usr/sbin/norvane-relay --udp 47316 --ws 47080 --channels 47317 --bind 127.0.0.1 >/tmp/relay.out 2>&1 &
  relay=$!
  node /usr/lib/norvane-relay/channels/channels.js --port 47317 >/tmp/channels.out 2>&1 &
  service=$!
  connected=0
  for i in $(seq 50); do
    if { exec 3<>/dev/tcp/127.0.0.1/47080; } 2>/dev/null; then
      printf "GET /metrics HTTP/1.0\r\n\r\n" >&3
      grep -q "^norvane_relay_service_connected 1" <&3 && connected=1
      exec 3<&-
    fi
    [ $connected -eq 1 ] && break
    sleep 0.1
  done
  # The prebuilt data channels on Debian'"'"'s Node: a PeerConnection makes an offer.
  cd /usr/lib/norvane-relay/channels && timeout 10 node -e "
    const d = require(\"node-datachannel\");
    const pc = new d.PeerConnection(\"check\", { iceServers: [] });
    pc.onLocalDescription((sdp, type) => { console.log(\"   a PeerConnection offers: \" + type); process.exit(0); });
    pc.createDataChannel(\"control\", { negotiated: true, id: 0 });"
  offered=$?
  kill -TERM $service $relay
  wait $service; service_status=$?
  wait $relay; relay_status=$?
  sed "s/^/   | /" /tmp/relay.out /tmp/channels.out
  echo "   service connected: $connected, offer: $offered, exit statuses $service_status and $relay_status"
  [ $connected -eq 1 ] && [ $offered -eq 0 ] && [ $service_status -eq 0 ] && [ $relay_status -eq 0 ]'

echo "== apt-get purge norvane-relay"
In apt-get purge -y -q norvane-relay >"$tree/package/apt-remove-relay.log" 2>&1 ||
  { tail -n 30 "$tree/package/apt-remove-relay.log" >&2; exit 1; }
left=$(cd "$root" && ls -d usr/sbin/norvane-relay usr/lib/norvane-relay usr/share/doc/norvane-relay \
  etc/default/norvane-relay lib/systemd/system/norvane-relay*.service 2>/dev/null || true)
[ -z "$left" ] || { echo "left behind: $left" >&2; exit 1; }
In getent passwd norvane-relay >/dev/null && { echo "the relay's user is left" >&2; exit 1; }
echo "   purged; nothing of it is left, nor its user"
echo "PASS: the packages install, start and remove cleanly on a fresh Debian 12"
