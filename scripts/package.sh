#!/usr/bin/env bash
# Builds the Debian package, the same to the byte wherever, whenever and by
# whomever it is built: scripts/package.sh [BUILD_DIR]. The last line it
# prints is the path of the .deb.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-package}
scripts/deps.sh package
# The package's modes, and those of the .deb's own members, would follow
# the builder's umask.
umask 022
# Every time in the package is the changelog's for this version, as dpkg
# takes it, unless the builder sets one (reproducible-builds.org's
# SOURCE_DATE_EPOCH).
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l data/changelog -STimestamp)
fi
export SOURCE_DATE_EPOCH
rm -f "$build"/rollanza_*.deb
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DROLLANZA_TESTS=OFF -DROLLANZA_BINDIR=games >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(cd "$build" && ls rollanza_*.deb)
echo "$(cd "$build" && pwd)/$deb"
