#!/usr/bin/env bash
# Checks that C++ files are as clang-format (Debian 12's clang-format-14, the style of
# .clang-format) writes them; prints the differences and fails otherwise.
#   tools/check_format.sh [file or folder ...]   (default: src tests tools bench)
set -euo pipefail
cd "$(dirname "$0")/.."
cf=$(command -v clang-format-14 || command -v clang-format || true)
if [ -z "$cf" ]; then
  echo "check_format: clang-format-14 is not installed (scripts/setup.sh installs it)" >&2
  exit 2
fi
[ $# -gt 0 ] || set -- src tests tools bench
# The fixture that must fail the check is left out of the folders; named alone it is checked.
mapfile -t files < <(find "$@" \( -path tools/testdata -prune \) -o -type f \( -name '*.cpp' -o -name '*.h' \) -print | sort)
"$cf" --dry-run --Werror "${files[@]}"
echo "check_format: ${#files[@]} files as clang-format writes them"
