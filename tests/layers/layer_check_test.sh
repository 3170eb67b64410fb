#!/usr/bin/env bash
# The layer check on a copy of src/: the tree as it is passes, and each include
# that goes up a layer, or across to the side neighbour, fails it with its name.
set -euo pipefail
src=$(cd "$1" && pwd)
copy=$(mktemp -d)
trap 'rm -rf "$copy"' EXIT
check() { cmake -DSOURCE_DIR="$copy" -P "$copy/check_layers.cmake" 2>&1; }
cp -r "$src/." "$copy"
check >/dev/null || { echo "FAIL the tree as it is does not pass"; check; exit 1; }
failed=0
while read -r file header; do
  rm -rf "$copy" && mkdir -p "$copy" && cp -r "$src/." "$copy"
  printf '#include "%s"\n' "$header" >> "$copy/$file"
  if said=$(check); then
    echo "FAIL $file including $header passed"; failed=1
  elif ! grep -q "$file includes $header" <<<"$said"; then
    echo "FAIL $file including $header was not named: $said"; failed=1
  else
    echo "ok   $file may not include $header"
  fi
done <<'CASES'
base/text.cpp platform/clock.h
platform/clock.cpp execution/log_file.h
eventlist/csv_row.cpp schedule/schedule.h
schedule/schedule.cpp eventlist/csv_row.h
execution/log_file.cpp service/orvalo_service.h
execution/log_file.cpp manager/core/manager_core.h
keeper/main.cpp manager/core/manager_core.h
manager/core/manager_core.cpp manager/gui/main_window.h
manager/cli/main.cpp manager/gui/main_window.h
manager/gui/main_window.cpp manager/cli/command_core.h
CASES
exit $failed
