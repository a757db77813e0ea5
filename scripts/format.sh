#!/usr/bin/env bash
# Formats the C and C++ sources of the tree with clang-format, using the
# nearest .clang-format (the top one for C++, COMMON/.clang-format for the C
# libraries). With --check it changes nothing and exits 1 when some file
# would change, listing those files.
set -euo pipefail
cd "$(dirname "$0")/.."

CLANG_FORMAT=${CLANG_FORMAT:-clang-format}
check=0
if [ "${1:-}" = "--check" ]; then check=1; fi

mapfile -t files < <(git ls-files -- '*.c' '*.h' '*.cpp' '*.hpp' '*.cc')
[ ${#files[@]} -gt 0 ] || exit 0

if [ $check -eq 0 ]; then
  printf '%s\0' "${files[@]}" | xargs -0 -n 50 "$CLANG_FORMAT" -i --style=file
  exit 0
fi

status=0
for f in "${files[@]}"; do
  if ! "$CLANG_FORMAT" --style=file "$f" | cmp -s - "$f"; then
    echo "$f"
    status=1
  fi
done
exit $status
