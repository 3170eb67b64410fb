#!/usr/bin/env bash
# The hand-over and stop figures of the service, taking turns between two builds:
#   1. the stop of an idle service (two events, nothing running): SIGTERM to exit;
#   2. "orvaloctl service update" of a running service holding 1,000 events;
#   3. the stop of a service whose every-second command runs (sleep 30, no kill time).
# Each line gives the medians of ROUNDS turns, A (ORVALO_BIN) beside B (ORVALO_BIN_B).
#   ORVALO_BIN_B=/other/build/bin bench/handover_figures.sh [ROUNDS]   (default 5)
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-5}
a=${ORVALO_BIN:-$PWD/build/bin}
b=${ORVALO_BIN_B:-$a}
work=$(mktemp -d /tmp/orvalo-handover-XXXXXX)
pids=()
trap 'for p in "${pids[@]}"; do kill -KILL "$p" 2>/dev/null || true; done; rm -rf "$work"' EXIT
ms() { date +%s%3N; }
median() { tr ' ' '\n' | grep . | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# Milliseconds from SIGTERM to the exit of a console service on a fresh folder.
stop_ms() {  # bin, command of the every-second event ("" for none)
  local bin=$1 home; home=$(mktemp -d "$work/stop-XXXXXX")
  ORVALO_HOME=$home "$bin/orvaloctl" add-time --name Daily --command true >/dev/null
  if [ -n "$2" ]; then
    ORVALO_HOME=$home "$bin/orvaloctl" add-time --type daily --every-days 1 --every 1 --unit s --enable \
      --command "touch $home/started; $2" >/dev/null 2>&1
  fi
  cp "$home/L.csv" "$home/sl.csv"
  ORVALO_HOME=$home "$bin/OrvaloS" -console >/dev/null 2>&1 &
  local service=$!; pids+=("$service")
  until grep -q "Service init OK" "$home/slog.txt" 2>/dev/null; do sleep 0.05; done
  if [ -n "$2" ]; then until [ -e "$home/started" ]; do sleep 0.05; done; fi
  sleep 0.5
  local start; start=$(ms); kill -TERM "$service"; wait "$service" || true
  echo $(($(ms) - start))
}

# Milliseconds of "service update" for a running service of 1,000 events.
update_ms() {  # bin
  local bin=$1 home; home=$(mktemp -d "$work/update-XXXXXX")
  mkdir -p "$home/scm"
  cp "$work/thousand.csv" "$home/L.csv"
  ORVALO_HOME=$home ORVALO_SCM=direct ORVALO_SCM_DIR=$home/scm "$bin/orvaloctl" service install >/dev/null
  until grep -q "Service init OK" "$home/slog.txt" 2>/dev/null; do sleep 0.05; done
  ORVALO_HOME=$home "$bin/orvaloctl" add-time --name Last --command true >/dev/null 2>&1
  local start; start=$(ms)
  ORVALO_HOME=$home ORVALO_SCM=direct ORVALO_SCM_DIR=$home/scm "$bin/orvaloctl" service update >/dev/null
  echo $(($(ms) - start))
  ORVALO_HOME=$home ORVALO_SCM=direct ORVALO_SCM_DIR=$home/scm "$bin/orvaloctl" service uninstall >/dev/null
}

report() {  # title, function, arguments...
  local title=$1 run=$2; shift 2
  local as="" bs=""
  for _ in $(seq "$rounds"); do
    as+=" $($run "$a" "$@")"
    bs+=" $($run "$b" "$@")"
  done
  echo "$title: A median $(echo "$as" | median) ms (${as# }), B median $(echo "$bs" | median) ms (${bs# })"
}

# The list of 1,000 events, made once by A: a crontab of 999 jobs imported (and
# one added before each update).
mkdir -p "$work/list"
for i in $(seq 0 998); do echo "$((i % 60)) $((i % 24)) * * * true job$i"; done >"$work/crontab"
ORVALO_HOME=$work/list "$a/orvaloctl" import-crontab "$work/crontab" >/dev/null
cp "$work/list/L.csv" "$work/thousand.csv"

report "stop, nothing running" stop_ms ""
report "stop, a command without kill time running" stop_ms "sleep 30"
report "service update, 1,000 events" update_ms
