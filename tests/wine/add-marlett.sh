#!/bin/sh
# Copies Wine's Marlett (fonts-wine) into the Fonts folder of the prefix at $WINEPREFIX.
# Debian's Wine 8 looks for its own fonts in "<data dir>\../fonts", a name with a forward slash
# that its file lookup rejects, so it never loads /usr/share/wine/fonts/marlett.ttf and draws the
# caption buttons' glyphs as plain letters (an "r" for the close box). C:\windows\Fonts it reads.
set -eu
: "${WINEPREFIX:?WINEPREFIX must name the prefix}"
src=/usr/share/wine/fonts/marlett.ttf
if [ ! -f "$src" ]; then
  echo "$src is missing: install fonts-wine (scripts/install-deps.sh)" >&2
  exit 1
fi
mkdir -p "$WINEPREFIX/drive_c/windows/Fonts"
cp -f "$src" "$WINEPREFIX/drive_c/windows/Fonts/marlett.ttf"
