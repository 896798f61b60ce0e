#!/bin/sh
# Installs the Debian packages the project builds, tests and runs with.
# Idempotent: apt-get runs only when a package is missing.
set -e
PKGS="build-essential cmake pkg-config
tcl8.6-dev tk8.6-dev tkdnd
libpcre2-dev libre2-dev libicu-dev nlohmann-json3-dev libssl-dev
libzip-dev libpugixml-dev libisal-dev libpoppler-private-dev
libgmime-3.0-dev libmupdf-dev libmujs-dev libgumbo-dev libopenjp2-7-dev libjbig2dec0-dev libjpeg-dev
libfreetype-dev zlib1g-dev mupdf-tools poppler-utils
libtesseract-dev libleptonica-dev tesseract-ocr-chi-sim tesseract-ocr-eng
googletest libgtest-dev libgmock-dev libbenchmark-dev
xvfb xauth x11-utils imagemagick fonts-wqy-microhei fonts-dejavu-core xdg-utils desktop-file-utils
libcairo2-dev python3 python3-jsonschema python3-rfc3987
parallel"
# The fuzzing toolchain is only needed by `make fuzz`.
[ "${1:-}" = "--fuzz" ] && PKGS="$PKGS clang-14 libclang-rt-14-dev libfuzzer-14-dev"
# The tools the side-by-side comparisons of `make bench` run next to ours.
[ "${1:-}" = "--bench" ] && PKGS="$PKGS bc time python3-docx python3-openpyxl ripgrep tesseract-ocr"
# Chinese text without personal data, for the false positives of `make bench-quality`.
[ "${1:-}" = "--quality" ] && PKGS="$PKGS manpages-zh"
# The package checker, for looking over what `make deb` built.
[ "${1:-}" = "--deb" ] && PKGS="$PKGS lintian"
# The MinGW cross compiler, for `make check-windows-compile`.
[ "${1:-}" = "--windows" ] && PKGS="$PKGS g++-mingw-w64-x86-64-posix"
# The formatter, for `make format-check`.
[ "${1:-}" = "--format" ] && PKGS="$PKGS clang-format"
# LibreOffice and the PDF tools only check copies in `make check-office`,
# which also writes documents of its corpus with python-docx and openpyxl.
[ "${1:-}" = "--office" ] && PKGS="$PKGS libreoffice-writer-nogui libreoffice-calc-nogui poppler-utils mupdf-tools python3-docx python3-openpyxl"
missing=""
for p in $PKGS; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done
[ -z "$missing" ] && exit 0
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
echo "Installing:$missing"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $missing
