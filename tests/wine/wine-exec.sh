#!/bin/sh
# Runs one Win32 program under Wine in the test run's own prefix (WINEPREFIX, set by CTest).
# Wine's background processes inherit the output handles of whatever starts them; a test's
# output therefore goes to a file, never straight into CTest's pipe, which would otherwise stay
# open as long as the wineserver lives.
set -u
: "${WINEPREFIX:?WINEPREFIX must name the test run's own prefix}"
case "$WINEPREFIX" in "$HOME/.wine"|"$HOME/.wine/") echo "refusing to run in ~/.wine" >&2; exit 2;; esac
export WINEARCH="${WINEARCH:-win32}" WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-winemenubuilder.exe=d}"
out=$(mktemp)
wine "$@" >"$out" 2>&1 </dev/null
rc=$?
tr -d '\r' <"$out"
rm -f "$out"
exit $rc
