#!/bin/sh
# Copies Wine's own Marlett and Tahoma (fonts-wine) into the Fonts folder of the prefix at
# $WINEPREFIX. Debian's Wine 8 looks for its own fonts in "<data dir>\../fonts", a name with a
# forward slash that its file lookup rejects, so it never loads /usr/share/wine/fonts; C:\windows\Fonts
# it reads.
# - Marlett: without it the caption buttons' glyphs are drawn as plain letters (an "r" for the
#   close box).
# - Tahoma (regular and bold): "MS Shell Dlg", the message boxes' and the captions' font, stand
#   for Tahoma in a Western locale. Without it Wine falls back to the Japanese IPA Gothic, which
#   draws "\" as a yen sign, so an English prefix showed "C:\Program Files" as "C:¥Program Files".
#   A Japanese locale maps "MS Shell Dlg" to "MS UI Gothic" (IPAPGothic), so its look stays as it
#   was: "¥" there is what Japanese Windows shows.
set -eu
: "${WINEPREFIX:?WINEPREFIX must name the prefix}"
dir=/usr/share/wine/fonts
fonts="$WINEPREFIX/drive_c/windows/Fonts"
mkdir -p "$fonts"
for name in marlett.ttf tahoma.ttf tahomabd.ttf; do
  if [ ! -f "$dir/$name" ]; then
    echo "$dir/$name is missing: install fonts-wine (scripts/install-deps.sh)" >&2
    exit 1
  fi
  cp -f "$dir/$name" "$fonts/$name"
done
