#!/usr/bin/env bash
# Drives the real Orvalo window as a person does: on a virtual X display, controls
# found through the accessibility tree, clicks and keys typed with xdotool.
# Usage: run.sh BUILD_DIR
set -euo pipefail
build=$1
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d /tmp/orvalo-person-XXXXXX)
chmod 700 "$work"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  [ -n "${DBUS_SESSION_BUS_PID:-}" ] && kill "$DBUS_SESSION_BUS_PID" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A display of our own: the first free one from :71.
display=71
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
export DISPLAY=":$display"
Xvfb "$DISPLAY" -screen 0 1366x768x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
eval "$(dbus-launch --sh-syntax)"
/usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
pids+=($!)
sleep 1

export ORVALO_HOME="$work/home" ORVALO_SCM=direct ORVALO_SCM_DIR="$work/scm"
mkdir -m 700 "$ORVALO_HOME" "$ORVALO_SCM_DIR"
ctl="$build/bin/orvaloctl"
"$ctl" add-time --name One --command 'echo one; exit 7' >/dev/null
"$ctl" add-time --name Two --command true --type weekly --days mon,fri --enable >/dev/null
"$ctl" add-time --name Three --command true >/dev/null

QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$build/bin/Orvalo" >"$work/window.log" 2>&1 &
pids+=($!)
/usr/bin/python3 "$here/drive.py" "$ctl"
