#!/bin/sh
# Build-only check of the peers' sources: written from the lists into a folder of its own, they
# must compile with makensis and wixl, and install the 23 paths the lists make.
#   check.sh <python3> <makensis> <wixl> <source folder> <version> <payload folder> <output folder>
set -eu
python=$1 makensis=$2 wixl=$3 src=$4 version=$5 payload=$6 out=$7
rm -rf "$out"
mkdir -p "$out"
paths=$("$python" "$src/bench/peers/generate.py" "$src/payload/payload.list" "$src/payload/layout.list" \
  "$src/res/languages.list" "$src/src/identity/product_identity.h" "$version" "$payload" "$out")
[ "$paths" = "23 installed paths" ] || { echo "the lists make $paths, not 23 installed paths" >&2; exit 1; }
sed -i 's|^OutFile .*|OutFile "'"$out"'/check.exe"|; s|^SetCompressor .*|SetCompressor zlib|' "$out/lockmere.nsi"
"$makensis" -V1 "$out/lockmere.nsi"
(cd "$out" && "$wixl" -a x86 -o check.msi lockmere.wxs)
[ -s "$out/check.exe" ] && [ -s "$out/check.msi" ]
echo "both peers' sources build"
