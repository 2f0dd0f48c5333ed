#!/bin/sh
# Runs one Win32 program at a display resolution: sets LogPixels in the test prefix's user
# settings (Wine reads it when a process starts), runs the program through wine-exec.sh, and
# removes the setting again, whatever the program's result, so that the prefix is back at its
# default of 96 dots per inch.
#   at-dpi.sh <dpi> <program> [arguments...]
set -u
: "${WINEPREFIX:?WINEPREFIX must name the test run's own prefix}"
: "${QUILLON_WINE_EXEC:?}"
dpi=$1
shift
key='HKCU\Control Panel\Desktop'
restore() { wine reg delete "$key" /v LogPixels /f >/dev/null 2>&1 </dev/null; }
trap restore EXIT INT TERM
wine reg add "$key" /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1 </dev/null || exit 1
sh "$QUILLON_WINE_EXEC" "$@"
