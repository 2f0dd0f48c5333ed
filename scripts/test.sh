#!/usr/bin/env bash
# Runs every test: the native core under AddressSanitizer/UBSan, a short fuzzing run, and the
# Win32 tests and end-to-end roads under Wine on a virtual X display.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

jobs=$(nproc)
fuzz_seconds=${QUILLON_FUZZ_SECONDS:-20}

echo "== native core (ASan/UBSan)"
cmake --preset host >/dev/null
cmake --build --preset host -j "$jobs"
ctest --preset host -j "$jobs"

echo "== fuzzing, ${fuzz_seconds}s per target"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs"
bash scripts/fuzz.sh build/fuzz "$fuzz_seconds"

echo "== Win32 under Wine"
cmake --preset mingw >/dev/null
cmake --build --preset mingw -j "$jobs"
xvfb-run -a -s "-screen 0 1024x768x24" ctest --preset mingw -j "$jobs"
