#!/usr/bin/env bash
# Installs what is missing, builds in Release and runs the example host.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/install-deps.sh

BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release -DPELMORA_BUILD_TESTS=OFF
cmake --build "$BUILD_DIR" -j "$(nproc)"
"$BUILD_DIR/examples/pelmora-example-host" "$@"
