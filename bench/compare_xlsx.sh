#!/usr/bin/env bash
# Our full redaction of the 200,000-cell benchmark workbook (read, column
# rules, the engine on every cell, save) against the job a user would script
# with openpyxl (Debian's python3-openpyxl, from scripts/deps.sh --bench):
# load, the product's e-mail and phone expressions on every string cell,
# save; a bare openpyxl load-and-save is shown for information. Both in CPU seconds of one thread, best of the runs;
# wall-clock times are shown beside them.
# Usage: bench/compare_xlsx.sh [build-dir]
set -euo pipefail

BUILD=${1:-build}
cmake --build "$BUILD" -j2 --target veilwright_bench >/dev/null

# Debian's interpreter, which python3-openpyxl serves (another python3 may
# come first on PATH).
PY=/usr/bin/python3
[ -x "$PY" ] || PY=python3
"$PY" -c 'import openpyxl' 2>/dev/null ||
  { echo "missing python3-openpyxl (scripts/deps.sh --bench installs it)" >&2; exit 2; }

TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
VEILWRIGHT_XLSX_BENCH_KEEP="$TMP/bench.xlsx" "$BUILD/veilwright_bench" \
  --benchmark_filter='BM_XlsxRedactAndSave' --benchmark_repetitions=3 \
  --benchmark_format=json 2>/dev/null >"$TMP/ours.json"

"$PY" - "$TMP" <<'PY'
import json, os, re, sys, time
import openpyxl

EMAIL = re.compile(r"(?i)\b[A-Z0-9._%+-]+@[A-Z0-9.-]+\.[A-Z]{2,}\b")
PHONE = re.compile(r"(?<!\d)(?:\+\d{1,3}[\s-]?)?(?:\(?\d{2,4}\)?[\s.-]?)?\d{3,4}[\s.-]?\d{4}(?!\d)")

tmp = sys.argv[1]
runs = [b for b in json.load(open(os.path.join(tmp, "ours.json")))["benchmarks"]
        if b["name"].startswith("BM_XlsxRedactAndSave") and b.get("run_type") == "iteration"]
scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[runs[0]["time_unit"]]
ours_cpu = min(b["cpu_time"] for b in runs) * scale
ours_wall = min(b["real_time"] for b in runs) * scale
cells = 200000

best_cpu = best_wall = float("inf")
for _ in range(3):
    c0, w0 = time.process_time(), time.perf_counter()
    wb = openpyxl.load_workbook(os.path.join(tmp, "bench.xlsx"))
    wb.save(os.path.join(tmp, "openpyxl.xlsx"))
    best_cpu = min(best_cpu, time.process_time() - c0)
    best_wall = min(best_wall, time.perf_counter() - w0)

script_cpu = script_wall = float("inf")
for _ in range(3):
    c0, w0 = time.process_time(), time.perf_counter()
    wb = openpyxl.load_workbook(os.path.join(tmp, "bench.xlsx"))
    for ws in wb.worksheets:
        for row in ws.iter_rows():
            for cell in row:
                if isinstance(cell.value, str):
                    text, n1 = EMAIL.subn("[EMAIL]", cell.value)
                    text, n2 = PHONE.subn("[PHONE]", text)
                    if n1 or n2:
                        cell.value = text
    wb.save(os.path.join(tmp, "openpyxl_redacted.xlsx"))
    script_cpu = min(script_cpu, time.process_time() - c0)
    script_wall = min(script_wall, time.perf_counter() - w0)

print(f"workbook                    {cells} cells, {os.path.getsize(os.path.join(tmp, 'bench.xlsx'))} bytes")
print(f"veilwright redact+save      {ours_cpu:.3f} s CPU ({cells / ours_cpu:,.0f} cells/s), {ours_wall:.3f} s wall")
print(f"openpyxl script, redacted   {script_cpu:.3f} s CPU ({cells / script_cpu:,.0f} cells/s), {script_wall:.3f} s wall")
print(f"openpyxl load+save          {best_cpu:.3f} s CPU ({cells / best_cpu:,.0f} cells/s), {best_wall:.3f} s wall (information)")
print(f"ratio script / ours (CPU)   {script_cpu / ours_cpu:.1f}x (target >= 10x)")
print(f"ratio script / ours (wall)  {script_wall / ours_wall:.1f}x")
print(f"ratio load+save / ours (CPU) {best_cpu / ours_cpu:.1f}x (information)")
PY
