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
# faketime, reprotest's clock, keeps a semaphore and a shared memory
# segment in /dev/shm named by its process id and leaves them there when it
# is killed; a later faketime given that id fails to start. Where the
# system lets it, the builds get a /dev/shm of their own, which goes with
# them; elsewhere the ones of processes that are gone are taken away first.
if unshare --mount --propagation private true 2>/dev/null; then
  isolated=(unshare --mount --propagation private sh -c 'mount -t tmpfs -o mode=1777 tmpfs /dev/shm && exec "$@"' sh)
else
  isolated=()
  for f in /dev/shm/sem.faketime_sem_* /dev/shm/faketime_shm_*; do
    [ -e "$f" ] || continue
    pid=${f##*_}
    [ -d "/proc/$pid" ] || rm -f "$f"
  done
fi
# reprotest's status: 0 the same, 1 different, anything else a build or a
# tool that failed, which says nothing of the packages.
status=0
"${isolated[@]}" reprotest --vary=-user_group,-domain_host,-fileordering --store-dir="$scratch/out" \
  'scripts/package.sh build-repro >/dev/null' 'build-repro/rollanza_*.deb' >"$scratch/log" 2>&1 || status=$?
case $status in
  0) echo "the two packages are the same to the byte" ;;
  1)
    cat "$scratch/log"
    echo "FAIL: the two builds differ (above)"
    exit 1
    ;;
  *)
    cat "$scratch/log"
    echo "FAIL: reprotest could not build or compare the packages, status $status (above)"
    exit 1
    ;;
esac
