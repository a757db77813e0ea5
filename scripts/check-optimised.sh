#!/usr/bin/env bash
# Builds the libraries, the example host and the tests the way packagers do:
# optimised, warnings as errors, with gcc and with clang, in every optimised
# build type (Release -O3, RelWithDebInfo -O2 -g, which is also what an
# empty build type gives, and MinSizeRel -Os). The optimisers see through
# inlined code and warn where the -O0 build of ./test.sh cannot, so run this
# before every submission. It only builds; ./test.sh runs the tests.
#
#   scripts/check-optimised.sh                      every compiler and build type
#   scripts/check-optimised.sh gcc Release          one compiler, one build type
#   JOBS=4 scripts/check-optimised.sh clang         one compiler, every build type
#
# Build trees: build-opt-<compiler>-<type>/ with its check.log (kept, so a
# second run is incremental); ccache is used when it is installed.
set -euo pipefail
cd "$(dirname "$0")/.."

JOBS=${JOBS:-$(nproc)}
compilers=${1:-"gcc clang"}
types=${2:-"Release RelWithDebInfo MinSizeRel"}

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

failed=()
for compiler in $compilers; do
  case $compiler in
    gcc) cc=gcc cxx=g++ ;;
    clang) cc=clang cxx=clang++ ;;
    *) echo "unknown compiler $compiler (gcc or clang)" >&2; exit 2 ;;
  esac
  for type in $types; do
    dir=build-opt-$compiler-$type
    log=$dir/check.log
    mkdir -p "$dir"
    echo "== $compiler $type ($dir)"
    if CC=$cc CXX=$cxx cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE="$type" -DPELMORA_WERROR=ON \
      -DPELMORA_BUILD_TESTS=ON "${launcher[@]}" >"$log" 2>&1 \
      && cmake --build "$dir" -j "$JOBS" >>"$log" 2>&1; then
      echo "   ok"
    else
      grep -E -m 20 "(error|warning):" "$log" || tail -20 "$log"
      echo "   FAILED: see $log"
      failed+=("$compiler $type")
    fi
  done
done
if [ ${#failed[@]} -gt 0 ]; then
  printf 'failed: %s\n' "${failed[@]}" >&2
  exit 1
fi
echo "every optimised build is free of warnings"
