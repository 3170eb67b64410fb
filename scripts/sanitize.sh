#!/usr/bin/env bash
# Builds the suite with AddressSanitizer and UndefinedBehaviorSanitizer into
# build-asan/, then with ThreadSanitizer into build-tsan/, and runs it each time;
# any report fails the run. The programs the tests start are built the same way, so
# the service and the keeper are checked too. The window is built and tested only in
# the first: Qt is not built for ThreadSanitizer, and its own threads would be
# reported.
# Checks that compile nothing (format, clang, layers, install, package) run in ./test.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh  # the packages, and build/ for the checks that need it
jobs=$(nproc 2>/dev/null || echo 2)
launcher=()
if command -v ccache >/dev/null 2>&1; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
not_compiled='format_check|clang_checks|thread_safety_catches|layer_check|install_layout|package|logrotate_rule'

checked() {  # build folder, sanitizers, whether to build the window
  cmake -S . -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE=-O1 -DORVALO_BENCH=OFF \
        -DORVALO_SANITIZE="$2" -DORVALO_GUI="$3" "${launcher[@]}" >/dev/null
  cmake --build "$1" -j "$jobs"
  # Most tests wait on processes and clocks: one more at once than there are cores.
  ctest --test-dir "$1" --output-on-failure -j "$((jobs + 1))" --timeout 600 -E "^($not_compiled)$"
}

export UBSAN_OPTIONS=print_stacktrace=1
export TSAN_OPTIONS="suppressions=$PWD/tools/tsan.supp"
checked build-asan address,undefined ON
checked build-tsan thread OFF
