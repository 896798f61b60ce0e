#!/bin/sh
# Times process_pdf (veilwright_bench) and pdftotext side by side on the same
# generated 500-page PDF and prints the ratio of their median times.
# Usage: bench/compare_pdf.sh [BUILD_DIR] [REPETITIONS]
set -e
BUILD=${1:-build}
REPS=${2:-5}
BENCH="$BUILD/veilwright_bench"
[ -x "$BENCH" ] || { echo "missing $BENCH (build the veilwright_bench target)" >&2; exit 2; }

command -v pdftotext >/dev/null 2>&1 ||
  { echo "missing pdftotext (make deps installs poppler-utils)" >&2; exit 2; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT INT TERM
pdf="$tmp/bench500.pdf"

VEILWRIGHT_PDF_BENCH_FILE="$pdf" "$BENCH" --benchmark_filter='^BM_ProcessPdf500Pages' \
  --benchmark_repetitions="$REPS" --benchmark_format=json >"$tmp/bench.json"
[ -s "$pdf" ] || { echo "the benchmark did not run" >&2; exit 1; }

# Median wall and CPU time in milliseconds and the counters of the median row.
median_row() {
  tr -d '\n' <"$tmp/bench.json" | sed 's/},/}\n/g' | grep '"name": *"BM_ProcessPdf500Pages[^"]*_median"'
}
field() { median_row | sed -n "s/.*\"$1\": *\([0-9.e+-]*\).*/\1/p"; }
ours_ms=$(field real_time)
ours_cpu_ms=$(field cpu_time)
pages_per_s=$(field pages_per_s)
peak_mb=$(field peak_rss_MB)

# pdftotext: median wall time of REPS runs; then REPS more runs under
# /usr/bin/time for the mean CPU time (user + system; its 10 ms resolution is
# spread over the runs) and one for its peak RSS.
: >"$tmp/times"
i=0
while [ "$i" -lt "$REPS" ]; do
  start=$(date +%s%N)
  pdftotext "$pdf" "$tmp/ref.txt"
  end=$(date +%s%N)
  echo $(((end - start) / 1000)) >>"$tmp/times"
  i=$((i + 1))
done
ref_cpu_ms=""
if [ -x /usr/bin/time ]; then
  /usr/bin/time -f '%U %S' -o "$tmp/cpu" sh -c \
    'i=0; while [ $i -lt "$1" ]; do pdftotext "$2" "$3"; i=$((i + 1)); done' \
    sh "$REPS" "$pdf" "$tmp/ref.txt"
  ref_cpu_ms=$(awk -v n="$REPS" '{printf "%.3f", ($1 + $2) * 1000 / n}' "$tmp/cpu")
  ref_peak=$(/usr/bin/time -f '%M' pdftotext "$pdf" "$tmp/ref.txt" 2>&1 >/dev/null | tail -n 1)
fi
ref_ms=$(sort -n "$tmp/times" | awk '{a[NR]=$1} END {m=(NR%2)?a[(NR+1)/2]:(a[NR/2]+a[NR/2+1])/2; printf "%.3f", m/1000}')

echo "500-page PDF ($(wc -c <"$pdf") bytes), $REPS runs each"
printf '  process_pdf : wall %9.3f ms  cpu %9.3f ms  %6.0f pages/s  peak RSS %.1f MB (whole bench process)\n' \
  "$ours_ms" "$ours_cpu_ms" "$pages_per_s" "$peak_mb"
printf '  pdftotext   : wall %9.3f ms' "$ref_ms"
[ -n "$ref_cpu_ms" ] && printf '  cpu %9.3f ms' "$ref_cpu_ms"
printf '  %6.0f pages/s' "$(awk -v t="$ref_ms" 'BEGIN {print 500000 / t}')"
[ -n "$ref_cpu_ms" ] && printf '  peak RSS %.1f MB' "$(awk -v k="$ref_peak" 'BEGIN {print k / 1024}')"
printf '\n'
awk -v a="$ours_ms" -v b="$ref_ms" \
  'BEGIN {printf "  ratio process_pdf / pdftotext, wall (medians): %.2f (target <= 1.20)\n", a / b}'
[ -n "$ref_cpu_ms" ] && awk -v a="$ours_cpu_ms" -v b="$ref_cpu_ms" \
  'BEGIN {printf "  ratio process_pdf / pdftotext, cpu:            %.2f\n", a / b}'
exit 0
