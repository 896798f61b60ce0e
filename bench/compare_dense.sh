#!/usr/bin/env bash
# Texts dense with items and re-runs, whole runs of veilwright-cli:
# (a) 1 MB and 4 MB of "1.1." repeated (IPv4 findings) and 18 MB of lines
#     "uN@example.com", with and without --sarif: CPU per finding, peak
#     memory next to the size of results.json, and the growth from 1 to 4 MB;
# (b) a re-run into the output folder of a finished run, next to a first
#     run, on 10,000 small files and on the 18 MB e-mail log.
# Each figure is the median of ROUNDS runs (3 by default); CPU = user +
# system seconds, the steadier figure on a shared machine.
set -euo pipefail
BUILD=${1:-build}
CLI="$BUILD/veilwright-cli"
WORK=${BENCH_WORK:-/tmp/veilwright-bench-dense}
ROUNDS=${ROUNDS:-3}
cmake --build "$BUILD" -j2 --target veilwright-cli >/dev/null
rm -rf "$WORK" && mkdir -p "$WORK/in"
python3 - "$WORK/in" <<'PY'
import sys
d = sys.argv[1]
open(d + "/ips1.txt", "w").write("1.1." * (1 << 18))
open(d + "/ips4.txt", "w").write("1.1." * (1 << 20))
open(d + "/mail.txt", "w").write("".join("u%d@example.com\n" % i for i in range(900000)))
PY
python3 "$(dirname "$0")/make_tree.py" "$WORK/in" 10000

# One timing: appends "name user system wall peak_kb results_bytes".
timed() {
  local name=$1 out=$2; shift 2
  /usr/bin/time -f "$name %U %S %e %M" -a -o "$WORK/time" "$@" >/dev/null 2>&1
  printf '%s\n' "$(tail -n 1 "$WORK/time") $(stat -c %s "$out/results.json")" >>"$WORK/raw"
}

: >"$WORK/raw"
for _ in $(seq "$ROUNDS"); do
  for f in ips1 ips4 mail; do
    rm -rf "$WORK/out"
    timed "$f" "$WORK/out" "$CLI" -q -j 1 -o "$WORK/out" "$WORK/in/$f.txt"
    rm -rf "$WORK/out"
    timed "${f}_sarif" "$WORK/out" "$CLI" -q -j 1 --sarif "$WORK/s.sarif" -o "$WORK/out" \
      "$WORK/in/$f.txt"
    [ "$f" = mail ] && timed mail_rerun "$WORK/out" "$CLI" -q -j 1 -o "$WORK/out" "$WORK/in/$f.txt"
  done
  rm -rf "$WORK/out"
  timed tree "$WORK/out" "$CLI" -q -j 1 -o "$WORK/out" "$WORK/in/tree"
  timed tree_rerun "$WORK/out" "$CLI" -q -j 1 -o "$WORK/out" "$WORK/in/tree"
done

python3 - "$WORK/raw" "$ROUNDS" <<'PY'
import statistics, sys
runs = {}
for line in open(sys.argv[1]):
    name, user, system, wall, peak, results = line.split()
    runs.setdefault(name, []).append((float(user) + float(system), int(peak) * 1024, int(results)))
cpu = {n: statistics.median(r[0] for r in v) for n, v in runs.items()}
peak = {n: statistics.median(r[1] for r in v) for n, v in runs.items()}
size = {n: v[0][2] for n, v in runs.items()}
found = {"ips1": 131072, "ips4": 524288, "mail": 900000}
print(f"medians of {sys.argv[2]} rounds, CPU = user + system seconds, -j 1")
for n in ("ips1", "ips4", "mail"):
    for s in ("", "_sarif"):
        k = n + s
        print(f"  {k:11s} {cpu[k]:6.2f} s CPU  {cpu[k] / found[n] * 1e6:5.2f} us per finding "
              f"(target <= 2)  peak {peak[k] / 1e6:6.1f} MB  results.json {size[k] / 1e6:6.1f} MB  "
              f"peak - results.json {(peak[k] - size[k]) / 1e6:6.1f} MB (target <= 64)")
print(f"  CPU of 4 MB / CPU of 1 MB: {cpu['ips4'] / cpu['ips1']:.2f} (target <= 4.5)")
print(f"  re-run / first run, 10000 files: {cpu['tree_rerun'] / cpu['tree']:.2f} CPU, "
      f"{peak['tree_rerun'] / peak['tree']:.2f} peak (target <= 1.1)")
print(f"  re-run / first run, 18 MB e-mail log: {cpu['mail_rerun'] / cpu['mail']:.2f} CPU, "
      f"{peak['mail_rerun'] / peak['mail']:.2f} peak (target <= 1.1)")
PY
