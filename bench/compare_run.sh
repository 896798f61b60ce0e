#!/usr/bin/env bash
# Whole runs of veilwright-cli next to the work that a run cannot beat:
# (a) 10,000 text files of 1-8 KB with one worker and with two (-j 1, -j 2),
#     next to `cp -r` + `sha256sum` of the same tree;
# (b) one 20 MB text file of report-like lines;
# (c) the 20 MB mixed corpus of the engine benchmark, next to ripgrep's PCRE2
#     mode finding the same items with the combined pattern (`rg -P -U`).
# Each figure is the median of ROUNDS runs (5 by default), the kinds taken in
# turn so that a change in the machine's load falls on all of them alike.
# CPU seconds (user + system, every thread and child) are the steadier figure
# on a shared machine; wall seconds are printed beside them, and the load
# average before and after.
set -euo pipefail
BUILD=${1:-build}
CLI="$BUILD/veilwright-cli"
WORK=${BENCH_WORK:-/tmp/veilwright-bench-run}
ROUNDS=${ROUNDS:-5}
command -v rg >/dev/null 2>&1 ||
  { echo "missing rg (scripts/deps.sh --bench installs ripgrep)" >&2; exit 2; }
cmake --build "$BUILD" -j2 --target veilwright_bench veilwright-cli >/dev/null
rm -rf "$WORK" && mkdir -p "$WORK"
python3 "$(dirname "$0")/make_tree.py" "$WORK/in" 10000 20
"$BUILD/veilwright_bench" --write-corpus=mixed "$WORK/in/mixed.txt"
sync

# The nine detectors' patterns as one alternation (ripgrep runs it once).
COMBINED='(?i:\b[A-Z0-9._%+-]+@[A-Z0-9.-]+\.[A-Z]{2,}\b)|(?<!\d)(?:\+\d{1,3}[\s-]?)?(?:\(?\d{2,4}\)?[\s.-]?)?\d{3,4}[\s.-]?\d{4}(?!\d)|\b(?:(?:25[0-5]|2[0-4]\d|1?\d?\d)\.){3}(?:25[0-5]|2[0-4]\d|1?\d?\d)\b|\b\d{6,8}[- ]?\d{4,6}\b|\bAKIA[0-9A-Z]{16}\b|\beyJ[A-Za-z0-9_-]{10,}\.[A-Za-z0-9_-]{10,}\.[A-Za-z0-9_-]{10,}\b|(?i:\b(?:sk|rk|pk|api)[-_][A-Za-z0-9]{20,}\b)|-----BEGIN (?:PRIVATE KEY|RSA PRIVATE KEY|EC PRIVATE KEY|OPENSSH PRIVATE KEY)-----[\s\S]+?-----END (?:PRIVATE KEY|RSA PRIVATE KEY|EC PRIVATE KEY|OPENSSH PRIVATE KEY)-----|(?im:\b(?:password|passwd|pwd|secret|api[_-]?key|token)\b\s*[:=]\s*(["'"'"']?)[^"'"'"'\n\r]{3,}\1)'

load() { cut -d' ' -f1-3 /proc/loadavg; }
# This machine's kernel pages out file data left untouched for a few seconds,
# so every timing starts by reading its inputs once: each run then reads from
# memory, as the first run of a tree just listed or copied would.
warm() { find "$1" -type f -exec cat {} + >/dev/null; }
# One timing: appends "name user system wall" to the raw file.
timed() {
  local name=$1; shift
  /usr/bin/time -f "$name %U %S %e" -a -o "$WORK/raw" "$@" >/dev/null 2>&1
}

echo "load average before: $(load)"
: >"$WORK/raw"
for _ in $(seq "$ROUNDS"); do
  for j in 1 2; do
    rm -rf "$WORK/out"; warm "$WORK/in/tree"
    timed "tree_j$j" "$CLI" -q -j "$j" -o "$WORK/out" "$WORK/in/tree"
  done
  rm -rf "$WORK/copy"; warm "$WORK/in/tree"
  timed copy sh -c 'cp -r "$1" "$2" && find "$2" -type f -exec sha256sum {} + >/dev/null' \
    sh "$WORK/in/tree" "$WORK/copy"
  rm -rf "$WORK/outbig"; warm "$WORK/in/big"
  timed big "$CLI" -q -o "$WORK/outbig" "$WORK/in/big/big.txt"
  rm -rf "$WORK/outmixed"; warm "$WORK/in/mixed.txt"
  timed mixed "$CLI" -q -o "$WORK/outmixed" "$WORK/in/mixed.txt"
  timed rg rg --no-config -P -U -c -j1 -e "$COMBINED" "$WORK/in/mixed.txt"
done
echo "load average after: $(load)"

python3 - "$WORK/raw" "$ROUNDS" "$(stat -c %s "$WORK/in/mixed.txt")" <<'PY'
import statistics, sys
runs = {}
for line in open(sys.argv[1]):
    name, user, system, wall = line.split()
    runs.setdefault(name, []).append((float(user) + float(system), float(wall)))
cpu = {n: statistics.median(r[0] for r in v) for n, v in runs.items()}
wall = {n: statistics.median(r[1] for r in v) for n, v in runs.items()}
mb = int(sys.argv[3]) / 1e6
print(f"medians of {sys.argv[2]} rounds, CPU = user + system seconds")
for n, label in (("tree_j1", "tree of 10000 files, -j 1"), ("tree_j2", "tree of 10000 files, -j 2"),
                 ("copy", "cp -r + sha256sum of the tree"), ("big", "one 20 MB text file"),
                 ("mixed", f"20 MB mixed corpus ({mb:.1f} MB)"), ("rg", "rg -P -U, combined pattern")):
    print(f"  {label:34s} {cpu[n]:7.3f} s CPU  {wall[n]:7.3f} s wall")
print(f"  -j 1 files/s: {10000 / wall['tree_j1']:.0f} wall; -j 2: {10000 / wall['tree_j2']:.0f} wall "
      f"({wall['tree_j1'] / wall['tree_j2']:.2f}x the files/s of -j 1)")
print(f"  CPU of -j 2 / CPU of -j 1: {cpu['tree_j2'] / cpu['tree_j1']:.2f} (target <= 1.1)")
print(f"  CPU of -j 1 / CPU of cp -r + sha256sum: {cpu['tree_j1'] / cpu['copy']:.2f} (target <= 1.1)")
print(f"  one 20 MB text file: {20 / wall['big']:.1f} MB/s wall, {20 / cpu['big']:.1f} MB/s CPU")
print(f"  mixed corpus, whole run: {mb / wall['mixed']:.1f} MB/s wall, {mb / cpu['mixed']:.1f} MB/s CPU "
      f"(target >= 100 MB/s)")
print(f"  ratio rg / whole run on the mixed corpus: {cpu['rg'] / cpu['mixed']:.1f}x CPU, "
      f"{wall['rg'] / wall['mixed']:.1f}x wall (target >= 8x)")
PY
