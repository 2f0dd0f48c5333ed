#!/bin/sh
# The killed runs with a power cut after each kill, in a prefix of its own whose Program Files and
# temporary folder (so the staging folder, its journal and its kept copies) lie on a disk that
# loses every byte not flushed: power_cut_disk, a FUSE file system of the tests, as drive P:.
# Mounting it needs root and /dev/fuse, and the disk's program needs libfuse3 at build time:
# without any of them the road is skipped (exit 77), never passed.
#   power-cut-road.sh <power_cut_disk program>
set -u
: "${QUILLON_BUILD_DIR:?}" "${QUILLON_SOURCE_DIR:?}"
disk_program=${1:-}
skip() { echo "SKIPPED: $*"; exit 77; }
[ -x "$disk_program" ] || skip "no power_cut_disk program was built (libfuse3-dev and pkg-config are needed)"
[ "$(id -u)" = 0 ] || skip "mounting the power-cut disk needs root"
[ -c /dev/fuse ] || skip "there is no /dev/fuse"
command -v fusermount3 >/dev/null || skip "there is no fusermount3 (package fuse3)"

export WINEPREFIX="$QUILLON_BUILD_DIR/wine/power-cut" WINEARCH=win32 WINEDEBUG=-all
export WINEDLLOVERRIDES=winemenubuilder.exe=d
wine_dir="$QUILLON_SOURCE_DIR/tests/wine"
disk="$QUILLON_BUILD_DIR/wine/power-cut-disk"
disk_log="$QUILLON_BUILD_DIR/wine/power-cut-disk.log"
disk_pid=""

unmount() {
  if mountpoint -q "$disk"; then fusermount3 -u "$disk" 2>/dev/null || umount -l "$disk"; fi
  [ -n "$disk_pid" ] && kill "$disk_pid" 2>/dev/null
  disk_pid=""
}
finish() {
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
  unmount
  rm -rf "$WINEPREFIX"
  rmdir "$disk" 2>/dev/null
}
trap finish EXIT
trap 'exit 1' INT TERM

unmount
mkdir -p "$disk"
sh "$wine_dir/make-prefix.sh" >/dev/null || exit 1

# One thread (-s), in the foreground of its own process; gone with it (auto_unmount).
"$disk_program" -f -s -o auto_unmount "$disk" >"$disk_log" 2>&1 </dev/null &
disk_pid=$!
tries=0
until mountpoint -q "$disk"; do
  tries=$((tries + 1))
  if [ $tries -gt 50 ] || ! kill -0 "$disk_pid" 2>/dev/null; then
    skip "the power-cut disk cannot be mounted here: $(cat "$disk_log")"
  fi
  sleep 0.1
done
mkdir "$disk/Program Files" "$disk/Temp" || exit 1

reg() { wine reg add "$@" /f >/dev/null 2>&1 </dev/null; }
ln -s "$disk" "$WINEPREFIX/dosdevices/p:"
reg 'HKLM\Software\Microsoft\Windows\CurrentVersion' /v ProgramFilesDir /d 'P:\Program Files'
reg 'HKCU\Environment' /v TEMP /d 'P:\Temp'
reg 'HKCU\Environment' /v TMP /d 'P:\Temp'
# The environment is read when the server starts.
wineserver -k >/dev/null 2>&1; wineserver -w >/dev/null 2>&1
wineserver -p >/dev/null 2>&1 </dev/null
wine cmd /c exit >/dev/null 2>&1 </dev/null

rc=0
QUILLON_POWER_DISK='P:' sh "$wine_dir/wine-exec.sh" "$QUILLON_BUILD_DIR/tests/e2e/e2e_driver.exe" --ui=en \
  --road=crash-power-cut || rc=$?
exit $rc
