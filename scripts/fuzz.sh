#!/usr/bin/env bash
# Runs each libFuzzer target of a fuzz build for a fixed time from its corpus in the tree.
# Any crash, leak or sanitizer report fails the run, and so does a target that is missing or
# that did not run for the whole time (libFuzzer's last line, "Done N runs in S second(s)",
# tells how long it ran).
set -euo pipefail
build=${1:?fuzz build folder}
seconds=${2:-20}
cd "$(dirname "$0")/.."
targets=(fuzz_decode fuzz_template)
status=0
for name in "${targets[@]}"; do
  target=$build/fuzz/$name
  echo "-- $name"
  if [ ! -x "$target" ]; then
    echo "FAILED: $target is missing"
    status=1
    continue
  fi
  corpus=tests/fuzz/corpus/${name#fuzz_}
  work=$(mktemp -d)
  output=$(mktemp)
  [ -d "$corpus" ] && cp -r "$corpus"/. "$work"/
  rc=0
  "$target" -max_total_time="$seconds" -print_final_stats=1 "$work" >"$output" 2>&1 || rc=$?
  tail -n 12 "$output"
  done_line=$(grep -E '^Done [0-9]+ runs in [0-9]+ second' "$output" | tail -n 1 || true)
  rm -rf "$work" "$output"
  if [ "$rc" -ne 0 ]; then
    echo "FAILED: $name exited with $rc"
    status=1
  elif [ -z "$done_line" ]; then
    echo "FAILED: $name did not report the end of its run"
    status=1
  else
    ran=$(echo "$done_line" | sed -E 's/^Done [0-9]+ runs in ([0-9]+) second.*/\1/')
    if [ "$ran" -lt "$seconds" ]; then
      echo "FAILED: $name ran for ${ran}s of ${seconds}s"
      status=1
    fi
  fi
done
[ "$status" -eq 0 ] && echo "${#targets[@]} fuzz targets ran for ${seconds}s each"
exit "$status"
