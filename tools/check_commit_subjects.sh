#!/usr/bin/env bash
# Fails when a commit after BASE has a subject over 72 characters (the detail goes
# in the body). Commits up to BASE are history as it is.
#   tools/check_commit_subjects.sh BASE
set -euo pipefail
base=$1
if ! git rev-parse -q --verify "$base^{commit}" >/dev/null 2>&1; then
  echo "check_commit_subjects: $base is not in this clone; nothing checked"
  exit 0
fi
long=$(git log --format='%h %s' "$base..HEAD" | awk '{ s = substr($0, index($0, " ") + 1); if (length(s) > 72) print }')
if [ -n "$long" ]; then
  echo "Commit subjects over 72 characters (put the detail in the body):"
  echo "$long"
  exit 1
fi
echo "commit subjects after $base: 72 characters or fewer"
