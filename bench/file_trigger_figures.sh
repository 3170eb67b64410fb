#!/usr/bin/env bash
# How soon a file event runs once its file comes, and what watching costs idle:
# OrvaloS of this build beside OrvaloS of another (--versus BIN_DIR), taking turns.
#   bench/file_trigger_figures.sh [--versus BIN_DIR] [--times N] [--idle SECONDS]
# Delay: a file event runs while /in/flag exists, its command stamps the clock and
# removes the flag; the script makes the flag and reads the stamp, N times (p50,
# p99, most), at random moments (0-0.1 s apart; 0-10 s for the other build, whose
# 10-second tick would otherwise always be just past). Idle: 200 file events on 200 folders, no file ever comes; the
# service's CPU time over the given seconds.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${ORVALO_BUILD:-build}
versus="" times=200 idle=60
while [ $# -gt 0 ]; do
  case "$1" in
    --versus) versus=$2; shift 2 ;;
    --times) times=$2; shift 2 ;;
    --idle) idle=$2; shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
cmake --build "$build" --target OrvaloS orvaloctl orvalo-run orvalo-net >/dev/null
export ORVALO_SCM=direct

measure() {  # BIN_DIR LABEL COUNT PAUSE
  local bin=$1 label=$2 count=$3 pause=$4 home
  home=$(mktemp -d)
  export ORVALO_HOME=$home ORVALO_SCM_DIR=$home/scm
  mkdir -p "$home/in" "$home/scm"
  "$bin/orvaloctl" add-file --path "$home/in/flag" --run every --when exists --infinite --wait 0 \
    --command "date +%s%N > $home/stamp.new && mv $home/stamp.new $home/stamp; rm -f $home/in/flag" --enable >/dev/null
  for i in $(seq 1 200); do
    mkdir -p "$home/w$i"
    "$bin/orvaloctl" add-file --path "$home/w$i/never" --run every --when changes --command true --enable >/dev/null
  done
  cp "$home/L.csv" "$home/sl.csv"
  "$bin/OrvaloS" -console >"$home/out.txt" 2>&1 &
  local pid=$!
  until grep -q "Service init OK" "$home/slog.txt" 2>/dev/null; do sleep 0.05; done
  python3 - "$home" "$count" "$label" "$pid" "$idle" "$pause" <<'PY'
import os, random, sys, time
home, count, label, pid, idle = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4], float(sys.argv[5])
pause = float(sys.argv[6])
def cpu():
    fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
before = cpu()
time.sleep(idle)
idle_cpu = cpu() - before
delays = []
stamp = os.path.join(home, "stamp")
for _ in range(count):
    last = os.stat(stamp).st_mtime_ns if os.path.exists(stamp) else 0
    made = time.time_ns()
    open(os.path.join(home, "in", "flag"), "w").close()
    while not (os.path.exists(stamp) and os.stat(stamp).st_mtime_ns != last):
        time.sleep(0.0005)
    delays.append((int(open(stamp).read()) - made) / 1e6)
    while os.path.exists(os.path.join(home, "in", "flag")):
        time.sleep(0.0005)
    time.sleep(random.uniform(0, pause))  # files come at any moment of a tick
delays.sort()
pick = lambda q: delays[min(len(delays) - 1, int(q * len(delays)))]
print(f"{label:<10} file made -> command's stamp: p50 {pick(0.5):8.1f} ms  p99 {pick(0.99):8.1f} ms  most {delays[-1]:8.1f} ms"
      f"  ({count} files)   idle CPU with 200 watched files: {idle_cpu:.2f} s in {idle:.0f} s")
PY
  kill "$pid"; wait "$pid" 2>/dev/null || true
  rm -rf "$home"
}

measure "$build/bin" "this" "$times" 0.1
if [ -n "$versus" ]; then
  # Up to a 10-second tick each: fewer files.
  measure "$versus" "versus" "$(( times < 20 ? times : 20 ))" 10
fi
