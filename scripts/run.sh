#!/usr/bin/env bash
# Builds Quillon_Setup.exe and runs it under Wine, in a prefix of its own under build/
# (never ~/.wine), on the current X display or, without one, on a virtual display.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${1:-}" != "--on-display" ]; then
  bash scripts/install-deps.sh
  cmake --preset mingw >/dev/null
  cmake --build --preset mingw --target Quillon_Setup -j "$(nproc)"
  if [ -z "${DISPLAY:-}" ]; then
    echo "no X display: running on a virtual one (nothing will be seen)"
    exec xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" --on-display
  fi
fi

export WINEPREFIX="$PWD/build/run-prefix" WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES=winemenubuilder.exe=d
[ -d "$WINEPREFIX/drive_c" ] || sh tests/wine/make-prefix.sh
# A prefix made before make-prefix.sh added these fonts still lacks them.
sh tests/wine/add-fonts.sh
set +e
wine build/mingw/Quillon_Setup.exe
code=$?
wineserver -k >/dev/null 2>&1
# Unix keeps only the low byte of the Windows exit code.
case $code in
  0) echo "Quillon_Setup.exe exited with code 0: installed" ;;
  66) echo "Quillon_Setup.exe exited with code 1602: cancelled" ;;
  67) echo "Quillon_Setup.exe exited with code 1603: failed" ;;
  *) echo "Quillon_Setup.exe ended with status $code" ;;
esac
