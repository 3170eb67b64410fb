#!/usr/bin/env bash
# The Debian package of this build, checked as Debian checks its own and then used:
#  - cpack makes the .deb; lintian finds no error and no warning in it;
#  - the package's tree, unpacked into a scratch root, works from there: orvaloctl
#    adds and lists an event, reaches the network helper in libexec/orvalo, and
#    OrvaloS -console runs the event through the keeper installed beside it;
#  - its postrm, run against a scratch root as dpkg would (DPKG_ROOT): remove keeps
#    everything, purge removes what the package and its service made in
#    /var/lib/orvalo, and their systemd unit, and nothing else.
#   tests/install/package_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d /tmp/orvalo-package-XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "$*"; exit 1; }

(cd "$work" && cpack --config "$build/CPackConfig.cmake" -B "$work/out" >/dev/null) || fail "cpack failed"
deb=$(ls "$work"/out/orvalo_*_amd64.deb)
as_root=()
[ "$(id -u)" = 0 ] && as_root=(--allow-root)
if ! tags=$(lintian "${as_root[@]}" --fail-on error,warning "$deb" 2>&1); then
  echo "lintian:"; echo "$tags"; exit 1
fi

root=$work/root
dpkg-deb -x "$deb" "$root"
dpkg-deb -e "$deb" "$work/control"
home=$work/home
mkdir -p "$home"
source "$(dirname "$0")/as_user.sh"
as_user_setup "$work" "$home"
ctl() { (cd / && env -u ORVALO_HOME -u XDG_DATA_HOME HOME="$home" "${as_user[@]}" "$root/usr/bin/orvaloctl" "$@"); }
[ "$(ctl --version)" = "orvaloctl $(dpkg-deb -f "$deb" Version)" ] || fail "orvaloctl --version: $(ctl --version)"
data=$home/.local/share/orvalo
ctl add-time --enable --type daily --every-days 1 --every 1 --unit s --command "echo ran >> $home/ran" >/dev/null
ctl list | grep -q "echo ran >> $home/ran" || fail "the event is not listed: $(ctl list)"
answer=$(ctl email --server 127.0.0.1:1 --test 2>&1 || true)
[ "$answer" = "ERROR: Couldn't connect to server" ] || fail "SMTP test through the installed helper: $answer"

# The service on a copy of the list, for three seconds.
cp -p "$data/L.csv" "$data/sl.csv"
(cd / && ORVALO_HOME=$data HOME="$home" timeout -s INT 3 "${as_user[@]}" "$root/usr/bin/OrvaloS" -console) \
  2>"$work/console" || true
grep -q "Service init OK" "$data/slog.txt" || fail "the installed service did not start: $(cat "$work/console")"
[ -s "$home/ran" ] || fail "the installed service ran nothing: $(tail -5 "$data/slog.txt")"
grep -q "ended: exit 0" "$data/slog.txt" || fail "no run ended: $(tail -5 "$data/slog.txt")"

# postrm against scratch roots: one with only what Orvalo made, one with a file of
# the administrator's beside it and a unit that is not Orvalo's.
made="L.csv sl.csv sl.new sl.loaded Orvalo.ini Orvalo.boot OrvaloS.lock Orvalo.lock Orvalo.service Orvalo.pid
      Orvalo.status runs.db runs.db-journal runs.db.next runs.db.damaged-20261213-101010 slog.txt slog.txt.old slog.txt.1
      slog.txt.2.gz applog.txt tmp12.web .tmp12.web.7 .sl.csv.Ab12Cd"
plant() {  # scratch root, ExecStart of its unit
  mkdir -p "$1/var/lib/orvalo" "$1/etc/systemd/system/multi-user.target.wants"
  for name in $made; do echo x >"$1/var/lib/orvalo/$name"; done
  printf '[Service]\nExecStart=%s\n' "$2" >"$1/etc/systemd/system/orvalo.service"
  ln -s ../orvalo.service "$1/etc/systemd/system/multi-user.target.wants/orvalo.service"
}
postrm() { DPKG_ROOT=$1 sh "$work/control/postrm" "$2"; }
ours=$work/ours
theirs=$work/theirs
plant "$ours" '"/usr/bin/OrvaloS"'
plant "$theirs" '/opt/other/OrvaloS'
echo keep >"$theirs/var/lib/orvalo/notes.txt"
postrm "$ours" remove
[ "$(ls -A "$ours/var/lib/orvalo" | wc -l)" = "$(echo $made | wc -w)" ] || fail "remove took files away"
[ -f "$ours/etc/systemd/system/orvalo.service" ] || fail "remove took the unit away"
postrm "$ours" purge
[ ! -e "$ours/var/lib/orvalo" ] || fail "purge left: $(ls -A "$ours/var/lib/orvalo")"
[ ! -e "$ours/etc/systemd/system/orvalo.service" ] || fail "purge left the service's unit"
[ ! -L "$ours/etc/systemd/system/multi-user.target.wants/orvalo.service" ] || fail "purge left the unit's link"
postrm "$theirs" purge
[ "$(ls -A "$theirs/var/lib/orvalo")" = notes.txt ] || fail "purge beside another file: $(ls -A "$theirs/var/lib/orvalo")"
[ -f "$theirs/etc/systemd/system/orvalo.service" ] || fail "purge took a unit that runs another program"
echo "package ok: $(basename "$deb")"
