#!/bin/sh
# Runs what `make windows` built under Wine: the unit tests built for
# Windows, then the command line over a mixed tree on two drives compared
# with the Linux build's run (scripts/windows/compare_cli.py), then the
# window started on Xvfb and pictured, then the installer installed and
# uninstalled silently.
# Usage: scripts/windows/check.sh WINDOWS-BUILD LINUX-BUILD
set -eu
BUILD=${1:-build-windows}
LINUX_BUILD=${2:-build}
CACHE=${VEILWRIGHT_WIN_CACHE:-$HOME/.cache/veilwright-win}
PKGS="wine wine64 xvfb xauth x11-utils imagemagick"
missing=""
for p in $PKGS; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" ||
    missing="$missing $p"
done
if [ -n "$missing" ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $missing
fi

# A Wine prefix of our own, kept in the cache; no dialogs, no debug noise.
export WINEPREFIX="$CACHE/wine"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
[ -d "$WINEPREFIX" ] || wineboot --init >/dev/null 2>&1

echo "  unit tests under Wine"
wine "$BUILD/veilwright_tests.exe" --gtest_brief=1

echo "  command line under Wine against the Linux build"
python3 "$(dirname "$0")/compare_cli.py" "$LINUX_BUILD/veilwright-cli" "$BUILD/veilwright-cli.exe"

echo "  the window under Wine (a picture: $BUILD/screenshot-windows.png)"
"$(dirname "$0")/screenshot.sh" "$BUILD" "$BUILD/screenshot-windows.png"

echo "  silent install and uninstall"
"$(dirname "$0")/installer_check.sh" "$BUILD"
