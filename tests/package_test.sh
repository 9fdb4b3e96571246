#!/usr/bin/env bash
# Installs the program with cmake --install into a scratch prefix; builds
# the Debian package with scripts/package.sh into a scratch folder and
# unpacks it there; checks the files, the package's fields, the desktop
# entry, the manual page and the AppStream metadata in both, where the
# package puts the program (/usr/games, as Debian puts games) and what its
# menu entry starts, and the package with lintian and hardening-check; then
# starts the unpacked program under a private X server, where it must show
# the table and quit on "q". Nothing is installed into the system.
# Usage: package_test.sh <source folder> <build folder> <window_tests>
set -euo pipefail
source=$1
build=$2
window_tests=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Width and height from a PNG's header.
png_size() { od -An -tu1 -j16 -N8 "$1" | awk '{printf "%dx%d", $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8}'; }

# A checker that must succeed and print nothing.
quiet() {
  local what=$1 out
  shift
  out=$("$@" 2>&1) || { fail "$what: $out"; return 0; }
  [ -z "$out" ] || fail "$what: $out"
}

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")

# Checks an installed tree: <prefix> and the folder of the binary under it.
check_tree() {
  local root=$1 bindir=$2 out
  [ -x "$root/$bindir/rollanza" ] || fail "$root/$bindir/rollanza is not an executable"
  local entry=$root/share/applications/rollanza.desktop
  if [ -f "$entry" ]; then
    quiet desktop-file-validate desktop-file-validate "$entry"
    # The menu finds its icon by name in the theme, and a dock the window by its class.
    local icon categories wmclass
    icon=$(sed -n 's/^Icon=//p' "$entry")
    categories=$(sed -n 's/^Categories=//p' "$entry")
    wmclass=$(sed -n 's/^StartupWMClass=//p' "$entry")
    for size in 48 64 128; do
      [ -f "$root/share/icons/hicolor/${size}x${size}/apps/$icon.png" ] || fail "Icon=$icon: no ${size} pixel icon of that name"
    done
    [ "$categories" = "Game;SportsGame;" ] || fail "Categories=$categories"
    [ "$wmclass" = Rollanza ] || fail "StartupWMClass=$wmclass"
  else
    fail "no desktop entry in $root"
  fi
  local page=$root/share/man/man6/rollanza.6.gz
  if [ -f "$page" ]; then
    gzip -t "$page" || fail "$page is not gzip"
    quiet "mandoc -Tlint" mandoc -Tlint -W warning "$page"
  else
    fail "no compressed manual page in $root"
  fi
  for f in copyright changelog.gz; do
    [ -f "$root/share/doc/rollanza/$f" ] || fail "no share/doc/rollanza/$f in $root"
  done
  local metainfo=$root/share/metainfo/example.rollanza.Rollanza.metainfo.xml
  if [ -f "$metainfo" ]; then
    # Infos, such as a reverse-DNS id on a domain it cannot look up, are advice.
    out=$(appstreamcli validate-tree --no-net "$(dirname "$root")" 2>&1) || fail "appstreamcli validate-tree: $out"
    if grep -qE '^ *[EW]:' <<<"$out"; then fail "appstreamcli validate-tree: $out"; fi
    grep -q "<release version=\"$version\"" "$metainfo" || fail "the metainfo names no release $version"
  else
    fail "no metainfo in $root"
  fi
  check_agreement "$root" "$bindir"
  for size in 48 64 128; do
    local icon=$root/share/icons/hicolor/${size}x${size}/apps/rollanza.png
    if [ -f "$icon" ]; then
      [ "$(png_size "$icon")" = "${size}x${size}" ] || fail "$icon is $(png_size "$icon")"
    else
      fail "no ${size} pixel icon in $root"
    fi
  done
}

# The installed files say the same of the program: the changelog's version
# and date are the package's and the metainfo's; the licence the metainfo
# names is the one the copyright file grants, in full; the binary the
# metainfo provides is installed; the manual page is in section 6.
check_agreement() {
  local root=$1 bindir=$2
  local metainfo=$root/share/metainfo/example.rollanza.Rollanza.metainfo.xml
  local doc=$root/share/doc/rollanza
  [ -f "$metainfo" ] && [ -f "$doc/changelog.gz" ] && [ -f "$doc/copyright" ] || return 0
  local head trailer logged_version logged_date release_date
  head=$(zcat "$doc/changelog.gz" | head -n 1)
  trailer=$(zcat "$doc/changelog.gz" | grep -m1 '^ -- ')
  logged_version=$(sed -n 's/^rollanza (\([^)]*\)).*/\1/p' <<<"$head")
  [ "$logged_version" = "$version" ] || fail "the changelog's version '$logged_version', not $version"
  logged_date=$(date -u -d "$(sed 's/.*>  //' <<<"$trailer")" +%F 2>/dev/null) || fail "the changelog's date: $trailer"
  release_date=$(sed -n 's/.*<release version="[^"]*" date="\([^"]*\)".*/\1/p' "$metainfo")
  [ "$release_date" = "$logged_date" ] || fail "the metainfo's release date $release_date, the changelog's $logged_date"
  # SPDX calls Debian's Expat licence MIT.
  local spdx granted
  spdx=$(sed -n 's/.*<project_license>\(.*\)<\/project_license>.*/\1/p' "$metainfo")
  granted=$(awk '/^Files:/{f=1} f&&/^License:/{print $2; exit}' "$doc/copyright")
  [ "$spdx" = "$( [ "$granted" = Expat ] && echo MIT || echo "$granted")" ] ||
    fail "the metainfo's licence $spdx, the copyright file's $granted"
  awk -v l="$granted" '$0=="License: " l {getline; if ($0 ~ /^ /) found=1} END{exit !found}' "$doc/copyright" ||
    fail "the copyright file has no paragraph with the text of $granted"
  local binary
  for binary in $(sed -n 's/.*<binary>\(.*\)<\/binary>.*/\1/p' "$metainfo"); do
    [ -x "$root/$bindir/$binary" ] || fail "the metainfo provides $binary, not installed in $bindir"
  done
  local page=$root/share/man/man6/rollanza.6.gz
  [ ! -f "$page" ] || [ "$(zcat "$page" | sed -n 's/^\.Dt ROLLANZA //p')" = 6 ] || fail "the manual page is not in section 6"
}

mkdir "$scratch/prefix"
cmake --install "$build" --prefix "$scratch/prefix/usr" >/dev/null
check_tree "$scratch/prefix/usr" bin

# The package as the README's command makes it, with the compile commands
# kept (CMake takes that default from the environment).
deb=$(CMAKE_EXPORT_COMPILE_COMMANDS=ON "$source/scripts/package.sh" "$scratch/build" 2>"$scratch/package.log" | tail -n 1) ||
  fail "scripts/package.sh: $(cat "$scratch/package.log")"
if [ ! -f "$deb" ]; then
  fail "scripts/package.sh made no package: '$deb'"
  exit 1
fi
[ "$(basename "$deb")" = "rollanza_${version}_$(dpkg --print-architecture).deb" ] || fail "the package is $(basename "$deb")"
# Every compile of the program's own sources carries Debian's hardening
# flags, stack clash protection among them, which hardening-check cannot
# see, and an optimization that lets the fortified functions work.
commands=$(grep '"command"' "$scratch/build/compile_commands.json" | grep -c '/src/') || true
[ "$commands" -gt 0 ] || fail "no compile commands for the program's sources"
for flag in -fstack-protector-strong -fstack-clash-protection -fcf-protection -D_FORTIFY_SOURCE=2 '-O[23]'; do
  with=$(grep '"command"' "$scratch/build/compile_commands.json" | grep '/src/' | grep -c -- " $flag ") || true
  [ "$with" -eq "$commands" ] || fail "$flag in $with of the $commands compiles of the program's sources"
done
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
check_tree "$scratch/root/usr" games
# Debian puts a game in /usr/games, and nowhere else.
installed=$(dpkg-deb -c "$deb" | awk '{print $NF}' | grep '/rollanza$' | grep -v '/doc/') || true
[ "$installed" = ./usr/games/rollanza ] || fail "the program installed as: $installed"
# The menu starts what the package installed: the entry's command, looked
# up as a session would, along Debian's default PATH, is that program.
exec_line=$(sed -n 's/^Exec=//p' "$scratch/root/usr/share/applications/rollanza.desktop")
command=${exec_line%% *}
started=
case $command in
  /*) [ -e "$scratch/root$command" ] && started=$command ;;
  *) for dir in /usr/local/bin /usr/bin /bin /usr/local/games /usr/games; do
       if [ -e "$scratch/root$dir/$command" ]; then started=$dir/$command; break; fi
     done ;;
esac
[ "$started" = /usr/games/rollanza ] || fail "Exec=$exec_line starts '${started:-nothing the package installs}'"

# Lintian's errors and warnings count; its infos and pedantic notes are advice.
out=$(lintian --tag-display-limit 0 --fail-on error,warning "$deb" 2>&1) || fail "lintian: $out"
# Debian 12's C start files carry no control-flow property, so no binary
# linked there shows one, /usr/bin/ls neither; every other check counts.
out=$(hardening-check --nocfprotection "$scratch/root/usr/games/rollanza" 2>&1) || fail "hardening-check: $out"

# The unpacked program, on both renderers, through the window tests.
ROLLANZA_PROGRAM=$scratch/root/usr/games/rollanza "$window_tests" \
  --gtest_filter='*FirstPictureShowsTheTableAndFiveBalls*:*OnlyLowerCaseQQuits*' --gtest_brief=1 ||
  fail "the unpacked program"

if [ "$failures" -ne 0 ]; then
  echo "$failures failed"
  exit 1
fi
echo "package $(basename "$deb"): files, fields, entry, manual page, metainfo, lintian, hardening and the unpacked program all good"
