#!/bin/sh
# Runs every fuzz target of BUILD for SECONDS seconds, starting from its seed
# corpus under tests/fuzz/corpus. Crash inputs land in BUILD/artifacts; keep
# each one under tests/fuzz/regressions/<target>/ once it is fixed.
set -e
BUILD=${1:-build-fuzz}
SECONDS_EACH=${2:-60}
cd "$(dirname "$0")/.."
mkdir -p "$BUILD/artifacts"
failed=""
for target in engine decode config json_roundtrip xlsx docx pdf dropped_paths zip_package \
    result_wire run_records; do
  work="$BUILD/corpus/$target"
  mkdir -p "$work"
  echo "== fuzz_$target for ${SECONDS_EACH}s"
  if ! "$BUILD/fuzz_$target" -max_total_time="$SECONDS_EACH" -timeout=30 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$BUILD/artifacts/$target-" \
      "$work" "tests/fuzz/corpus/$target" 2>"$BUILD/fuzz_$target.log"; then
    failed="$failed $target"
    tail -40 "$BUILD/fuzz_$target.log"
  fi
  grep -E '^stat::number_of_executed_units|^stat::peak_rss_mb' "$BUILD/fuzz_$target.log" || true
done
if [ -n "$failed" ]; then
  echo "fuzzing found problems in:$failed (inputs in $BUILD/artifacts)"
  exit 1
fi
echo "fuzzing found nothing"
