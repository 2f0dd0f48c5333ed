#!/usr/bin/env bash
# Installs what building and testing need on Debian 12, only what is missing.
set -euo pipefail

packages=(wine wine32:i386 wine64 fonts-wine
  gcc-mingw-w64-i686-posix g++-mingw-w64-i686-posix binutils-mingw-w64-i686 mingw-w64-i686-dev
  cmake ninja-build googletest lzma-dev xz-utils python3 python3-jsonschema python3-yaml osslsigncode openssl
  xvfb xauth x11-utils imagemagick liblnk-utils fonts-ipafont-gothic locales
  clang libclang-rt-14-dev fuse3 libfuse3-dev pkg-config
  # build the peers of the bench (bench/peers)
  nsis wixl
  # makes the Debian 13 chroot the Win32 tests also run in, under its Wine 10 (wine10-chroot.sh)
  debootstrap)

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    "${sudo_cmd[@]}" dpkg --add-architecture i386
  fi
  "${sudo_cmd[@]}" apt-get update -q
  # wine64 beside wine32: the tests also run in a 64-bit prefix (WOW64); the others stay 32-bit.
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The locale of every interface language (res/languages.list), which its tests run under.
for loc in $(awk '!/^#/ && NF { sub(/\.[^.]*$/, "", $3); print $3 }' "$(dirname "$0")/../res/languages.list"); do
  if ! locale -a 2>/dev/null | grep -qi "^${loc}\.utf-\?8$"; then
    "${sudo_cmd[@]}" localedef -i "$loc" -f UTF-8 "$loc.UTF-8"
  fi
done
