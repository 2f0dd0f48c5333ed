#!/usr/bin/env bash
# Runs every test: the native core under AddressSanitizer/UBSan, a short fuzzing run, the
# Win32 tests and end-to-end roads under Wine on a virtual X display, both under this machine's
# Wine 8 and, in a Debian 13 chroot made under build/, under Wine 10 (QUILLON_SKIP_WINE10=1 leaves
# that out for a quick local run), and two checks that build folders of their own: two clean
# builds give the same bytes, and a signed build verifies and installs.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

jobs=$(nproc)
fuzz_seconds=${QUILLON_FUZZ_SECONDS:-20}
wine10=1
[ "${QUILLON_SKIP_WINE10:-}" = 1 ] && wine10=0

# The two checks that build folders of their own run beside the rest, each in a process group of
# its own that is ended if this script stops early. The reproducibility check only builds: it
# starts with the fuzzing run (which keeps one processor busy) at idle priority. The signing
# check reuses the end-to-end driver of the Wine build and ends with a road under Wine, which
# must not starve: it starts with the Wine tests (which mostly wait), at a lower priority.
mkdir -p build
background=()
start_check() {  # name, scheduling command..., -- script arguments...
  local name=$1 sched=()
  shift
  while [ "$1" != "--" ]; do sched+=("$1"); shift; done
  shift
  setsid "${sched[@]}" bash "$@" >"build/$name.log" 2>&1 </dev/null &
  background+=("$name:$!")
}
stop_checks() {
  for entry in "${background[@]}"; do
    kill -- "-${entry#*:}" 2>/dev/null || true
  done
}
trap stop_checks EXIT
idle=(chrt --idle 0)
"${idle[@]}" true 2>/dev/null || idle=(nice -n 19)
# Which background checks were already waited for.
waited=" "
wait_check() {  # name: waits for that check; fails as it did
  local entry
  for entry in "${background[@]}"; do
    if [ "${entry%%:*}" = "$1" ]; then waited+="$1 "; wait "${entry#*:}"; return; fi
  done
  return 1
}
# What a ctest run said: its summary line and the tests it skipped, which never count as passed.
ctest_report() {  # title, ctest output log
  local skipped
  grep -E '^[0-9]+% tests passed' "$2" | sed "s/^/== $1: /" || echo "== $1: no ctest summary in $2"
  skipped=$(sed -n -E 's/^[[:space:]]+[0-9]+ - (.*) \(Skipped\)$/\1/p' "$2" || true)
  echo "== $1: $(printf '%s' "$skipped" | grep -c .) tests skipped${skipped:+:}"
  [ -z "$skipped" ] || printf '   %s\n' $skipped
}
# How long the run has taken so far, after each stage.
started=$(date +%s)
took() {  # what has been done
  echo "== $1: $(( $(date +%s) - started )) s since the start"
}

# The Debian 13 chroot is made (or found) from the start, beside the builds: mostly downloading
# and unpacking.
if [ "$wine10" = 1 ]; then
  start_check wine10-chroot nice -n 5 -- scripts/wine10-chroot.sh build/trixie
fi

echo "== native core (ASan/UBSan)"
cmake --preset host >/dev/null
cmake --build --preset host -j "$jobs"
ctest --preset host -j "$jobs"
took "the native core"

echo "== fuzzing, ${fuzz_seconds}s per target"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs"
start_check reproducible "${idle[@]}" -- tests/repro/check-reproducible.sh build/repro
bash scripts/fuzz.sh build/fuzz "$fuzz_seconds"
took "the fuzzing"

echo "== Win32 under Wine"
cmake --preset mingw >/dev/null
cmake --build --preset mingw -j "$jobs"
took "the Win32 build"
QUILLON_E2E_DRIVER=build/mingw/tests/e2e/e2e_driver.exe \
  start_check signing nice -n 10 -- tests/signing/check-signing.sh build/signed
status=0
# The Wine 10 run tests a copy of this build, made before the Wine 8 run writes its prefixes and
# results into build/mingw.
if [ "$wine10" = 1 ]; then bash scripts/wine10-test.sh prepare; fi
# The two Wines run side by side, each with its display, prefixes and build folder of its own:
# their tests mostly wait (for Wine to start a program, for a window, for a program to end), and
# one window at a time holds each display, so that on two cores both take about as long as one.
# Each run's output goes to its log, shown once it ends.
wine_jobs=${QUILLON_WINE_JOBS:-$jobs}
start_check wine8 -- -c 'exec xvfb-run -a -s "-screen 0 1024x768x24" ctest --preset mingw -j "$1" \
  --output-log build/mingw-ctest.log' wine8 "$wine_jobs"
wine10_made=0
if [ "$wine10" = 1 ]; then
  if wait_check wine10-chroot; then
    wine10_made=1
    QUILLON_WINE10_JOBS=$wine_jobs start_check wine10 -- scripts/wine10-test.sh run
  fi
fi
wait_check wine8 || status=1
echo "== Win32 under Wine 8 (build/wine8.log)"
cat build/wine8.log
# A test that could not run here (a full disk needs root) is reported as skipped, never as passed.
ctest_report "Win32 under Wine 8" build/mingw-ctest.log
if [ "$wine10" = 1 ]; then
  echo "== Win32 under Wine 10 (build/wine10.log)"
  if [ "$wine10_made" = 1 ]; then
    tail -n 1 build/wine10-chroot.log
    wait_check wine10 || status=1
    cat build/wine10.log
    ctest_report "Win32 under Wine 10" build/wine10-ctest.log
  else
    echo "== the Debian 13 chroot could not be made (build/wine10-chroot.log)"
    cat build/wine10-chroot.log
    status=1
  fi
fi
took "the two Wines"

for entry in "${background[@]}"; do
  name=${entry%%:*}
  case "$waited" in *" $name "*) continue;; esac
  echo "== $name build (build/$name.log)"
  if wait "${entry#*:}"; then
    tail -n 8 "build/$name.log"
  else
    cat "build/$name.log"
    status=1
  fi
done
background=()
took "everything"
exit "$status"
