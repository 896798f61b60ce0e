#!/bin/sh
# Starts the window under Xvfb and saves a picture of it.
#   scripts/screenshot.sh OUT.png        (build first: make)
# VEILWRIGHT_BIN names another binary (default build/veilwright).
set -e
if [ "$1" = "--inside-xvfb" ]; then
  # Runs under xvfb-run: start the window, wait until it is mapped, grab it.
  "$BIN" &
  pid=$!
  tries=0
  id=""
  while [ -z "$id" ]; do
    tries=$((tries + 1))
    if [ "$tries" -gt 150 ]; then
      kill "$pid" 2>/dev/null || true
      echo "screenshot: the window did not appear" >&2
      exit 1
    fi
    sleep 0.1
    id=$(xwininfo -root -tree 2>/dev/null | grep '"墨砾本地敏感信息处理工具' | awk '{print $1; exit}')
  done
  sleep 1.5  # let the first drawing finish
  import -window "$id" "$OUT"
  kill "$pid" 2>/dev/null || true
  exit 0
fi

OUT=${1:?usage: scripts/screenshot.sh OUT.png}
case "$OUT" in /*) ;; *) OUT="$(pwd)/$OUT" ;; esac
cd "$(dirname "$0")/.."
BIN=${VEILWRIGHT_BIN:-build/veilwright}
case "$BIN" in /*) ;; *) BIN="$(pwd)/$BIN" ;; esac
if [ ! -x "$BIN" ]; then
  echo "screenshot: $BIN not found; run make first" >&2
  exit 1
fi
export OUT BIN
xvfb-run -a -s "-screen 0 1600x1200x24" "$0" --inside-xvfb
echo "saved $OUT"
