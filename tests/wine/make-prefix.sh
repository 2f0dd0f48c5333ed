#!/bin/sh
# Creates the test run's own Wine prefix at $WINEPREFIX (never ~/.wine), as the tests expect it:
# 32-bit (or, with WINEARCH=win64, 64-bit, where the 32-bit programs run under WOW64 as on
# nearly every computer today), reporting Windows 10, a virtual desktop, user folders that are
# real folders inside the prefix, Wine's Marlett and Tahoma in its Fonts folder, in a Japanese
# locale a Japanese message font, and a wineserver that stays up for the whole run.
set -eu
: "${WINEPREFIX:?WINEPREFIX must name the test run's own prefix}"
case "$WINEPREFIX" in "$HOME/.wine"|"$HOME/.wine/"|"") echo "refusing to touch ~/.wine" >&2; exit 2;; esac
export WINEARCH="${WINEARCH:-win32}" WINEDEBUG=-all WINEDLLOVERRIDES=winemenubuilder.exe=d

# A server left over from an earlier display keeps dialogs from ever appearing.
wineserver -k >/dev/null 2>&1 || true
wineserver -w >/dev/null 2>&1 || true
rm -rf "$WINEPREFIX"
mkdir -p "$WINEPREFIX"

if [ "$WINEARCH" = win64 ]; then
  /usr/lib/wine/wine64 wineboot -i >/dev/null 2>&1 </dev/null
else
  wineboot -i >/dev/null 2>&1 </dev/null
fi
wineserver -w

# In a fresh prefix the user folders are links into the Linux home: make them real folders.
for link in "$WINEPREFIX"/drive_c/users/*/*; do
  if [ -L "$link" ]; then
    rm -f "$link"
    mkdir -p "$link"
  fi
done

# Wine does not find its own Marlett and Tahoma by itself on Debian.
sh "$(dirname "$0")/add-fonts.sh"

reg() { wine reg add "$@" /f >/dev/null 2>&1 </dev/null; }
reg 'HKCU\Software\Wine' /v Version /d win10
reg 'HKCU\Software\Wine\Explorer' /v Desktop /d Default
reg 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1024x768
reg 'HKCU\Software\Wine\Fonts\Replacements' /v 'MS UI Gothic' /d IPAPGothic
# The caption of Windows 10: 22 pixels at 96 dots per inch, kept as Windows keeps it, in twips,
# so that it scales with the resolution. Wine 8 draws 18 and Wine 10 draws 25, and a window's
# size on the screen would otherwise depend on which Wine runs it.
reg 'HKCU\Control Panel\Desktop\WindowMetrics' /v CaptionHeight /d -330

# A Japanese Windows gives dialogs a Japanese message font, Yu Gothic UI at 9 points (12 pixels
# at 96 dots per inch; Wine scales it with the resolution as Windows does). Wine 8 gives
# "MS Shell Dlg" in a Japanese locale and Wine 10 gives Tahoma in every locale, through which
# Japanese text is drawn by font fallback with other metrics. The Japanese prefix gets the
# Japanese font, drawn with the installed IPA P Gothic in its place.
case "${LANG:-}" in
  ja_*)
    face='Yu Gothic UI'
    reg 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes' /v "$face" /d IPAPGothic
    # LOGFONTW: height -12, weight 400, SHIFTJIS_CHARSET, the face in UTF-16LE padded to 32 units.
    hex=$(printf '%s' "$face" | od -An -v -tx1 | tr -d ' \n' | sed 's/../&00/g')
    while [ ${#hex} -lt 128 ]; do hex=${hex}00; done
    reg 'HKCU\Control Panel\Desktop\WindowMetrics' /v MessageFont /t REG_BINARY \
      /d "f4ffffff000000000000000000000000900100000000008000000000$hex"
    ;;
esac
wineserver -w

# Keep one server for the whole run; start Wine's background processes with their output
# going nowhere, so that no test's output pipe is inherited by them.
wineserver -p >/dev/null 2>&1 </dev/null
wine cmd /c exit >/dev/null 2>&1 </dev/null || true
echo "prefix ready: $WINEPREFIX"
