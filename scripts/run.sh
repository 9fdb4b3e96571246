#!/usr/bin/env bash
# Builds rollanza and starts it; arguments (a mode number 1 to 6) pass through.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh build
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DROLLANZA_TESTS=OFF >/dev/null
cmake --build build -j "$(nproc)" --target rollanza
exec build/rollanza "$@"
