#!/bin/sh
# Whole runs of veilwright-cli over 12 text PDFs of 150 pages with one worker
# and with two (-j 1, -j 2): every PDF is parsed in a child process of its
# own, so two workers should take well under the time of one on two cores.
# Each figure is the median of ROUNDS runs (5 by default), the two kinds
# taken in turn; the load average is printed before and after.
set -e
BUILD=${1:-build}
CLI="$BUILD/veilwright-cli"
WORK=${BENCH_WORK:-/tmp/veilwright-bench-pdf-jobs}
rm -rf "$WORK" && mkdir -p "$WORK"
python3 "$(dirname "$0")/make_text_pdfs.py" "$WORK/in" 12 150

ROUNDS=${ROUNDS:-5}
now() { date +%s.%N; }
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
load() { cut -d' ' -f1-3 /proc/loadavg; }

run() {
  rm -rf "$WORK/out"
  cat "$WORK"/in/*.pdf >/dev/null
  s=$(now); "$CLI" -q -j "$1" -o "$WORK/out" "$WORK/in" >/dev/null; e=$(now)
  echo "$e - $s" | bc -l
}

echo "load average before: $(load)"
one=""; two=""
for _ in $(seq "$ROUNDS"); do
  one="$one $(run 1)"; two="$two $(run 2)"
done
echo "load average after: $(load)"
m1=$(median $one); m2=$(median $two)
echo "12 PDFs of 150 pages ($(du -sk "$WORK/in" | cut -f1) KB), $ROUNDS runs each, $(nproc) cores"
printf '  -j 1 : %7.3f s\n  -j 2 : %7.3f s\n' "$m1" "$m2"
awk -v a="$m2" -v b="$m1" 'BEGIN {printf "  ratio -j 2 / -j 1 (medians): %.2f (target <= 0.60)\n", a / b}'
rm -rf "$WORK"
