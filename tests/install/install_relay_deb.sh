# The room relay's Debian package (relay/dist/make_deb.sh): its control
# fields with the dependencies worked out from the binary, the maintainer
# scripts that make its system user and enable its service, files only in
# their places, a systemd unit that runs it as that user, the channel
# service's unit bound to it and the service's files that run from where
# they are installed, and lintian with no errors (its other remarks are
# kept in the test output).
source "$(dirname "$0")/lib.sh" "$@"
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
arch=$(dpkg --print-architecture)
deb=$(bash "$source_dir/relay/dist/make_deb.sh" "$INSTALL_BUILD/relay/norvane-relay" \
  "$INSTALL_BUILD/relay/norvane-relay.8" "$INSTALL_VERSION" "$INSTALL_TMP/out" "$INSTALL_BUILD/relay/channels" \
  2>"$INSTALL_OUT/make_deb.log") ||
  { cat "$INSTALL_OUT/make_deb.log" >&2; InstallFail "make_deb.sh failed"; }
[ "$deb" = "$INSTALL_TMP/out/norvane-relay_${INSTALL_VERSION}_$arch.deb" ] && [ -f "$deb" ] ||
  InstallFail "no package made: '$deb'"

Field() { dpkg-deb -f "$deb" "$1"; }
[ "$(Field Package)" = norvane-relay ] || InstallFail "Package is '$(Field Package)'"
[ "$(Field Version)" = "$INSTALL_VERSION" ] || InstallFail "Version is '$(Field Version)'"
[ "$(Field Architecture)" = "$arch" ] || InstallFail "Architecture is '$(Field Architecture)'"
depends=$(Field Depends)
echo "Depends: $depends"
for lib in libc6 libwebsockets17; do
  echo "$depends" | grep -Eq "(^|, )$lib \(>= [0-9][^)]*\)" || InstallFail "Depends lacks a versioned $lib: $depends"
done
echo "$depends" | grep -Eq "(^|, )nodejs \(>= 18\.20\)" || InstallFail "Depends lacks nodejs (>= 18.20): $depends"
for pkg in libenet7 adduser; do
  echo "$depends" | grep -Eq "(^|, )$pkg( |,|$)" || InstallFail "Depends lacks $pkg: $depends"
done
# A server, not a game: nothing of SDL.
echo "$depends" | grep -q sdl && InstallFail "the relay depends on SDL: $depends"

controls=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | sed 's|^\./||' | grep -v '^$' | sort | tr '\n' ' ')
[ "$controls" = "conffiles control md5sums postinst postrm prerm " ] || InstallFail "control members: $controls"
dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./conffiles | grep -qx /etc/default/norvane-relay ||
  InstallFail "the options file is no conffile"
dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./postinst >"$INSTALL_OUT/postinst"
grep -Eq 'adduser --system .*norvane-relay' "$INSTALL_OUT/postinst" || InstallFail "postinst makes no system user"
grep -q 'deb-systemd-helper enable norvane-relay.service' "$INSTALL_OUT/postinst" ||
  InstallFail "postinst does not enable the service"
for script in postinst prerm postrm; do
  dpkg-deb --ctrl-tarfile "$deb" | tar -xO "./$script" | sh -n || InstallFail "$script is no shell script"
done

dpkg-deb -c "$deb" >"$INSTALL_OUT/contents.txt"
awk '$1 !~ /^d/ {print $6}' "$INSTALL_OUT/contents.txt" | sed 's|^\./|/|' | sort >"$INSTALL_OUT/files.txt"
# The relay's own files, and the channel service's script, its package file
# and the npm packages it runs on, with their licences.
grep -v '^/usr/lib/norvane-relay/channels/node_modules/' "$INSTALL_OUT/files.txt" >"$INSTALL_TMP/own.txt"
printf '%s\n' /etc/default/norvane-relay /lib/systemd/system/norvane-relay.service \
  /lib/systemd/system/norvane-relay-channels.service /usr/sbin/norvane-relay \
  /usr/lib/norvane-relay/channels/channels.js /usr/lib/norvane-relay/channels/package.json \
  /usr/share/doc/norvane-relay/changelog.gz /usr/share/doc/norvane-relay/copyright \
  /usr/share/lintian/overrides/norvane-relay /usr/share/man/man8/norvane-relay.8.gz | sort >"$INSTALL_TMP/expected.txt"
diff -u "$INSTALL_TMP/expected.txt" "$INSTALL_TMP/own.txt" || InstallFail "not the package's files"
for module in ws node-datachannel @node-datachannel/linux-x64-gnu; do
  grep -q "^/usr/lib/norvane-relay/channels/node_modules/$module/package.json$" "$INSTALL_OUT/files.txt" ||
    InstallFail "the package lacks the npm package $module"
done
grep -q '/node_modules/node-datachannel/src/' "$INSTALL_OUT/files.txt" && InstallFail "the package holds sources of npm's"
awk '{print $2}' "$INSTALL_OUT/contents.txt" | grep -vx root/root && InstallFail "a file not owned by root"

# The unit runs the packaged binary as its own user, with the options file.
mkdir -p "$INSTALL_TMP/root"
dpkg-deb -x "$deb" "$INSTALL_TMP/root"
unit=$INSTALL_TMP/root/lib/systemd/system/norvane-relay.service
grep -qx 'User=norvane-relay' "$unit" || InstallFail "the unit does not run as norvane-relay"
grep -qx 'ExecStart=/usr/sbin/norvane-relay $NORVANE_RELAY_OPTIONS' "$unit" || InstallFail "the unit's ExecStart"
grep -qx 'EnvironmentFile=-/etc/default/norvane-relay' "$unit" || InstallFail "the unit reads no options file"
"$INSTALL_TMP/root/usr/sbin/norvane-relay" --version | grep -qx "norvane-relay $INSTALL_VERSION (protocol [0-9]*)" ||
  InstallFail "the packaged binary does not run"
zcat "$INSTALL_TMP/root/usr/share/man/man8/norvane-relay.8.gz" | grep -qF '\-\-site' ||
  InstallFail "the manual page lacks the options"
zcat "$INSTALL_TMP/root/usr/share/man/man8/norvane-relay.8.gz" | grep -qF '\-\-channels' ||
  InstallFail "the manual page lacks --channels"

# The channel service's unit starts with the relay and stops with it, and
# runs the installed script, which finds its npm packages where they are
# installed: it starts, and stops on SIGTERM with its one line.
channels_unit=$INSTALL_TMP/root/lib/systemd/system/norvane-relay-channels.service
grep -qx 'Wants=norvane-relay-channels.service' "$unit" || InstallFail "the relay's unit does not pull the channel service in"
for line in BindsTo=norvane-relay.service PartOf=norvane-relay.service After=norvane-relay.service User=norvane-relay \
  'ExecStart=/usr/bin/node /usr/lib/norvane-relay/channels/channels.js $NORVANE_CHANNELS_OPTIONS'; do
  grep -qxF "$line" "$channels_unit" || InstallFail "the channel service's unit lacks $line"
done
node "$INSTALL_TMP/root/usr/lib/norvane-relay/channels/channels.js" --port 1 >"$INSTALL_OUT/channels.log" 2>&1 &
channels_pid=$!
sleep 1
kill -TERM $channels_pid
wait $channels_pid || InstallFail "the installed channel service did not stop cleanly: $(cat "$INSTALL_OUT/channels.log")"
grep -q 'norvane-channels: stopped' "$INSTALL_OUT/channels.log" ||
  InstallFail "the installed channel service did not run: $(cat "$INSTALL_OUT/channels.log")"

lintian --display-info --pedantic "$deb" >"$INSTALL_OUT/lintian.txt" 2>&1 || true
grep -v "^running with root privileges" "$INSTALL_OUT/lintian.txt" || true
grep -E "^E: " "$INSTALL_OUT/lintian.txt" && InstallFail "lintian reports errors"
echo "lintian: $(grep -c '^W: ' "$INSTALL_OUT/lintian.txt") warnings, $(grep -c '^[IPX]: ' "$INSTALL_OUT/lintian.txt") remarks"
echo "PASS"
