#!/usr/bin/env bash
# Builds Quillon_Setup.exe and runs it under Wine, in a prefix of its own under build/
# (never ~/.wine), on the current X display or, without one, on a virtual display, and says how
# the run ended.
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
# The run's log says how the program ended: its last line names the outcome and the exit code.
# The exit status alone cannot: a run ended from outside (wineserver -k, taskkill /f) reports 0
# too, and only the low byte of a Windows exit code reaches the shell.
log="$PWD/build/run-setup.log"
rm -f "$log"
winlog=$(winepath -w "$log" 2>/dev/null)
set +e
wine build/mingw/Quillon_Setup.exe /log "$winlog"
status=$?
outcome=$(grep -a 'outcome: ' "$log" 2>/dev/null | tail -n 1 | tr -d '\r' | sed 's/^.*outcome: //')
# Whether the uninstall entry is there, read by a fresh server: one ended from outside a moment
# ago may still be going, and a query sent to it fails as if the key were missing.
wineserver -k >/dev/null 2>&1
wineserver -w >/dev/null 2>&1
key='HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\VELTO_QuillonVer.5.1.0'
if wine reg query "$key" /v DisplayVersion >/dev/null 2>&1 </dev/null; then entry=1; else entry=0; fi
wineserver -k >/dev/null 2>&1

code=${outcome##*exit code }
if [ -n "$outcome" ] && [ $((code % 256)) -ne "$status" ]; then
  echo "Quillon_Setup.exe logged exit code $code but the shell saw status $status"
elif [ -z "$outcome" ] && [ "$status" = 86 ]; then
  echo "Quillon_Setup.exe exited with code 1622: the log file $log could not be created"
elif [ -z "$outcome" ]; then
  if [ "$status" -gt 128 ]; then
    echo "Quillon_Setup.exe did not finish: it was killed by signal $((status - 128)) before it wrote its outcome"
  else
    echo "Quillon_Setup.exe did not finish: it was ended from outside (wineserver -k, taskkill /f, ...) before it wrote its outcome; its exit status $status means nothing then"
  fi
  # Whether it had finished installing (the completion page was open) only its undo journal
  # knows: the next run of the setup program undoes an unfinished one before anything else.
  if [ "$entry" = 1 ]; then
    echo "the uninstall entry of Lockmere Ver.5.1.0 is there (from this run or an earlier one); if this run had not finished installing, the next run first puts back what it had changed"
  else
    echo "the uninstall entry is missing: Lockmere is not installed; if this run had begun installing, the next run first undoes that"
  fi
elif [ "$code" = 0 ] && [ "$entry" = 0 ]; then
  echo "Quillon_Setup.exe exited with code 0, but the uninstall entry is missing: nothing is installed"
else
  case $code in
    0) echo "Quillon_Setup.exe exited with code 0: installed (the uninstall entry is there)" ;;
    1602) echo "Quillon_Setup.exe exited with code 1602: cancelled" ;;
    1603) echo "Quillon_Setup.exe exited with code 1603: failed" ;;
    *) echo "Quillon_Setup.exe exited with code $code: $outcome" ;;
  esac
  if [ "$code" != 0 ] && [ "$entry" = 1 ]; then
    echo "(Lockmere Ver.5.1.0 from an earlier run is still installed)"
  fi
fi
echo "log: $log"
