#!/bin/sh
# Times the redacted PDF copy (veilwright_bench) and `mutool clean -gg` (a
# rewrite of the same file without redaction: the floor) side by side on the
# same generated 500-page PDF with an item on every page, and prints the
# ratio of their median times and the peak memory of each.
# Usage: bench/compare_pdf_copy.sh [BUILD_DIR] [REPETITIONS]
set -e
BUILD=${1:-build}
REPS=${2:-3}
BENCH="$BUILD/veilwright_bench"
[ -x "$BENCH" ] || { echo "missing $BENCH (build the veilwright_bench target)" >&2; exit 2; }
command -v mutool >/dev/null 2>&1 || { echo "missing mutool (make deps installs mupdf-tools)" >&2; exit 2; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT INT TERM
pdf="$tmp/bench500.pdf"

VEILWRIGHT_PDF_COPY_BENCH_FILE="$pdf" "$BENCH" --benchmark_filter='^BM_PdfCopy500Pages' \
  --benchmark_repetitions="$REPS" --benchmark_format=json >"$tmp/bench.json"
[ -s "$pdf" ] || { echo "the benchmark did not run" >&2; exit 1; }

median_row() {
  tr -d '\n' <"$tmp/bench.json" | sed 's/},/}\n/g' | grep '"name": *"BM_PdfCopy500Pages[^"]*_median"'
}
field() { median_row | sed -n "s/.*\"$1\": *\([0-9.e+-]*\).*/\1/p"; }
ours_ms=$(field real_time)
pages_per_s=$(field pages_per_s)
mupdf_mb=$(field mupdf_peak_MB)
peak_mb=$(field peak_rss_MB)
residual=$(field residual)

: >"$tmp/times"
i=0
while [ "$i" -lt "$REPS" ]; do
  start=$(date +%s%N)
  mutool clean -gg "$pdf" "$tmp/clean.pdf"
  end=$(date +%s%N)
  echo $(((end - start) / 1000)) >>"$tmp/times"
  i=$((i + 1))
done
ref_ms=$(sort -n "$tmp/times" | awk '{a[NR]=$1} END {m=(NR%2)?a[(NR+1)/2]:(a[NR/2]+a[NR/2+1])/2; printf "%.3f", m/1000}')
ref_peak=""
[ -x /usr/bin/time ] && ref_peak=$(/usr/bin/time -f '%M' mutool clean -gg "$pdf" "$tmp/clean.pdf" 2>&1 >/dev/null | tail -n 1)

echo "500-page PDF with an item on every page ($(wc -c <"$pdf") bytes), $REPS runs each"
printf '  PDF copy        : wall %9.3f ms  %6.0f pages/s  MuPDF peak %.1f MB  peak RSS %.1f MB (whole bench process)  residual %.0f\n' \
  "$ours_ms" "$pages_per_s" "$mupdf_mb" "$peak_mb" "$residual"
printf '  mutool clean -gg: wall %9.3f ms  %6.0f pages/s' "$ref_ms" "$(awk -v t="$ref_ms" 'BEGIN {print 500000 / t}')"
[ -n "$ref_peak" ] && printf '  peak RSS %.1f MB' "$(awk -v k="$ref_peak" 'BEGIN {print k / 1024}')"
printf '\n'
awk -v a="$ours_ms" -v b="$ref_ms" \
  'BEGIN {printf "  ratio PDF copy / mutool clean -gg, wall (medians): %.2f (target <= 3.00)\n", a / b}'
exit 0
