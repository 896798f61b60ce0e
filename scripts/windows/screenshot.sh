#!/bin/sh
# Starts the Windows window (from the staged folder scripts/windows/package.sh
# made, with its Tcl/Tk library) under Wine on Xvfb and saves a picture of it.
# Usage: scripts/windows/screenshot.sh WINDOWS-BUILD OUT.png
set -eu
if [ "$1" = "--inside-xvfb" ]; then
  EXE=$2 OUT=$3
  wine "$EXE" &
  pid=$!
  tries=0
  id=""
  while [ -z "$id" ]; do
    tries=$((tries + 1))
    if [ "$tries" -gt 600 ] || ! kill -0 "$pid" 2>/dev/null; then
      kill "$pid" 2>/dev/null || true
      echo "screenshot: the window did not appear under Wine" >&2
      exit 1
    fi
    sleep 0.2
    id=$(xwininfo -root -tree 2>/dev/null | grep '"墨砾本地敏感信息处理工具' | awk '{print $1; exit}')
  done
  sleep 3  # let the first drawing finish
  import -window "$id" "$OUT"
  kill "$pid" 2>/dev/null || true
  wineserver -k 2>/dev/null || true
  exit 0
fi
BUILD=$(cd "$1" && pwd)
OUT=$2
case "$OUT" in /*) ;; *) OUT="$(pwd)/$OUT" ;; esac
EXE=$(ls "$BUILD"/stage/*/bin/veilwright.exe)
xvfb-run -a -s "-screen 0 1600x1000x24" "$0" --inside-xvfb "$EXE" "$OUT"
