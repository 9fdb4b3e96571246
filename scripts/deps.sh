#!/usr/bin/env bash
# Installs the Debian packages that one of the project's commands needs and
# that are missing: scripts/deps.sh build|package|test|bench|pictures.
set -euo pipefail
build=(g++ cmake make freeglut3-dev libglu1-mesa-dev libgl1-mesa-dev libgl1-mesa-dri libx11-dev libxext-dev libxrandr-dev libx11-xcb-dev libxcb1-dev libxcb-glx0-dev libxcb-randr0-dev libpng-dev)
# The window tests' X servers (Xvfb, and Xorg with its dummy driver and
# xrandr for two monitors), input, pictures and a clock that stands
# still; window managers and a compositor for the desktop tests; Wayland
# compositors, Xwayland, a session bus and wmctrl for the Wayland tests; the
# tools that build and check the package (lintian, hardening-check from
# devscripts, appstreamcli), and build it twice to compare (reprotest,
# with faketime for its clock and diffoscope for what differs); the remote
# desktops, x2go's agent and xpra, which needs GTK's cairo for Python and
# PIL for its pictures.
test=("${build[@]}" libgtest-dev xvfb xserver-xorg-core xserver-xorg-video-dummy x11-xserver-utils xauth libxtst-dev libxdamage-dev libxau-dev libpng-dev libfaketime i3-wm openbox xcompmgr
      mutter weston xwayland dbus wmctrl nxagent xpra python3-gi-cairo python3-pil
      dpkg-dev desktop-file-utils mandoc lintian devscripts appstream reprotest faketime diffoscope-minimal)
case "${1:-}" in
  build) wanted=("${build[@]}") ;;
  package) wanted=("${build[@]}" dpkg-dev) ;;
  test|pictures) wanted=("${test[@]}") ;;
  bench) wanted=("${test[@]}" libbenchmark-dev) ;;
  *) echo "usage: $0 build|package|test|bench|pictures" >&2; exit 2 ;;
esac
missing=()
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
