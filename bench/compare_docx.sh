#!/bin/sh
# Times the Word handler's full redaction with save of the benchmark document
# (default and deep mode) next to the job a user would script with python-docx
# (load; every run of every body paragraph and table cell gets the e-mail and
# phone expressions and its text replaced; save), and, for information, a bare
# python-docx load-and-save of the same document; prints the ratios. The handler gets the threads a run with one worker gives a file:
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
ROUNDS=${ROUNDS:-5}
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
  "$2" --benchmark_filter="${3:-BM_DocxRedactAndSave}(/process_time)?\$" --benchmark_min_time=2 \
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
  bench_once deep "$BUILD/veilwright_bench" BM_DocxDeepRedactAndSave
  [ -n "$BASELINE" ] && bench_once baseline "$BASELINE"
  "$PY" - "$WORK" >>"$WORK/times" <<'PY'
import re, sys, time, docx
from docx.table import _Cell
work = sys.argv[1]
w0, c0 = time.perf_counter(), time.process_time()
docx.Document(f"{work}/docx_bench.docx").save(f"{work}/python_docx_copy.docx")
print("python-docx", (time.perf_counter() - w0) * 1000, (time.process_time() - c0) * 1000, 0, 1)

# The script a user would write: the product's e-mail and phone expressions
# on the text of every run, body paragraphs and table cells.
EMAIL = re.compile(r"(?i)\b[A-Z0-9._%+-]+@[A-Z0-9.-]+\.[A-Z]{2,}\b")
PHONE = re.compile(r"(?<!\d)(?:\+\d{1,3}[\s-]?)?(?:\(?\d{2,4}\)?[\s.-]?)?\d{3,4}[\s.-]?\d{4}(?!\d)")
w0, c0 = time.perf_counter(), time.process_time()
document = docx.Document(f"{work}/docx_bench.docx")
found = 0
def redact(paragraphs):
    global found
    for paragraph in paragraphs:
        for run in paragraph.runs:
            text, n1 = EMAIL.subn("[EMAIL]", run.text)
            text, n2 = PHONE.subn("[PHONE]", text)
            if n1 or n2:
                found += n1 + n2
                run.text = text
redact(document.paragraphs)
# python-docx's row.cells builds the whole table's grid on every call (2,000
# rows take minutes); the cells are taken from each row's own elements, the
# usual way round that.
for table in document.tables:
    for row in table.rows:
        for tc in row._tr.tc_lst:
            redact(_Cell(tc, table).paragraphs)
document.save(f"{work}/python_docx_redacted.docx")
print("python-docx-redact", (time.perf_counter() - w0) * 1000, (time.process_time() - c0) * 1000, found, 1)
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
what = {"veilwright": "default mode, full redaction + save", "deep": "deep mode, full redaction + save",
        "baseline": "baseline, full redaction + save", "python-docx": "python-docx load + save (information)",
        "python-docx-redact": "python-docx script, runs redacted + save"}
for name in ("veilwright", "deep", "baseline", "python-docx-redact", "python-docx"):
    if name in med:
        threads = runs[name][0][3]
        print(f"{what[name]}, {threads:.0f} thread(s), {runs[name][0][2]:.0f} findings: "
              f"{med[name][0]:.0f} ms wall, {med[name][1]:.0f} ms CPU")
py = med["python-docx-redact"]
for name, target in (("veilwright", 20), ("deep", 10), ("baseline", 20)):
    if name in med:
        print(f"ratio python-docx script / {name}: {py[0] / med[name][0]:.1f}x wall, "
              f"{py[1] / med[name][1]:.1f}x CPU (target >= {target}x CPU)")
bare = med["python-docx"]
print(f"ratio python-docx load + save / veilwright: {bare[1] / med['veilwright'][1]:.1f}x CPU (information)")
if "baseline" in med:
    b, v = med["baseline"], med["veilwright"]
    print(f"baseline / veilwright: {b[0] / v[0]:.2f}x wall, {b[1] / v[1]:.2f}x CPU")
PY
