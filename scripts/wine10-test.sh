#!/usr/bin/env bash
# Runs the Win32 tests of the host's mingw build again under Debian 13's Wine 10, in the chroot
# build/trixie (made by wine10-chroot.sh when missing), at the same absolute paths as here, on a
# virtual display of its own.
#   wine10-test.sh [prepare | run] [ctest arguments...]
# prepare copies build/mingw (the programs and the test lists, without the prefixes and results
# of a run) to build/wine10/mingw, which the chroot sees in place of build/mingw: the run writes
# its prefixes and results there, so that it can go on beside the Wine 8 run in build/mingw.
# run tests that copy; with neither word, both are done. The ctest summary is also written to
# build/wine10-ctest.log.
# Everything it mounts lives in a mount namespace of its own and is unmounted on every way out;
# processes left inside the chroot (wineservers, the display) are ended with it.
set -euo pipefail
cd "$(dirname "$0")/.."
checkout=$(pwd -P)
root="$checkout/build/trixie"
copy="$checkout/build/wine10/mingw"
step=all
case "${1:-}" in prepare|run) step=$1; shift;; esac

if [ "$step" != run ]; then
  [ -f build/mingw/CTestTestfile.cmake ] || { echo "build/mingw is not built: build the mingw preset first" >&2; exit 1; }
  rm -rf "$copy"
  mkdir -p "$copy"
  # Not the prefixes, screenshots or results of a run.
  (cd build/mingw && find . -mindepth 1 -maxdepth 1 ! -name wine ! -name screenshots ! -name Testing \
    -exec cp -a --reflink=auto -t "$copy" {} +)
  [ "$step" = prepare ] && exit 0
fi
[ -f "$copy/CTestTestfile.cmake" ] || { echo "no build copy for Wine 10: run wine10-test.sh prepare" >&2; exit 1; }

bash scripts/wine10-chroot.sh "$root"

if [ -z "${QUILLON_IN_NAMESPACE:-}" ]; then
  QUILLON_IN_NAMESPACE=1 exec unshare --mount --propagation private -- bash "$0" run "$@"
fi

mounted=()
finish() {
  local status=$? pid link i
  trap - EXIT INT TERM
  # Whatever still runs inside the chroot (a persistent wineserver, Xvfb, a hung test) holds
  # the mounts: end it first.
  for link in /proc/[0-9]*/root; do
    pid=${link#/proc/}; pid=${pid%/root}
    [ "$(readlink "$link" 2>/dev/null)" = "$root" ] && kill -KILL "$pid" 2>/dev/null
  done
  for (( i = ${#mounted[@]} - 1; i >= 0; i-- )); do umount -l "${mounted[i]}" 2>/dev/null || true; done
  exit "$status"
}
trap finish EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
bind() {  # source target
  mkdir -p "$2"
  mount --bind "$1" "$2"
  mounted+=("$2")
}
bind /proc "$root/proc"
bind /dev "$root/dev"
bind /dev/pts "$root/dev/pts"
bind /sys "$root/sys"
# The host's /tmp, so that the display numbers in use are seen from both sides.
bind /tmp "$root/tmp"
bind "$checkout" "$root$checkout"
bind "$copy" "$root$checkout/build/mingw"

jobs=${QUILLON_WINE10_JOBS:-$(nproc)}
# A clean environment: in particular no TMPDIR, with which wineboot of Wine 10 dies in a new
# prefix. The display is its own, from 150 up, apart from the Wine 8 run's (99 up).
# Started in the background and waited for, so that a signal to this script ends the run at once
# (the shell would otherwise hold its trap until ctest returned).
status=0
chroot "$root" /usr/bin/env -i PATH=/usr/local/bin:/usr/bin:/bin:/usr/local/sbin:/usr/sbin:/sbin \
  HOME=/root USER=root LOGNAME=root LANG=C.UTF-8 \
  sh -c 'cd "$1" && shift && exec xvfb-run -a -n 150 -s "-screen 0 1024x768x24" "$@"' sh "$checkout" \
  ctest --preset mingw -j "$jobs" --output-log "$checkout/build/wine10-ctest.log" "$@" </dev/null &
wait "$!" || status=$?
exit "$status"
