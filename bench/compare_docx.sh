#!/bin/sh
# Times the Word handler's full redaction with save of the benchmark document
# next to a python-docx load-and-save of the same document, and prints the
# ratio. python3-docx is installed here when missing (it is only needed for
# this comparison, so the project's dependency script does not carry it).
# Usage: bench/compare_docx.sh [BUILD_DIR]
set -eu
BUILD=${1:-build}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ROOT"

if ! python3 -c 'import docx' 2>/dev/null; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends python3-docx
fi

cmake --build "$BUILD" -j2 --target veilwright_bench >/dev/null
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

VEILWRIGHT_BENCH_DIR="$WORK" "$BUILD/veilwright_bench" \
  --benchmark_filter='BM_Docx' --benchmark_min_time=2 \
  --benchmark_out="$WORK/bench.json" --benchmark_out_format=json

python3 - "$WORK" <<'PY'
import json, sys, time, docx

work = sys.argv[1]
src = f"{work}/docx_bench.docx"
with open(f"{work}/bench.json") as f:
    runs = {b["name"]: b for b in json.load(f)["benchmarks"]}
ours = runs["BM_DocxRedactAndSave/real_time"]
ours_s = ours["real_time"] / 1000.0  # reported in milliseconds

best = None
for _ in range(3):
    t0 = time.perf_counter()
    docx.Document(src).save(f"{work}/python_docx_copy.docx")
    dt = time.perf_counter() - t0
    best = dt if best is None else min(best, dt)

print(f"document: {src}")
print(f"veilwright full redaction + save: {ours_s * 1000:.1f} ms "
      f"({ours['paragraphs_per_s']:.0f} paragraphs/s, peak {ours['peak_rss_mib']:.0f} MiB)")
print(f"python-docx load + save (best of 3): {best * 1000:.1f} ms")
print(f"ratio python-docx / veilwright: {best / ours_s:.1f}x")
PY
