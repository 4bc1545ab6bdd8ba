#!/usr/bin/env bash
# Checks that every C++ file of the repository keeps the layout of .clang-format.
# With --fix, rewrites the files that depart instead.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [ "${1:-}" = "--fix" ]; then
  clang-format -i "${files[@]}"
  exit 0
fi
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! clang-format --dry-run --Werror "${files[@]}" 2> "$log"; then
  grep -oE '^[^ ]+\.(cpp|h):[0-9]+(:[0-9]+: (error|warning))' "$log" | sed 's/: error//; s/: warning//; s/^/format: /' | head -50 || true
  echo "format: these lines depart from .clang-format (scripts/format_check.sh --fix rewrites them)" >&2
  exit 1
fi
