#!/bin/sh
# Builds, for 64-bit Windows, every library the programs link, from Debian
# 12's own source packages, into a cache outside the work tree:
#   $VEILWRIGHT_WIN_CACHE (default ~/.cache/veilwright-win)
#     src/     unpacked source packages (apt-get source)
#     build/   build folders
#     prefix/  what the Windows build links: include/, lib/, bin/ (DLLs)
#     stamps/  one file per finished library; a rerun skips those
#     logs/    one log per library
# Usage: scripts/windows/deps.sh [LIBRARY...]   (default: all, in order)
# Static archives everywhere except Tcl/Tk, whose DLLs and script library
# ship beside the programs.
set -eu

ROOT=$(cd "$(dirname "$0")/../.." && pwd)
CACHE=${VEILWRIGHT_WIN_CACHE:-$HOME/.cache/veilwright-win}
PREFIX=$CACHE/prefix
HOST=x86_64-w64-mingw32
JOBS=${JOBS:-2}
TOOLCHAIN=$ROOT/cmake/mingw-w64.cmake
export VEILWRIGHT_WIN_PREFIX=$PREFIX
mkdir -p "$CACHE/src" "$CACHE/build" "$PREFIX/include" "$PREFIX/lib/pkgconfig" "$PREFIX/bin" \
  "$CACHE/stamps" "$CACHE/logs"

# The cross toolchain and the tools the source packages need. The deb-src
# entry is a file of its own: the binary list stays as it is.
install_tools() {
  PKGS="g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools
binutils-mingw-w64-x86-64 libz-mingw-w64-dev cmake make pkg-config dpkg-dev
unicode-data perl python3 nsis"
  missing=""
  for p in $PKGS; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" ||
      missing="$missing $p"
  done
  SRC_LIST=/etc/apt/sources.list.d/veilwright-bookworm-src.sources
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  if [ ! -f "$SRC_LIST" ]; then
    $SUDO tee "$SRC_LIST" >/dev/null <<'LIST'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
LIST
    $SUDO apt-get update -qq
  fi
  if [ -n "$missing" ]; then
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $missing
  fi
}

# Unpacks source package $1 (Debian's patches applied) once; prints its folder.
source_dir() {
  if ! ls -d "$CACHE/src/$1"-*/ >/dev/null 2>&1; then
    (cd "$CACHE/src" && apt-get source -qq "$1" >"$CACHE/logs/source-$1.log" 2>&1)
  fi
  ls -d "$CACHE/src/$1"-*/ | head -n 1 | sed 's#/$##'
}

cmake_lib() { # name source-subdir cmake-args...
  name=$1 sub=$2
  shift 2
  b=$CACHE/build/$name
  rm -rf "$b"
  cmake -S "$SRC$sub" -B "$b" -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$PREFIX" -DBUILD_SHARED_LIBS=OFF -DCMAKE_POSITION_INDEPENDENT_CODE=OFF "$@"
  cmake --build "$b" -j"$JOBS"
  cmake --install "$b"
}

lib_pcre2() {
  SRC=$(source_dir pcre2)
  cmake_lib pcre2 "" -DPCRE2_BUILD_PCRE2GREP=OFF -DPCRE2_BUILD_TESTS=OFF -DPCRE2_SUPPORT_JIT=ON
  # The static library needs PCRE2_STATIC in every user's compile flags.
  sed -i 's/^Cflags: \(.*\)$/Cflags: \1 -DPCRE2_STATIC/' "$PREFIX/lib/pkgconfig/libpcre2-8.pc"
}

lib_re2() {
  SRC=$(source_dir re2)
  # The tables come from Debian's unicode-data, as in Debian's own build.
  make -C "$SRC" REBUILD_TABLES=1 re2/perl_groups.cc re2/unicode_groups.cc re2/unicode_casefold.cc
  cmake_lib re2 "" -DRE2_BUILD_TESTING=OFF
  # Debian's RE2 of this release installs no .pc file from CMake.
  cat >"$PREFIX/lib/pkgconfig/re2.pc" <<PC
prefix=$PREFIX
Name: re2
Description: RE2 regular expressions
Version: 0
Cflags: -I\${prefix}/include
Libs: -L\${prefix}/lib -lre2
PC
}

lib_pugixml() {
  SRC=$(source_dir pugixml)
  cmake_lib pugixml "" -DPUGIXML_BUILD_TESTS=OFF
}

lib_nlohmann() {
  SRC=$(source_dir nlohmann-json3)
  cmake_lib nlohmann "" -DJSON_BuildTests=OFF -DJSON_Install=ON
}

# ZIP reading and writing over zlib; no encryption or other codecs are used.
lib_libzip() {
  SRC=$(source_dir libzip)
  cmake_lib libzip "" -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF \
    -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF -DENABLE_OPENSSL=OFF -DENABLE_COMMONCRYPTO=OFF \
    -DENABLE_WINDOWS_CRYPTO=OFF -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF \
    -DBUILD_DOC=OFF
}

lib_googletest() {
  SRC=$(source_dir googletest)
  cmake_lib googletest "" -Dgtest_disable_pthreads=OFF
}

# ICU's common library only: the program asks it for character properties,
# case mapping and case folding, whose tables are compiled into the library
# itself, so the data package is the stub and no native tools build is
# needed. Converters that need data (GB18030) are absent on Windows.
lib_icu() {
  SRC=$(source_dir icu)
  b=$CACHE/build/icu
  rm -rf "$b"
  mkdir -p "$b"
  s=$SRC/source
  flags="-O2 -std=c++17 -DU_STATIC_IMPLEMENTATION -DU_COMMON_IMPLEMENTATION -DU_ATTRIBUTE_DEPRECATED= -I$s/common"
  ls "$s"/common/*.cpp "$s"/stubdata/stubdata.cpp |
    xargs -P "$JOBS" -I{} sh -c "$HOST-g++-posix $flags -c {} -o $b/\$(basename {} .cpp).o"
  rm -f "$PREFIX/lib/libicuuc.a" "$PREFIX/lib/libicudata.a"
  $HOST-ar rcs "$PREFIX/lib/libicudata.a" "$b/stubdata.o"
  rm "$b/stubdata.o"
  $HOST-ar rcs "$PREFIX/lib/libicuuc.a" "$b"/*.o
  mkdir -p "$PREFIX/include/unicode"
  cp "$s"/common/unicode/*.h "$PREFIX/include/unicode/"
}

# Tcl and Tk as DLLs with their script library. Tcl is pointed at
# Debian's MinGW zlib so nothing prebuilt from the source tarball ships.
lib_tcl() {
  SRC=$(source_dir tcl8.6)
  rm -rf "$SRC/compat/zlib/win32" "$SRC/compat/zlib/win64"
  b=$CACHE/build/tcl
  rm -rf "$b"
  mkdir -p "$b"
  cd "$b"
  "$SRC/win/configure" --host=$HOST --prefix="$PREFIX" --enable-64bit --enable-threads
  # The shared build would link and ship the tarball's zlib1.dll: link
  # Debian's static MinGW zlib into tcl86.dll instead.
  sed -i -e "s#\${ZLIB_DIR_NATIVE}/win64/libz.dll.a#/usr/$HOST/lib/libz.a#g" \
    -e 's#^\(SHARED_LIBRARIES.*\)\${ZLIB_DLL_FILE}#\1#' Makefile
  make -j"$JOBS"
  make install
}

lib_tk() {
  SRC=$(source_dir tk8.6)
  b=$CACHE/build/tk
  rm -rf "$b"
  mkdir -p "$b"
  (cd "$b" && "$SRC/win/configure" --host=$HOST --prefix="$PREFIX" --enable-64bit --enable-threads \
    --with-tcl="$CACHE/build/tcl" && make -j"$JOBS" && make install)
}

ALL="pcre2 re2 pugixml nlohmann libzip googletest icu tcl tk"

install_tools
for lib in ${*:-$ALL}; do
  if [ -f "$CACHE/stamps/$lib" ]; then
    echo "  $lib: cached"
    continue
  fi
  start=$(date +%s)
  echo "  $lib: building (log: $CACHE/logs/$lib.log)"
  # A subshell of its own so that errexit holds inside the function.
  set +e
  (
    set -e
    lib_$lib
  ) >"$CACHE/logs/$lib.log" 2>&1
  rc=$?
  set -e
  if [ $rc -ne 0 ]; then
    echo "  $lib: FAILED, see $CACHE/logs/$lib.log" >&2
    tail -n 20 "$CACHE/logs/$lib.log" >&2
    exit 1
  fi
  echo "$(($(date +%s) - start)) s" >"$CACHE/stamps/$lib"
  echo "  $lib: done in $(cat "$CACHE/stamps/$lib")"
done
du -sh "$CACHE" | sed 's/^/  cache: /'
