#!/usr/bin/env bash
# Installs what is missing, builds in Release and runs the example host.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/install-deps.sh

BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release -DPELMORA_BUILD_TESTS=OFF
cmake --build "$BUILD_DIR" -j "$(nproc)"
# With no arguments the host describes the bundled sample documents.
if [ $# -eq 0 ]; then
  set -- examples/samples/*.pdf
fi
"$BUILD_DIR/examples/pelmora-example-host" "$@"
