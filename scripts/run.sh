#!/usr/bin/env bash
# Builds Quillon_Setup.exe and runs it under Wine, in a prefix of its own under build/
# (never ~/.wine), on the current X display or, without one, on a virtual display.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset mingw >/dev/null
cmake --build --preset mingw --target Quillon_Setup -j "$(nproc)"

export WINEPREFIX="$PWD/build/run-prefix" WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES=winemenubuilder.exe=d
run() {
  [ -d "$WINEPREFIX/drive_c" ] || sh tests/wine/make-prefix.sh
  set +e
  wine build/mingw/Quillon_Setup.exe
  echo "Quillon_Setup.exe exited with code $?"
}
if [ -n "${DISPLAY:-}" ]; then
  run
else
  export -f run
  xvfb-run -a -s "-screen 0 1024x768x24" bash -c run
fi
