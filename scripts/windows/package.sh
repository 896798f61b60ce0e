#!/bin/sh
# Gathers what `make windows` built into the folder that ships, zips it as
#   BUILD/veilwright-VERSION-windows-x64.zip
# and, with --installer, makes the NSIS installer from the same folder:
#   BUILD/veilwright-VERSION-windows-x64-setup.exe
# The folder holds the programs, the DLLs they load, the Tcl/Tk script
# library (when the window is built) and the licence of every library in
# them. No fonts: Windows has its own CJK fonts.
# Usage: scripts/windows/package.sh BUILD-FOLDER [--installer]
set -eu
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=$(cd "${1:-build-windows}" && pwd)
CACHE=${VEILWRIGHT_WIN_CACHE:-$HOME/.cache/veilwright-win}
PREFIX=$CACHE/prefix
VERSION=$(sed -n 's/^project(veilwright VERSION \([0-9.]*\).*/\1/p' "$ROOT/CMakeLists.txt")
NAME=veilwright-$VERSION-windows-x64
STAGE=$BUILD/stage/$NAME
rm -rf "$BUILD/stage"
mkdir -p "$STAGE/licences" "$STAGE/bin"

# Tcl's own layout: the programs and DLLs in bin/, the script library in
# lib/ beside it, where Tcl looks for it (../lib/tcl8.6 from the program).
cp "$BUILD/veilwright-cli.exe" "$STAGE/bin/"
if [ -f "$BUILD/veilwright.exe" ]; then
  cp "$BUILD/veilwright.exe" "$PREFIX/bin/tcl86.dll" "$PREFIX/bin/tk86.dll" "$STAGE/bin/"
  mkdir -p "$STAGE/lib"
  cp -r "$PREFIX/lib/tcl8.6" "$PREFIX/lib/tk8.6" "$STAGE/lib/"
fi
cp "$ROOT/LICENSE" "$STAGE/LICENSE.txt"

# One file per library linked into the programs (statically, or as the Tcl
# and Tk DLLs), from the Debian package it was built from.
licence() { # name file
  [ -f "$2" ] || { echo "missing licence for $1: $2" >&2; exit 1; }
  cp "$2" "$STAGE/licences/$1.txt"
}
for pkg in pcre2 re2 pugixml nlohmann-json3 libzip icu; do
  licence "$pkg" "$(ls -d "$CACHE/src/$pkg"-*/ | head -n 1)debian/copyright"
done
if [ -f "$BUILD/veilwright.exe" ]; then
  licence tcl8.6 "$(ls -d "$CACHE/src/tcl8.6"-*/ | head -n 1)debian/copyright"
  licence tk8.6 "$(ls -d "$CACHE/src/tk8.6"-*/ | head -n 1)debian/copyright"
fi
licence zlib /usr/share/doc/libz-mingw-w64-dev/copyright
licence mingw-w64-runtime /usr/share/doc/mingw-w64-x86-64-dev/copyright
licence gcc-runtime /usr/share/doc/gcc-mingw-w64-base/copyright

rm -f "$BUILD/$NAME.zip"
(cd "$BUILD/stage" && python3 -m zipfile -c "$BUILD/$NAME.zip" "$NAME")
echo "  $BUILD/$NAME.zip ($(du -k "$BUILD/$NAME.zip" | cut -f1) KiB)"

if [ "${2:-}" = "--installer" ]; then
  command -v makensis >/dev/null || {
    echo "makensis is missing: run make windows-deps" >&2
    exit 1
  }
  WINDOW=""
  [ -f "$STAGE/bin/veilwright.exe" ] && WINDOW="-DWINDOW"
  makensis -V2 -INPUTCHARSET UTF8 -DVERSION="$VERSION" -DSTAGE="$STAGE" $WINDOW \
    -DOUTFILE="$BUILD/$NAME-setup.exe" "$ROOT/packaging/windows/installer.nsi"
  echo "  $BUILD/$NAME-setup.exe ($(du -k "$BUILD/$NAME-setup.exe" | cut -f1) KiB)"
fi
