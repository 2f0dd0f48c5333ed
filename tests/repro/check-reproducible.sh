#!/usr/bin/env bash
# The same source gives the same bytes: builds the setup program twice from this tree, one build
# after the other (so at different times), in two clean folders of different names and with
# another time zone and umask, then compares what the build ships and embeds: Quillon_Setup.exe,
# the sample programs and the sample uninstaller, and every container under packed/. None of
# them may name the source folder or either build folder.
#
#   tests/repro/check-reproducible.sh [work folder]     (default: build/repro)
#
# QUILLON_JOBS sets the build's parallel jobs (default: all processors). The two builds are kept
# when they differ, and removed when they agree.
set -euo pipefail
cd "$(dirname "$0")/../.."
source_dir=$PWD
work=${1:-build/repro}
jobs=${QUILLON_JOBS:-$(nproc)}
mkdir -p "$work"
work=$(cd "$work" && pwd)
one=$work/tree-one
two=$work/second-tree-elsewhere
rm -rf "$one" "$two"

# Only what the comparison needs: the setup program and what it embeds.
build() {
  local dir=$1
  shift
  if ! { env "$@" cmake --preset mingw -B "$dir" -DQUILLON_BUILD_TESTS=OFF &&
         env "$@" cmake --build "$dir" --target Quillon_Setup -j "$jobs"; } >"$dir.log" 2>&1; then
    tail -n 40 "$dir.log"
    echo "repro: the build in $dir failed (log: $dir.log)" >&2
    exit 1
  fi
}

start=$(date +%s)
build "$one" TZ=UTC
(umask 0077 && build "$two" TZ=Asia/Tokyo)

# What is compared, as paths relative to a build folder.
shipped() {
  (cd "$1" && find Quillon_Setup.exe payload packed -maxdepth 1 -type f \
      \( -name '*.exe' -o -path 'packed/*' \) | LC_ALL=C sort)
}
shipped "$one" >"$work/files-one"
shipped "$two" >"$work/files-two"

failures=0
fail() {
  echo "repro: $*" >&2
  failures=$((failures + 1))
}

if ! cmp -s "$work/files-one" "$work/files-two"; then
  fail "the two builds made different files:"
  diff "$work/files-one" "$work/files-two" >&2 || true
fi
for must in Quillon_Setup.exe payload/Uninst.exe packed/UNINST.EXE.lzma packed/payload.rc; do
  grep -qx "$must" "$work/files-one" || fail "$must was not built"
done

while read -r f; do
  [ -f "$two/$f" ] || continue
  if ! cmp -s "$one/$f" "$two/$f"; then
    fail "$f differs ($(cmp "$one/$f" "$two/$f" 2>&1 | head -n 1 | sed 's/^.*differ: //'))"
    case $f in
      *.exe)
        for dir in "$one" "$two"; do
          i686-w64-mingw32-objdump -p "$dir/$f" | grep -E '^(Time/Date|CheckSum)' | sed "s|^|  $dir: |" >&2
        done ;;
    esac
  fi
  for name in "$source_dir" "$one" "$two" "$(basename "$one")" "$(basename "$two")"; do
    if grep -qaF "$name" "$one/$f" "$two/$f"; then
      fail "$f names a folder it was built in: $name"
    fi
  done
done <"$work/files-one"

count=$(wc -l <"$work/files-one")
echo "repro: $count files compared, two builds in $(( $(date +%s) - start )) s"
(cd "$work" && sha256sum tree-one/Quillon_Setup.exe second-tree-elsewhere/Quillon_Setup.exe)
if [ "$failures" -ne 0 ]; then
  echo "repro: FAILED, $failures differences (builds kept under $work)" >&2
  exit 1
fi
rm -rf "$one" "$two"
echo "repro: identical"
