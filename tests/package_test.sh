#!/usr/bin/env bash
# Installs the program with cmake --install into a scratch prefix, and builds
# the Debian package and unpacks it into a scratch folder; checks the files,
# the package's fields, the desktop entry and the manual page in both; then
# starts the unpacked program under a private X server, where it must show
# the table and quit on "q". Nothing is installed into the system.
# Usage: package_test.sh <build folder> <window_tests>
set -euo pipefail
build=$1
window_tests=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Width and height from a PNG's header.
png_size() { od -An -tu1 -j16 -N8 "$1" | awk '{printf "%dx%d", $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8}'; }

check_tree() {
  local root=$1
  [ -x "$root/bin/rollanza" ] || fail "$root/bin/rollanza is not an executable"
  local entry=$root/share/applications/rollanza.desktop
  if [ -f "$entry" ]; then
    out=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate: $out"
    [ -z "$out" ] || fail "desktop-file-validate: $out"
  else
    fail "no desktop entry in $root"
  fi
  local page=$root/share/man/man6/rollanza.6
  if [ -f "$page" ]; then
    out=$(mandoc -Tlint -W warning "$page" 2>&1) || fail "mandoc -Tlint: $out"
    [ -z "$out" ] || fail "mandoc -Tlint: $out"
  else
    fail "no manual page in $root"
  fi
  for size in 48 64 128; do
    local icon=$root/share/icons/hicolor/${size}x${size}/apps/rollanza.png
    if [ -f "$icon" ]; then
      [ "$(png_size "$icon")" = "${size}x${size}" ] || fail "$icon is $(png_size "$icon")"
    else
      fail "no ${size} pixel icon in $root"
    fi
  done
}

cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
check_tree "$scratch/prefix"

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
arch=$(dpkg --print-architecture)
deb=$scratch/rollanza_${version}_${arch}.deb
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch" >/dev/null 2>&1 || fail "cpack"
if [ ! -f "$deb" ]; then
  fail "cpack made no $(basename "$deb")"
  exit 1
fi
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = rollanza ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Section)" = games ] || fail "Section: $(field Section)"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[ "$(field Description | wc -l)" -ge 3 ] || fail "no long description"
depends=$(field Depends)
for lib in libglut libglx0 libopengl0 libglu1 libx11 libxrandr libc6; do
  grep -q "$lib" <<<"$depends" || fail "Depends does not name $lib: $depends"
done
dpkg-deb -x "$deb" "$scratch/root"
check_tree "$scratch/root/usr"

# The unpacked program, on both renderers, through the window tests.
ROLLANZA_PROGRAM=$scratch/root/usr/bin/rollanza "$window_tests" \
  --gtest_filter='*FirstPictureShowsTheTableAndFiveBalls*:*OnlyLowerCaseQQuits*' --gtest_brief=1 ||
  fail "the unpacked program"

if [ "$failures" -ne 0 ]; then
  echo "$failures failed"
  exit 1
fi
echo "package $(basename "$deb"): files, fields, entry, manual page and the unpacked program all good"
