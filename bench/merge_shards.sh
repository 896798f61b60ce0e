#!/bin/sh
# Time and peak memory of `veilwright-cli merge` over 4 shard outputs that
# hold COUNT records together (default 1,000,000), each a scanned file with
# one finding. The shards' shard.records are written directly in the tool's
# layout (writing and scanning a million files would take far longer than
# the merge) from the header of a real two-file shard run. Opt-in like the
# million-file run: `make bench` does not run it.
#   sh bench/merge_shards.sh [BUILD] [COUNT]
set -e
BUILD=${1:-build}
COUNT=${2:-1000000}
CLI="$(cd "$(dirname "$BUILD/veilwright-cli")" && pwd)/veilwright-cli"
WORK=${BENCH_WORK:-/tmp/veilwright-bench-merge}
rm -rf "$WORK" && mkdir -p "$WORK/in"
echo "mail u@example.com" > "$WORK/in/a.txt"
"$CLI" -q --shard 1/1 -o "$WORK/template" "$WORK/in" >/dev/null
python3 - "$WORK" "$COUNT" <<'PY'
import json, os, sys
work, count = sys.argv[1], int(sys.argv[2])
with open(os.path.join(work, "template", "shard.records"), encoding="utf-8") as f:
    header = json.loads(f.readline())
root = header["meta"]["input_root"]
shards = 4
def pieces(i):
    rel = "d%04d/f%07d.txt" % (i % 1000, i)
    entry = ('{\n      "path": %s,\n      "relpath": %s,\n      "file_hash": "%s",\n'
             '      "size_bytes": 21,\n      "status": "scanned",\n      "reason": null,\n'
             '      "redacted_relpath": null,\n      "findings_count": 1,\n      "findings": [\n'
             '        {\n          "rule_id": "EMAIL",\n          "type": "email",\n'
             '          "preview": "u***@example.com",\n          "confidence": 0.95,\n'
             '          "line": 1,\n          "col": 6,\n          "cell": null\n        }\n'
             '      ]\n    }') % (json.dumps(root + "/" + rel), json.dumps(rel), "%064x" % i)
    row = ('<tr><td><code>%s</code></td><td>已扫描</td><td style="text-align:right">1</td>'
           '<td></td><td></td></tr>') % rel
    return [entry.encode(), row.encode(), b""]
for k in range(1, shards + 1):
    mine = range(k - 1, count, shards)
    n = len(mine)
    h = dict(header)
    h["shard"] = "%d/%d" % (k, shards)
    h["files_total"] = count
    h["meta"] = dict(header["meta"], shard=h["shard"], files_discovered=n)
    h["audit"] = dict(header["audit"], shard=h["shard"], files_discovered=n, scanned=n,
                      total_findings=n)
    h["tally"] = {"files": n, "scanned": n, "skipped": 0, "errors": 0, "total_findings": n,
                  "files_with_residuals": 0, "parts_not_read": 0, "per_rule": {"EMAIL": n}}
    d = os.path.join(work, "s%d" % k)
    os.makedirs(d, exist_ok=True)
    # The merge checks that results.json comes from the run that wrote
    # shard.records: the template's, whose time stamp the header keeps.
    with open(os.path.join(work, "template", "results.json"), "rb") as src, \
         open(os.path.join(d, "results.json"), "wb") as dst:
        dst.write(src.read())
    with open(os.path.join(d, "shard.records"), "wb") as f:
        f.write(json.dumps(h, ensure_ascii=False, separators=(", ", ": ")).encode() + b"\n")
        for i in mine:
            p = pieces(i)
            f.write(b"%d\n" % i)
            f.write(b" ".join(b"%020d" % len(x) for x in p) + b"\n" + b"".join(p) + b"\n")
PY
/usr/bin/time -f "%e s wall, %U s user, %S s sys, peak RSS %M KB" -o "$WORK/time.txt" \
  "$CLI" merge -q -o "$WORK/out" "$WORK/s1" "$WORK/s2" "$WORK/s3" "$WORK/s4" >/dev/null
printf 'merge of 4 shards, %s records: %s; results.json %s bytes\n' "$COUNT" \
  "$(cat "$WORK/time.txt")" "$(stat -c %s "$WORK/out/results.json")"
[ -n "${KEEP:-}" ] || rm -rf "$WORK"
