#!/bin/sh
# Whole runs of veilwright-cli next to copying and hashing the same files:
# (a) 10,000 text files of 1-8 KB, (b) one 20 MB text file.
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
  s=$(now); "$CLI" -q -o "$WORK/out" "$WORK/in/tree" >/dev/null; e=$(now)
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

t1=$(run_tree); t2=$(run_tree); t3=$(run_tree)
c1=$(copy_tree); c2=$(copy_tree); c3=$(copy_tree)
b1=$(run_big); b2=$(run_big); b3=$(run_big)
rt=$(median3 $t1 $t2 $t3); ct=$(median3 $c1 $c2 $c3); bt=$(median3 $b1 $b2 $b3)
printf 'tree of 10000 files: veilwright %.3f s (%.0f files/s), cp -r + sha256sum %.3f s, ratio %.2fx\n' \
  "$rt" "$(echo "10000 / $rt" | bc -l)" "$ct" "$(echo "$rt / $ct" | bc -l)"
printf 'one 20 MB text file: %.3f s end to end, %.1f MB/s\n' "$bt" "$(echo "20 / $bt" | bc -l)"
