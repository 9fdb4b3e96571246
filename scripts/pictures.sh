#!/usr/bin/env bash
# Renders docs/table.png and docs/mode0.png to docs/mode6.png from the real
# program under a private Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh pictures
  libgtest-dev xvfb xauth libx11-dev libxtst-dev libpng-dev
cmake -S . -B build -DROLLANZA_TESTS=ON >/dev/null
cmake --build build -j "$(nproc)" --target pictures rollanza >/dev/null
mkdir -p docs
build/tests/pictures docs
