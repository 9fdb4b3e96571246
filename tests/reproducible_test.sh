#!/usr/bin/env bash
# Builds the Debian package twice with scripts/package.sh, as Debian's
# reproducibility tests do: the second build in another folder, under
# another umask, time zone, locale, clock, home and environment, with
# reprotest. The two packages must be the same to the byte; where they are
# not, diffoscope says what differs. Variations that need another user, a
# FUSE file system or a new namespace are left out.
# Usage: reproducible_test.sh <source folder>
set -euo pipefail
source=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# The source as a user has it, without the build folders in it.
mkdir "$scratch/src"
if git -C "$source" rev-parse --git-dir >/dev/null 2>&1; then
  (cd "$source" && git ls-files -co --exclude-standard -z | xargs -0 cp --parents -t "$scratch/src")
else
  (cd "$source" && tar --exclude='./build*' -cf - .) | tar -xf - -C "$scratch/src"
fi
cd "$scratch/src"
if reprotest --vary=-user_group,-domain_host,-fileordering --store-dir="$scratch/out" \
    'scripts/package.sh build-repro >/dev/null' 'build-repro/rollanza_*.deb' >"$scratch/log" 2>&1; then
  echo "the two packages are the same to the byte"
else
  cat "$scratch/log"
  echo "FAIL: the two builds differ (above)"
  exit 1
fi
