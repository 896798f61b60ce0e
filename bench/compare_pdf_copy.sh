#!/bin/sh
# Times the redacted PDF copy (veilwright_bench) and `mutool clean -gg` (a
# rewrite of the same file without redaction: the floor) side by side on the
# same generated 500-page PDF with an item on every page, and prints the
# ratio of their median times (wall and CPU: the machine may be shared) and
# the peak memory of each.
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
ours_cpu_ms=$(field cpu_time)
pages_per_s=$(field pages_per_s)
mupdf_mb=$(field mupdf_peak_MB)
peak_mb=$(field peak_rss_MB)
residual=$(field residual)

# mutool clean -gg: the median wall time of REPS runs by the clock; its CPU
# time (user + system) and peak RSS from /usr/bin/time over 20 more runs in
# one go, as its 10 ms resolution is too coarse for a single run.
: >"$tmp/walls"
i=0
while [ "$i" -lt "$REPS" ]; do
  start=$(date +%s%N)
  mutool clean -gg "$pdf" "$tmp/clean.pdf"
  end=$(date +%s%N)
  echo $(((end - start) / 1000)) >>"$tmp/walls"
  i=$((i + 1))
done
ref_ms=$(sort -n "$tmp/walls" | awk '{a[NR]=$1} END {m=(NR%2)?a[(NR+1)/2]:(a[NR/2]+a[NR/2+1])/2; printf "%.3f", m/1000}')
ref_cpu_ms=0
ref_peak_kb=0
if [ -x /usr/bin/time ]; then
  /usr/bin/time -f '%U %S %M' -o "$tmp/usage" sh -c \
    'for n in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20; do mutool clean -gg "$1" "$2"; done' \
    sh "$pdf" "$tmp/clean.pdf"
  read -r user sys ref_peak_kb <"$tmp/usage"
  ref_cpu_ms=$(awk -v u="$user" -v s="$sys" 'BEGIN {printf "%.3f", (u + s) * 1000 / 20}')
fi

echo "500-page PDF with an item on every page ($(wc -c <"$pdf") bytes), $REPS runs each"
printf '  PDF copy        : wall %9.3f ms  cpu %9.3f ms  %6.0f pages/s  MuPDF peak %.1f MB  peak RSS %.1f MB (whole bench process)  residual %.0f\n' \
  "$ours_ms" "$ours_cpu_ms" "$pages_per_s" "$mupdf_mb" "$peak_mb" "$residual"
printf '  mutool clean -gg: wall %9.3f ms  cpu %9.3f ms  %6.0f pages/s  peak RSS %.1f MB\n' \
  "$ref_ms" "$ref_cpu_ms" "$(awk -v t="$ref_ms" 'BEGIN {print 500000 / t}')" \
  "$(awk -v k="$ref_peak_kb" 'BEGIN {print k / 1024}')"
awk -v a="$ours_ms" -v b="$ref_ms" -v c="$ours_cpu_ms" -v d="$ref_cpu_ms" 'BEGIN {
  printf "  ratio PDF copy / mutool clean -gg: wall %.2f, cpu %s (target <= 3.00)\n", a / b,
    (d > 0 ? sprintf("%.2f", c / d) : "n/a")
}'
exit 0
