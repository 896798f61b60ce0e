#!/bin/sh
# Whole runs of veilwright-cli next to copying and hashing the same files:
# (a) 10,000 text files of 1-8 KB with one worker and with two (-j 1, -j 2),
# (b) one 20 MB text file.
set -e
BUILD=${1:-build}
CLI="$BUILD/veilwright-cli"
WORK=${BENCH_WORK:-/tmp/veilwright-bench-run}
rm -rf "$WORK" && mkdir -p "$WORK"
python3 "$(dirname "$0")/make_tree.py" "$WORK/in" 10000 20
sync

now() { date +%s.%N; }
median3() { printf '%s\n' "$@" | sort -g | sed -n 2p; }

run_tree() {
  rm -rf "$WORK/out"
  s=$(now); "$CLI" -q -j "$1" -o "$WORK/out" "$WORK/in/tree" >/dev/null; e=$(now)
  echo "$e - $s" | bc -l
}
copy_tree() {
  rm -rf "$WORK/copy"
  s=$(now); cp -r "$WORK/in/tree" "$WORK/copy" && find "$WORK/copy" -type f -exec sha256sum {} + >/dev/null; e=$(now)
  echo "$e - $s" | bc -l
}
run_big() {
  rm -rf "$WORK/outbig"
  s=$(now); "$CLI" -q -o "$WORK/outbig" "$WORK/in/big/big.txt" >/dev/null; e=$(now)
  echo "$e - $s" | bc -l
}

a1=$(run_tree 1); a2=$(run_tree 1); a3=$(run_tree 1)
p1=$(run_tree 2); p2=$(run_tree 2); p3=$(run_tree 2)
c1=$(copy_tree); c2=$(copy_tree); c3=$(copy_tree)
b1=$(run_big); b2=$(run_big); b3=$(run_big)
at=$(median3 $a1 $a2 $a3); pt=$(median3 $p1 $p2 $p3); ct=$(median3 $c1 $c2 $c3)
bt=$(median3 $b1 $b2 $b3)
printf 'tree of 10000 files, -j 1: veilwright %.3f s (%.0f files/s), cp -r + sha256sum %.3f s, ratio %.2fx\n' \
  "$at" "$(echo "10000 / $at" | bc -l)" "$ct" "$(echo "$at / $ct" | bc -l)"
printf 'tree of 10000 files, -j 2: veilwright %.3f s (%.0f files/s), %.2fx the files/s of -j 1, ratio to cp -r + sha256sum %.2fx\n' \
  "$pt" "$(echo "10000 / $pt" | bc -l)" "$(echo "$at / $pt" | bc -l)" "$(echo "$pt / $ct" | bc -l)"
printf 'one 20 MB text file: %.3f s end to end, %.1f MB/s\n' "$bt" "$(echo "20 / $bt" | bc -l)"
