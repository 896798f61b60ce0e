#!/bin/sh
# make bench: the Google Benchmark suite, then each side-by-side comparison.
set -e
BUILD=${1:-build}
cd "$(dirname "$0")/.."
# The comparisons need a few tools that the build does not.
need=""
for t in bc python3; do command -v $t >/dev/null || need="$need $t"; done
if [ -n "$need" ]; then
  sudo_=""; [ "$(id -u)" -ne 0 ] && sudo_=sudo
  $sudo_ apt-get update -qq && $sudo_ apt-get install -y -qq $need
fi
"$BUILD/veilwright_bench" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
for s in bench/compare_*.sh; do
  echo "== $s"
  bash "$s" "$BUILD"
done
