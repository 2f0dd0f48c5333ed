#!/usr/bin/env bash
# Runs the start-up benchmark under Wine on a virtual display, in a prefix of its own inside the
# build folder (never ~/.wine): bash bench/startup/run.sh build/mingw [rounds]
set -euo pipefail
build=$(cd "${1:?cross build folder}" && pwd)
rounds=${2:-7}
src=$(cd "$(dirname "$0")/../.." && pwd)
export WINEPREFIX="$build/bench-prefix" WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES=winemenubuilder.exe=d
export LANG=en_US.UTF-8 LC_ALL=en_US.UTF-8
run() {
  sh "$src/tests/wine/make-prefix.sh" >/dev/null
  out=$(mktemp)
  wine "$build/bench/startup/startup_bench.exe" "Z:${build//\//\\}\\Quillon_Setup.exe" \
       "Z:${build//\//\\}\\bench\\startup\\minimal_dialog.exe" "$rounds" >"$out" 2>&1 </dev/null || true
  tr -d '\r' <"$out"
  rm -f "$out"
  wineserver -k || true
}
if [ "${3:-}" = "--on-display" ]; then
  run
else
  xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" "$build" "$rounds" --on-display
fi
