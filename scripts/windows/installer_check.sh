#!/bin/sh
# Installs the installer silently into the Wine prefix of WINEPREFIX, runs
# the installed command line, checks the Start-menu entry and the
# uninstall entry, uninstalls silently and checks that nothing is left.
# Usage: scripts/windows/installer_check.sh WINDOWS-BUILD
set -eu
BUILD=$1
SETUP=$(ls "$BUILD"/veilwright-*-windows-x64-setup.exe)
C=$WINEPREFIX/drive_c
USER_DIR=$(ls -d "$C/users"/*/AppData 2>/dev/null | grep -v /Public/ | head -n 1)
USER_DIR=$(dirname "$USER_DIR")
DIR=$USER_DIR/AppData/Local/Programs/Veilwright
LINK="$USER_DIR/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/墨砾本地敏感信息处理工具.lnk"
fail() { echo "  installer: $1" >&2; exit 1; }

wine "$SETUP" /S
wineserver -w
[ -f "$DIR/bin/veilwright-cli.exe" ] || fail "no program in $DIR"
[ -f "$DIR/uninstall.exe" ] || fail "no uninstaller"
[ -f "$DIR/licences/zlib.txt" ] || fail "no licences"
[ -f "$LINK" ] || fail "no Start-menu entry"
wine reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Veilwright' \
  /v DisplayName >/dev/null 2>&1 || fail "no uninstall entry"
version=$(wine "$DIR/bin/veilwright-cli.exe" --version | tr -d '\r')
case $version in *[0-9].[0-9]*) ;; *) fail "the installed program says: $version" ;; esac

wine "$DIR/uninstall.exe" /S
wineserver -w
[ ! -e "$DIR" ] || fail "left behind: $(ls "$DIR")"
[ ! -e "$LINK" ] || fail "Start-menu entry left behind"
if wine reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Veilwright' \
  >/dev/null 2>&1; then fail "uninstall entry left behind"; fi
echo "  installed ($version), ran, uninstalled: nothing left"
