#!/bin/sh
# Times the Word handler's full redaction with save of the benchmark document
# next to a python-docx load-and-save of the same document, and prints the
# ratio. The handler gets the threads a run with one worker gives a file:
# every hardware thread (CPU times count all the process's threads).
# python3-docx is only needed for this comparison (scripts/deps.sh --bench).
#
# Everything is run in turns, five rounds, and medians are compared: on a
# shared machine neighbours come and go, and turns spread them evenly. Given
# a second bench binary (built from an earlier commit), it takes its turn in
# every round too, for a before/after comparison on the same document.
# Usage: bench/compare_docx.sh [BUILD_DIR] [BASELINE_BENCH]
set -eu
BUILD=${1:-build}
BASELINE=${2:-}
ROUNDS=5
ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ROOT"
# Debian's interpreter: the package installs for it, not for another python3
# that may come first on PATH.
PY=/usr/bin/python3

"$PY" -c 'import docx' 2>/dev/null ||
  { echo "missing python3-docx (scripts/deps.sh --bench installs it)" >&2; exit 2; }

cmake --build "$BUILD" -j2 --target veilwright_bench >/dev/null
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
export VEILWRIGHT_BENCH_DIR="$WORK"

# One timing of a bench binary: "name wall_ms cpu_ms findings threads"
# (binaries from before handlers had threads name the case without the
# "/process_time" suffix and use one thread).
bench_once() {
  "$2" --benchmark_filter='BM_DocxRedactAndSave(/process_time)?$' --benchmark_min_time=2 \
    --benchmark_format=json 2>/dev/null |
    "$PY" -c 'import json, sys
b = json.load(sys.stdin)["benchmarks"][0]
print(sys.argv[1], b["real_time"], b["cpu_time"], b["findings"],
      b.get("handler_threads", 1))' "$1" >>"$WORK/times"
}

: >"$WORK/times"
round=1
while [ "$round" -le "$ROUNDS" ]; do
  bench_once veilwright "$BUILD/veilwright_bench"
  [ -n "$BASELINE" ] && bench_once baseline "$BASELINE"
  "$PY" - "$WORK" >>"$WORK/times" <<'PY'
import sys, time, docx
work = sys.argv[1]
w0, c0 = time.perf_counter(), time.process_time()
docx.Document(f"{work}/docx_bench.docx").save(f"{work}/python_docx_copy.docx")
print("python-docx", (time.perf_counter() - w0) * 1000, (time.process_time() - c0) * 1000, 0, 1)
PY
  round=$((round + 1))
done

"$PY" - "$WORK/times" <<'PY'
import statistics, sys
runs = {}
for line in open(sys.argv[1]):
    name, wall, cpu, findings, threads = line.split()
    runs.setdefault(name, []).append((float(wall), float(cpu), float(findings), float(threads)))
med = {name: (statistics.median(r[0] for r in rows), statistics.median(r[1] for r in rows))
       for name, rows in runs.items()}
findings = runs["veilwright"][0][2]
print(f"document: 20000 formatted paragraphs and a 2000-row table, {findings:.0f} findings; "
      f"medians of {len(runs['veilwright'])} turns")
for name in ("veilwright", "baseline", "python-docx"):
    if name in med:
        what = "load + save" if name == "python-docx" else "full redaction + save"
        threads = runs[name][0][3]
        print(f"{name} {what}, {threads:.0f} thread(s): "
              f"{med[name][0]:.0f} ms wall, {med[name][1]:.0f} ms CPU")
py = med["python-docx"]
for name in ("veilwright", "baseline"):
    if name in med:
        print(f"ratio python-docx / {name}: {py[0] / med[name][0]:.1f}x wall, "
              f"{py[1] / med[name][1]:.1f}x CPU")
if "baseline" in med:
    b, v = med["baseline"], med["veilwright"]
    print(f"baseline / veilwright: {b[0] / v[0]:.2f}x wall, {b[1] / v[1]:.2f}x CPU")
PY
