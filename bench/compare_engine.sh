#!/usr/bin/env bash
# Throughput of the engine against ripgrep's PCRE2 mode running the nine
# detector patterns as written, on the same 20 MB mixed corpus, both on one
# core. Usage: bench/compare_engine.sh [build-dir]
set -euo pipefail

BUILD=${1:-build}
cmake --build "$BUILD" -j2 --target veilwright_bench >/dev/null

command -v rg >/dev/null 2>&1 ||
  { echo "missing rg (scripts/deps.sh --bench installs ripgrep)" >&2; exit 2; }

TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
CORPUS="$TMP/mixed.txt"
"$BUILD/veilwright_bench" --write-corpus=mixed "$CORPUS"
BYTES=$(stat -c %s "$CORPUS")

# Our figures: CPU time of one thread, as Google Benchmark reports them.
"$BUILD/veilwright_bench" --benchmark_filter='BM_Detect(Redact)?_Mixed' \
  --benchmark_format=csv 2>/dev/null >"$TMP/ours.csv"
ours() {  # bytes_per_second of the benchmark named exactly, in MB/s
  awk -F, -v name="$1" '{ n = $1; gsub(/"/, "", n); sub(/\/.*/, "", n) }
    n == name { print $6 / 1e6 }' "$TMP/ours.csv"
}
DETECT=$(ours BM_Detect_Mixed)
REDACT=$(ours BM_DetectRedact_Mixed)

PATTERNS=(
  '(?i)\b[A-Z0-9._%+-]+@[A-Z0-9.-]+\.[A-Z]{2,}\b'
  '(?<!\d)(?:\+\d{1,3}[\s-]?)?(?:\(?\d{2,4}\)?[\s.-]?)?\d{3,4}[\s.-]?\d{4}(?!\d)'
  '\b(?:(?:25[0-5]|2[0-4]\d|1?\d?\d)\.){3}(?:25[0-5]|2[0-4]\d|1?\d?\d)\b'
  '\b\d{6,8}[- ]?\d{4,6}\b'
  '\bAKIA[0-9A-Z]{16}\b'
  '\beyJ[A-Za-z0-9_-]{10,}\.[A-Za-z0-9_-]{10,}\.[A-Za-z0-9_-]{10,}\b'
  '(?i)\b(?:sk|rk|pk|api)[-_][A-Za-z0-9]{20,}\b'
  '-----BEGIN (?:PRIVATE KEY|RSA PRIVATE KEY|EC PRIVATE KEY|OPENSSH PRIVATE KEY)-----[\s\S]+?-----END (?:PRIVATE KEY|RSA PRIVATE KEY|EC PRIVATE KEY|OPENSSH PRIVATE KEY)-----'
  '(?im)\b(password|passwd|pwd|secret|api[_-]?key|token)\b\s*[:=]\s*(["'"'"']?)([^"'"'"'\n\r]{3,})(\2)'
)
ARGS=()
for p in "${PATTERNS[@]}"; do ARGS+=(-e "$p"); done

# ripgrep: best of three runs, user + system CPU seconds.
BEST=""
TIMEFORMAT='%3U %3S'
for _ in 1 2 3; do
  T=$( { time rg --no-config -P -U -c -j1 "${ARGS[@]}" "$CORPUS" >/dev/null; } 2>&1 | awk '{ print $1 + $2 }')
  if [ -z "$BEST" ] || awk -v a="$T" -v b="$BEST" 'BEGIN { exit !(a < b) }'; then BEST=$T; fi
done
RG=$(awk -v b="$BYTES" -v t="$BEST" 'BEGIN { printf "%.1f", b / t / 1e6 }')

printf 'corpus                 %d bytes (mixed)\n' "$BYTES"
printf 'engine detect          %.1f MB/s\n' "$DETECT"
printf 'engine detect+redact   %.1f MB/s\n' "$REDACT"
printf 'rg -P -U (9 patterns)  %s MB/s\n' "$RG"
awk -v a="$REDACT" -v b="$RG" 'BEGIN { printf "ratio detect+redact / rg  %.1fx\n", a / b }'
