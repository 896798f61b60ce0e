#!/bin/sh
# Peak memory of a whole run over many small files (default 1,000,000 files
# of a few bytes in 1,000 folders), with one worker and with two. Opt-in:
# writing and scanning a million files takes many minutes and a few GB of
# disk (inodes), so `make bench` does not run it.
#   sh bench/million_files.sh [BUILD] [COUNT]
set -e
BUILD=${1:-build}
COUNT=${2:-1000000}
CLI="$BUILD/veilwright-cli"
WORK=${BENCH_WORK:-/tmp/veilwright-bench-million}
rm -rf "$WORK" && mkdir -p "$WORK/in"
python3 - "$WORK/in" "$COUNT" <<'PY'
import os, sys
root, count = sys.argv[1], int(sys.argv[2])
for i in range(count):
    d = os.path.join(root, "d%04d" % (i % 1000))
    if i < 1000:
        os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, "f%07d.txt" % i), "w") as f:
        f.write("n%d\n" % i if i % 100 else "mail u%d@example.com\n" % i)
PY
for j in 1 2; do
  rm -rf "$WORK/out"
  /usr/bin/time -f "%e s, peak RSS %M KB" -o "$WORK/time.txt" \
    "$CLI" -q -j "$j" --scan-only -o "$WORK/out" "$WORK/in" >/dev/null
  printf '%s files, -j %s: %s\n' "$COUNT" "$j" "$(cat "$WORK/time.txt")"
done
# A million files hold many inodes: gone again unless asked to keep them.
[ -n "${KEEP:-}" ] || rm -rf "$WORK"
