#!/bin/sh
# The removal that ends with 3010, before and after the restart (wineboot -r), in a prefix of its
# own, since a restart ends every program of its prefix: once with the installed uninstaller held
# open, once with the temporary folder on another volume (a second Unix file system), where the
# running uninstaller cannot be moved aside; and with the installed program's image held open by
# a windowless program (and a component's file by another), over-installed and removed; the same
# over-installation by /passive and by the wizard, whose user leaves the program running; removed
# and repaired before the restart that such an installation asked for, beside another program's
# operations for the restart; and with the installed uninstaller of a first installation killed
# before its entry was written, which leaves itself for the restart.
set -u
: "${QUILLON_BUILD_DIR:?}" "${QUILLON_SOURCE_DIR:?}"
export WINEPREFIX="$QUILLON_BUILD_DIR/wine/restart" WINEARCH=win32 WINEDEBUG=-all
export WINEDLLOVERRIDES=winemenubuilder.exe=d
wine_dir="$QUILLON_SOURCE_DIR/tests/wine"
driver="$QUILLON_BUILD_DIR/tests/e2e/e2e_driver.exe"
other_volume=/dev/shm/quillon-restart-temp.$$
failed=0

sh "$wine_dir/make-prefix.sh" >/dev/null || exit 1
road() { sh "$wine_dir/wine-exec.sh" "$driver" --ui=en --road="$1" || failed=1; }
restart() { wineboot -r >/dev/null 2>&1 </dev/null; }
reg() { wine reg "$@" /f >/dev/null 2>&1 </dev/null; }

echo "== the installed uninstaller held open"
road removal-restart-held
restart
road removal-after-restart

echo "== windowless programs hold Lockmere.exe and Tallen\\Tallen.exe open: /quiet over them"
road running-restart-over
restart
road running-after-restart

echo "== a windowless program holds Lockmere.exe open: /passive over it"
road running-restart-passive
restart
road running-after-restart

echo "== the program runs with its window: the wizard's user chooses to finish at the restart"
road running-restart-wizard
restart
road running-after-restart

echo "== a windowless program holds Lockmere.exe open: the quiet removal"
road running-restart-removal
restart
road removal-after-restart

echo "== a removal before the restart that a quiet installation over a held file asked for"
road running-restart-pending-removal
restart
road pending-after-restart

echo "== a repair before the restart, the file still held"
road running-restart-repair
restart
road running-after-restart

echo "== operations of ours for the restart that later runs made moot"
road restart-moot

echo "== a first installation killed before its entry, then its installed uninstaller"
road own-image-restart
restart
road removal-after-restart

echo "== the temporary folder on another volume"
mkdir -p "$other_volume"
reg add 'HKCU\Environment' /v TEMP /d "Z:$(echo "$other_volume" | tr / '\\')"
reg add 'HKCU\Environment' /v TMP /d "Z:$(echo "$other_volume" | tr / '\\')"
# The environment is read when the server starts.
wineserver -k >/dev/null 2>&1; wineserver -w >/dev/null 2>&1
wineserver -p >/dev/null 2>&1 </dev/null
wine cmd /c exit >/dev/null 2>&1 </dev/null
road removal-restart-volume
restart
road removal-after-restart

wineserver -k >/dev/null 2>&1 || true
wineserver -w >/dev/null 2>&1 || true
rm -rf "$other_volume" "$WINEPREFIX"
exit $failed
