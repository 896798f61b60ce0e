#!/usr/bin/env bash
# The whole --pdf-copy run of veilwright-cli on the generated 500-page PDF
# (an e-mail address on every page) next to the job a user would script with
# MuPDF (bench/pdf_redact_peer.js through `mutool run`: text, the same
# expressions, search, redaction annotations, apply, save with garbage
# collection) and next to MuPDF's own text extraction (`mutool draw -F
# stext`), the floor of any redaction that must read the text. `mutool clean
# -gg` is shown for information. Medians of ROUNDS interleaved rounds (3 by
# default), CPU seconds (user + system, children included) and wall seconds.
# Usage: bench/compare_pdf_peer.sh [BUILD_DIR]
set -euo pipefail
BUILD=${1:-build}
ROUNDS=${ROUNDS:-3}
HERE=$(cd "$(dirname "$0")" && pwd)
CLI="$BUILD/veilwright-cli"
command -v mutool >/dev/null 2>&1 || { echo "missing mutool (make deps installs mupdf-tools)" >&2; exit 2; }
cmake --build "$BUILD" -j2 --target veilwright_bench veilwright-cli >/dev/null

TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
PDF="$TMP/bench500.pdf"
VEILWRIGHT_PDF_COPY_BENCH_FILE="$PDF" "$BUILD/veilwright_bench" \
  --benchmark_filter='^BM_PdfCopy500Pages/' --benchmark_min_time=0.01 >/dev/null 2>&1
[ -s "$PDF" ] || { echo "the benchmark did not write its PDF" >&2; exit 1; }

# One timing: appends "name cpu_s wall_s" to the times file.
timed() {
  local name=$1; shift
  /usr/bin/time -f "$name %U %S %e" -a -o "$TMP/raw" "$@" >/dev/null 2>&1
}
for _ in $(seq "$ROUNDS"); do
  rm -rf "$TMP/out"; timed text "$CLI" -q -j 1 -o "$TMP/out" "$PDF"
  rm -rf "$TMP/out"; timed copy "$CLI" -q -j 1 --pdf-copy -o "$TMP/out" "$PDF"
  timed peer mutool run "$HERE/pdf_redact_peer.js" "$PDF" "$TMP/peer.pdf"
  timed stext mutool draw -F stext -o "$TMP/page.stext" "$PDF"
  timed clean mutool clean -gg "$PDF" "$TMP/clean.pdf"
done

python3 - "$TMP/raw" "$ROUNDS" <<'PY'
import statistics, sys
runs = {}
for line in open(sys.argv[1]):
    name, user, system, wall = line.split()
    runs.setdefault(name, []).append((float(user) + float(system), float(wall)))
med = {n: (statistics.median(r[0] for r in v), statistics.median(r[1] for r in v))
       for n, v in runs.items()}
labels = {"text": "veilwright run, text only", "copy": "veilwright run, --pdf-copy",
          "peer": "MuPDF script (mutool run)", "stext": "mutool draw -F stext",
          "clean": "mutool clean -gg (information)"}
print(f"500-page PDF, an e-mail address on every page; medians of {sys.argv[2]} rounds")
for n in ("text", "copy", "peer", "stext", "clean"):
    print(f"  {labels[n]:32s} {med[n][0]:7.3f} s CPU  {med[n][1]:7.3f} s wall")
copy_cost = med["copy"][0] - med["text"][0]
print(f"  cost of the copy (--pdf-copy minus text): {copy_cost:.3f} s CPU")
if copy_cost > 0:
    print(f"  ratio MuPDF script / copy cost: {med['peer'][0] / copy_cost:.1f}x CPU (target >= 3)")
print(f"  ratio MuPDF script / whole --pdf-copy run: {med['peer'][0] / med['copy'][0]:.1f}x CPU")
print(f"  ratio whole --pdf-copy run / mutool draw -F stext: "
      f"{med['copy'][0] / med['stext'][0]:.2f} CPU, {med['copy'][1] / med['stext'][1]:.2f} wall (target <= 1.2)")
PY
