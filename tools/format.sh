#!/usr/bin/env bash
# Formats every C++ source and header of the project with clang-format-16 and the project's
# .clang-format; with --check, changes nothing and fails when a file is not formatted.
#
# In a git checkout the files are those git tracks; elsewhere (an exported copy of the tree)
# every *.cpp and *.h below lib/, programs/, tests/ and bench/, build folders left out.
set -euo pipefail
cd "$(dirname "$0")/.."
format=${CLANG_FORMAT:-clang-format-16}
top=$(pwd -P)
if command -v git >/dev/null 2>&1 && [ "$(git rev-parse --show-toplevel 2>/dev/null)" = "$top" ]; then
  mapfile -t files < <(git ls-files '*.cpp' '*.h')
else
  files=()
  for folder in lib programs tests bench; do
    [ -d "$folder" ] || continue
    mapfile -t -O "${#files[@]}" files < <(find "$folder" \( -type d \( -name build -o -name 'build-*' \) -prune \) \
      -o -type f \( -name '*.cpp' -o -name '*.h' \) -print | LC_ALL=C sort)
  done
fi
# clang-format given no file reads standard input: with nothing to format, stop instead.
if [ ${#files[@]} -eq 0 ]; then
  echo "format.sh: no C++ file found below $top (lib/, programs/, tests/, bench/)" >&2
  exit 1
fi
if [ "${1:-}" = "--check" ]; then
  "$format" --dry-run --Werror "${files[@]}"
else
  "$format" -i "${files[@]}"
fi
