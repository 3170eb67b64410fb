#!/usr/bin/env bash
# OrvaloS beside cron and beside fire_limit (the machine's limit for a scheduler),
# in one run: memory, idle CPU, start-up, fire delay quiet and with one core busy,
# bursts of 100 and 1,000 runs, a steady load of 200 every-second events, and the
# memory per running command; see build/bench/lean_figures for what each figure is.
#   bench/lean_figures.sh [SECONDS per fire-delay phase, default 120; the steady
#                          load runs five of them]
# As root it installs Debian's cron when missing and gives it 2,000 jobs in
# /etc/cron.d for the memory partner. About 20 minutes with the default.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${ORVALO_BUILD:-build}
[ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target lean_figures >/dev/null

cron_args=()
cleanup() {
  [ -n "${cron_pid:-}" ] && kill "$cron_pid" 2>/dev/null || true
  rm -f /etc/cron.d/orvalo-lean
  wait 2>/dev/null || true
}
trap cleanup EXIT
if [ "$(id -u)" = 0 ]; then
  command -v cron >/dev/null || DEBIAN_FRONTEND=noninteractive apt-get install -y -qq cron >/dev/null
  # 2,000 jobs, none due while the figures are taken (they run at 03:xx on the 31st of February).
  for i in $(seq 0 1999); do echo "$((i % 60)) 3 31 2 * root true job $i"; done > /etc/cron.d/orvalo-lean
  cron -f -L 0 &
  cron_pid=$!
  cron_args=(--cron "$cron_pid")
  sleep 1
fi
"$build/bench/lean_figures" "${cron_args[@]}" --seconds "${1:-120}"
