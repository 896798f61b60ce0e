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
# Debian's interpreter: the package installs for it, not for another python3
# that may come first on PATH.
PY=/usr/bin/python3

if ! "$PY" -c 'import docx' 2>/dev/null; then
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

"$PY" - "$WORK" <<'PY'
import json, sys, time, docx

work = sys.argv[1]
src = f"{work}/docx_bench.docx"
with open(f"{work}/bench.json") as f:
    runs = {b["name"]: b for b in json.load(f)["benchmarks"]}
ours = runs["BM_DocxRedactAndSave"]
ours_wall = ours["real_time"] / 1000.0  # both reported in milliseconds
ours_cpu = ours["cpu_time"] / 1000.0

# Best of three, in wall-clock and in CPU time of this process: on a shared
# machine the CPU times are the steadier comparison.
wall = cpu = None
for _ in range(3):
    w0, c0 = time.perf_counter(), time.process_time()
    docx.Document(src).save(f"{work}/python_docx_copy.docx")
    w, c = time.perf_counter() - w0, time.process_time() - c0
    wall = w if wall is None else min(wall, w)
    cpu = c if cpu is None else min(cpu, c)

print(f"document: 20000 formatted paragraphs and a 2000-row table, {ours['findings']:.0f} findings")
print(f"veilwright full redaction + save: {ours_wall * 1000:.0f} ms wall, {ours_cpu * 1000:.0f} ms CPU "
      f"({ours['paragraphs_per_s']:.0f} paragraphs/s per CPU second, peak {ours['peak_rss_mib']:.0f} MiB)")
print(f"python-docx load + save (best of 3): {wall * 1000:.0f} ms wall, {cpu * 1000:.0f} ms CPU")
print(f"ratio python-docx / veilwright: {wall / ours_wall:.1f}x wall, {cpu / ours_cpu:.1f}x CPU")
PY
