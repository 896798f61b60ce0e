#!/bin/sh
# Whole runs of veilwright-cli next to copying and hashing the same files:
# (a) 10,000 text files of 1-8 KB with one worker and with two (-j 1, -j 2),
# (b) one 20 MB text file. Each figure is the median of ROUNDS runs (5 by
# default), the runs of the kinds taken in turn so that a change in the
# machine's load falls on all of them alike; the load average is printed
# before and after, since other work on the machine skews the figures.
set -e
BUILD=${1:-build}
CLI="$BUILD/veilwright-cli"
WORK=${BENCH_WORK:-/tmp/veilwright-bench-run}
rm -rf "$WORK" && mkdir -p "$WORK"
python3 "$(dirname "$0")/make_tree.py" "$WORK/in" 10000 20
sync

ROUNDS=${ROUNDS:-5}
now() { date +%s.%N; }
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
load() { cut -d' ' -f1-3 /proc/loadavg; }

# This machine's kernel pages out file data left untouched for a few seconds,
# so every timing starts by reading its inputs once: each run then reads from
# memory, as the first run of a tree just listed or copied would.
warm() { find "$1" -type f -exec cat {} + >/dev/null; }

run_tree() {
  rm -rf "$WORK/out"
  warm "$WORK/in/tree"
  s=$(now); "$CLI" -q -j "$1" -o "$WORK/out" "$WORK/in/tree" >/dev/null; e=$(now)
  echo "$e - $s" | bc -l
}
copy_tree() {
  rm -rf "$WORK/copy"
  warm "$WORK/in/tree"
  s=$(now); cp -r "$WORK/in/tree" "$WORK/copy" && find "$WORK/copy" -type f -exec sha256sum {} + >/dev/null; e=$(now)
  echo "$e - $s" | bc -l
}
run_big() {
  rm -rf "$WORK/outbig"
  warm "$WORK/in/big"
  s=$(now); "$CLI" -q -o "$WORK/outbig" "$WORK/in/big/big.txt" >/dev/null; e=$(now)
  echo "$e - $s" | bc -l
}

echo "load average before: $(load)"
a=""; p=""; c=""; b=""
for _ in $(seq "$ROUNDS"); do
  a="$a $(run_tree 1)"; p="$p $(run_tree 2)"; c="$c $(copy_tree)"; b="$b $(run_big)"
done
echo "load average after: $(load)"
# shellcheck disable=SC2086  # the lists are split on purpose
at=$(median $a); pt=$(median $p); ct=$(median $c); bt=$(median $b)
printf 'tree of 10000 files, -j 1: veilwright %.3f s (%.0f files/s), cp -r + sha256sum %.3f s, ratio %.2fx\n' \
  "$at" "$(echo "10000 / $at" | bc -l)" "$ct" "$(echo "$at / $ct" | bc -l)"
printf 'tree of 10000 files, -j 2: veilwright %.3f s (%.0f files/s), %.2fx the files/s of -j 1, ratio to cp -r + sha256sum %.2fx\n' \
  "$pt" "$(echo "10000 / $pt" | bc -l)" "$(echo "$at / $pt" | bc -l)" "$(echo "$pt / $ct" | bc -l)"
printf 'one 20 MB text file: %.3f s end to end, %.1f MB/s\n' "$bt" "$(echo "20 / $bt" | bc -l)"
