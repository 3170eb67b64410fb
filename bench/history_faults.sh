#!/usr/bin/env bash
# Faults under load, measured end to end on OrvaloS -console with 5 every-second
# time events whose commands note their run's number (ORVALO_RUN_ID) and leave a
# background child behind:
#   replaced: runs.db is replaced by another file while the service runs: runs made
#     against rows recorded, numbers empty or repeated, what was moved aside;
#   full:     the folder is a 2 MB tmpfs that fills up (needs root for the mount),
#     then space comes back: runs, rows, rows left open, the report in slog.txt;
#   pid1:     the service is PID 1 of its own PID namespace (needs root): zombies
#     left after 30 s.
#   bench/history_faults.sh [replaced|full|pid1 ...]   (default: all; needs build/bin)
set -uo pipefail
cd "$(dirname "$0")/.."
bin=${ORVALO_BIN:-$PWD/build/bin}
cases=${*:-replaced full pid1}

setup() {  # $1: folder
  export ORVALO_HOME=$1
  for i in 1 2 3 4 5; do
    "$bin/orvaloctl" add-time --name "t$i" --command "echo \$ORVALO_RUN_ID >> $1/../ids.$i; (sleep 0.3 &)" \
      --type daily --every-days 1 --every 1 --unit s >/dev/null
    "$bin/orvaloctl" enable $((i - 1)) >/dev/null
  done
  cp "$1/L.csv" "$1/sl.csv"
}
ids() { cat "$1"/../ids.* 2>/dev/null; }
rows() { ORVALO_HOME=$1 "$bin/orvaloctl" history --limit 100000000 --json | grep -c '"run": ' || true; }
open_rows() { ORVALO_HOME=$1 "$bin/orvaloctl" history --limit 100000000 --json | grep -c '"result": "running"' || true; }

for c in $cases; do
  top=$(mktemp -d /tmp/orvalo-faults-XXXXXX)
  home=$top/home
  mkdir -m 700 "$home"
  case $c in
  replaced)
    setup "$home"
    "$bin/OrvaloS" -console >/dev/null 2>&1 & pid=$!
    sleep 10
    head -c 70000 /dev/urandom > "$top/other"; mv "$top/other" "$home/runs.db"
    before=$(ids "$home" | wc -l)
    sleep 20
    kill -TERM $pid; wait $pid
    made=$(ids "$home" | wc -l); empty=$(ids "$home" | grep -c '^$'); repeated=$(ids "$home" | grep -v '^$' | sort | uniq -d | wc -l)
    echo "replaced: $((made - before)) runs made after the swap (about $before before it, in the file swapped out)," \
      "$(rows "$home") rows in the new history, $empty runs without a number, $repeated numbers repeated;" \
      "$(ls "$home" | grep -c 'runs.db.replaced-' ) file kept aside"
    grep -h "was replaced" "$home/slog.txt"
    ;;
  full)
    if [ "$(id -u)" -ne 0 ] || ! mount -t tmpfs -o size=2m,mode=700 tmpfs "$home" 2>/dev/null; then
      echo "full: skipped (needs root and a tmpfs mount)"; rm -rf "$top"; continue
    fi
    setup "$home"
    "$bin/OrvaloS" -console >/dev/null 2>&1 & pid=$!
    head -c 1900000 /dev/zero > "$home/filler" 2>/dev/null
    sleep 20
    rm -f "$home/filler"
    sleep 10
    kill -TERM $pid; wait $pid
    made=$(ids "$home" | wc -l); empty=$(ids "$home" | grep -c '^$'); repeated=$(ids "$home" | grep -v '^$' | sort | uniq -d | wc -l)
    echo "full: $made runs made, $(rows "$home") rows, $(open_rows "$home") left open, $empty without a number," \
      "$repeated numbers repeated"
    grep -h "were not recorded\|was not recorded\|cannot be written: \|written again" "$home/slog.txt"
    # The last commands (and what they left behind) may still sit in the folder.
    for _ in 1 2 3 4 5 6 7 8 9 10; do umount "$home" 2>/dev/null && break; sleep 0.5; done
    ;;
  pid1)
    if [ "$(id -u)" -ne 0 ]; then echo "pid1: skipped (needs root)"; rm -rf "$top"; continue; fi
    setup "$home"
    unshare --fork --pid --mount-proc "$bin/OrvaloS" -console >/dev/null 2>&1 & pid=$!
    sleep 30
    service=$(awk '{ print $1 }' /proc/$pid/task/$pid/children)
    zombies=0
    for child in $(cat /proc/"$service"/task/*/children 2>/dev/null); do
      grep -q ') Z ' /proc/"$child"/stat 2>/dev/null && zombies=$((zombies + 1))
    done
    echo "pid1: $(ids "$home" | wc -l) runs in 30 s, $zombies zombies of the service"
    kill -TERM "$service"; wait $pid
    ;;
  esac
  rm -rf "$top"
done
