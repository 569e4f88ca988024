#!/usr/bin/env bash
# Formats every C++ source and header of the project with clang-format-14
# and the style in .clang-format. With --check it changes nothing and fails,
# naming the files, when any file is not formatted.
set -euo pipefail
cd "$(dirname "$0")/.."
FORMAT=clang-format-14
if ! command -v "$FORMAT" >/dev/null; then
  echo "format.sh: $FORMAT is missing; scripts/setup.sh installs it" >&2
  exit 2
fi
mapfile -t files < <(git ls-files -- '*.cpp' '*.h' '*.inc')
if [ "${1:-}" = "--check" ]; then
  unformatted=()
  for f in "${files[@]}"; do
    if ! "$FORMAT" --style=file --dry-run --Werror "$f" >/dev/null 2>&1; then
      unformatted+=("$f")
    fi
  done
  if [ ${#unformatted[@]} -gt 0 ]; then
    echo "Not formatted (run scripts/format.sh):" >&2
    printf '  %s\n' "${unformatted[@]}" >&2
    exit 1
  fi
  echo "format.sh: ${#files[@]} files formatted"
else
  "$FORMAT" --style=file -i "${files[@]}"
fi
