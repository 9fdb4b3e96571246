#!/usr/bin/env bash
# Renders docs/shot.png, an animation of a drag and the shot rolling to
# rest, docs/table.png and docs/mode0.png to docs/mode6.png, and the icons
# data/icons/rollanza-48.png, -64 and -128, from the real program under a
# private Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh pictures
cmake -S . -B build -DROLLANZA_TESTS=ON >/dev/null
cmake --build build -j "$(nproc)" --target pictures rollanza >/dev/null
mkdir -p docs data/icons
build/tests/pictures docs data/icons
