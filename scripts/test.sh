#!/usr/bin/env bash
# Builds and runs every test: unit, physics property and window tests on a
# normal build; unit, property and the soak test on an AddressSanitizer and
# UndefinedBehaviorSanitizer build.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test
jobs=$(nproc)

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DROLLANZA_TESTS=ON >/dev/null
cmake --build build -j "$jobs"
(cd build && ctest --output-on-failure -j "$jobs" -LE soak)

cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DROLLANZA_TESTS=ON -DROLLANZA_SANITIZE=ON >/dev/null
cmake --build build-sanitize -j "$jobs"
(cd build-sanitize && ctest --output-on-failure -j "$jobs" -L 'unit|property')
# The soak prints its event count and memory figures.
(cd build-sanitize && ctest --output-on-failure -V -L soak)
