#!/usr/bin/env bash
# Fails, naming each file and line, when a C++ file of the tree is not as
# .clang-format writes it. "tools/check_format.sh --fix" rewrites them instead.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' 'bench/*.cpp' 'bench/*.h' \
                                  'tools/*.cpp' 'fuzz/*.cpp' 'fuzz/*.h' | grep -v '/corpus/')
if [ "${1:-}" = "--fix" ]; then exec clang-format -i "${files[@]}"; fi
clang-format --dry-run --Werror "${files[@]}"
echo "${#files[@]} files as .clang-format writes them"
