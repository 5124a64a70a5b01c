#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build (BUILD_DIR/tests/fuzz/fuzz_*) on its seed
# corpus in tests/fuzz/corpus/<target>.
#   run-fuzzers.sh BUILD_DIR 0        each target runs every corpus input once
#   run-fuzzers.sh BUILD_DIR SECONDS  each target fuzzes for SECONDS (new inputs stay in
#                                     BUILD_DIR/fuzz-corpus, the seed corpus is not touched)
# Fails on the first finding; the crashing input is kept in BUILD_DIR/fuzz-findings.
set -euo pipefail
build=$1
seconds=$2
here=$(cd "$(dirname "$0")/.." && pwd)
findings="$build/fuzz-findings"
mkdir -p "$findings"
status=0
for target in "$build"/tests/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  seeds="$here/tests/fuzz/corpus/${name#fuzz_}"
  if [ "$seconds" = 0 ]; then
    if ! "$target" -runs=0 "$seeds" >"$findings/$name.log" 2>&1; then
      echo "$name: FAILED on its corpus (see $findings/$name.log)"; status=1; continue
    fi
    echo "$name: corpus passes ($(ls "$seeds" | wc -l) inputs)"
  else
    work="$build/fuzz-corpus/${name#fuzz_}"
    mkdir -p "$work"
    if ! "$target" -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$findings/$name-" "$work" "$seeds" >"$findings/$name.log" 2>&1; then
      echo "$name: FINDING (see $findings/$name.log)"; status=1; continue
    fi
    echo "$name: $(grep -o 'stat::number_of_executed_units: *[0-9]*' "$findings/$name.log" | grep -o '[0-9]*$') runs, no finding"
  fi
done
exit $status
