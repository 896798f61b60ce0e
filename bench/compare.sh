#!/bin/sh
# make bench: the Google Benchmark suite, then each side-by-side comparison.
set -e
BUILD=${1:-build}
cd "$(dirname "$0")/.."
# The comparisons need a few tools that the build does not.
./scripts/deps.sh --bench
"$BUILD/veilwright_bench" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
for s in bench/compare_*.sh; do
  echo "== $s"
  bash "$s" "$BUILD"
done
