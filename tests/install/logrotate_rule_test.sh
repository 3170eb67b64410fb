#!/usr/bin/env bash
# The package's logrotate rule: a system-wide install puts it in /etc/logrotate.d,
# logrotate accepts it, and a rotation leaves the service's log to be made anew.
#   tests/install/logrotate_rule_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source=$1 build=$2
root=$(mktemp -d /tmp/orvalo-logrotate-XXXXXX)
trap 'rm -rf "$root"' EXIT

DESTDIR="$root/dest" cmake --install "$build" --prefix /usr >/dev/null
cmp "$root/dest/etc/logrotate.d/orvalo" "$source/packaging/orvalo.logrotate"

# The rule with its folder moved into the scratch root.
mkdir -m 700 "$root/var"
sed "s|/var/lib/orvalo|$root/var|g" "$source/packaging/orvalo.logrotate" >"$root/rule"
printf '12/13/26:02:00:00:line\r\n' >"$root/var/slog.txt"
chmod 600 "$root/var/slog.txt"
logrotate --force --state "$root/state" "$root/rule"
[ -f "$root/var/slog.txt.1" ] || { echo "not rotated:"; ls -la "$root/var"; exit 1; }
[ ! -e "$root/var/slog.txt" ] || { echo "a log was made in the service's place"; exit 1; }
echo "logrotate rule ok"
