#!/bin/sh
# The long run of the killed-run roads, local only (CI runs a handful of moments per road): every
# moment of an over-installation and of a first installation, a power cut at every record, a kill
# at every record of a failed run's undo and of a recovery. In a prefix of its own under the
# build folder; about twenty minutes. Usage: sh tests/e2e/crash-all.sh [build folder] [tag of an
# interface language of res/languages.list, en when none]
set -eu
build=$(cd "${1:-build/mingw}" && pwd)
ui=${2:-en}
src=$(cd "$(dirname "$0")/../.." && pwd)
locale=$(awk -v tag="$ui" '!/^#/ && $2 == tag { print $3 }' "$src/res/languages.list")
if [ -z "$locale" ]; then
  echo "no interface language of res/languages.list has the tag $ui" >&2
  exit 2
fi
export WINEPREFIX="$build/wine/crash-all-$ui" WINEARCH=win32 LANG=$locale LC_ALL=$locale
export QUILLON_BUILD_DIR="$build" QUILLON_SOURCE_DIR="$src"
sh "$src/tests/wine/make-prefix.sh"
rc=0
sh "$src/tests/wine/wine-exec.sh" "$build/tests/e2e/e2e_driver.exe" --ui="$ui" --road=crash-all || rc=$?
sh "$src/tests/wine/stop-prefix.sh"
exit $rc
