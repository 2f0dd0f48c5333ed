#!/usr/bin/env bash
# Runs each libFuzzer target of a fuzz build for a fixed time from its corpus in the tree.
# Any crash, leak or sanitizer report fails the run.
set -euo pipefail
build=${1:?fuzz build folder}
seconds=${2:-20}
cd "$(dirname "$0")/.."
shopt -s nullglob
ran=0
for target in "$build"/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  corpus=tests/fuzz/corpus/${name#fuzz_}
  work=$(mktemp -d)
  [ -d "$corpus" ] && cp -r "$corpus"/. "$work"/
  echo "-- $name"
  "$target" -max_total_time="$seconds" -print_final_stats=1 "$work" 2>&1 | tail -n 12
  rm -rf "$work"
  ran=$((ran + 1))
done
echo "$ran fuzz targets ran"
