#!/usr/bin/env bash
# Runs the start-up benchmark under Wine on a virtual display, in a prefix of its own inside the
# build folder (never ~/.wine):
#   bash bench/startup/run.sh build/mingw [rounds]
#   bash bench/startup/run.sh build/mingw [rounds] breakdown      each /log line's time from the start
#   bash bench/startup/run.sh build/mingw [rounds] breakdown-quiet [Quillon_Setup.exe]
#                                      the same for /quiet installations (of this build, or the one named)
#   bash bench/startup/run.sh build/mingw [rounds] quiet <other Quillon_Setup.exe>
#                                      /quiet installations of the other build and this one, alternately
#   bash bench/startup/run.sh build/mingw [rounds] versus <other Quillon_Setup.exe>
#                                      the other build and this one up to the visible wizard, alternately
set -euo pipefail
build=$(cd "${1:?cross build folder}" && pwd)
rounds=${2:-7}
mode=${3:-}
other=${4:-}
src=$(cd "$(dirname "$0")/../.." && pwd)
export WINEPREFIX="$build/bench-prefix" WINEARCH=win32 WINEDEBUG=${WINEDEBUG:--all} WINEDLLOVERRIDES=winemenubuilder.exe=d
export LANG=en_US.UTF-8 LC_ALL=en_US.UTF-8
windows() { local p; p=$(cd "$(dirname "$1")" && pwd)/$(basename "$1"); echo "Z:${p//\//\\}"; }
run() {
  WINEDEBUG=-all sh "$src/tests/wine/make-prefix.sh" >/dev/null
  out=$(mktemp)
  setup=$(windows "$build/Quillon_Setup.exe")
  case "$mode" in
    breakdown) args=(breakdown "$setup" 'C:\startup_bench.log' "$rounds") ;;
    breakdown-quiet) args=(breakdown-quiet "$(windows "${other:-$build/Quillon_Setup.exe}")" 'C:\startup_bench.log' "$rounds") ;;
    quiet|versus) args=("$mode" "$(windows "${other:?the other Quillon_Setup.exe}")" "$setup" "$rounds") ;;
    *) args=("$setup" "$(windows "$build/bench/startup/minimal_dialog.exe")" "$rounds") ;;
  esac
  wine "$build/bench/startup/startup_bench.exe" "${args[@]}" >"$out" 2>&1 </dev/null || true
  tr -d '\r' <"$out"
  rm -f "$out"
  wineserver -k || true
}
if [ "${BENCH_ON_DISPLAY:-}" = 1 ]; then
  run
else
  BENCH_ON_DISPLAY=1 xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" "$@"
fi
