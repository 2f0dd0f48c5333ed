#!/usr/bin/env bash
# Makes the Debian 13 (trixie) chroot the Win32 tests also run in, with its Wine 10, when it is
# missing or lacks a package:   wine10-chroot.sh <chroot folder inside build/>
# It is made with debootstrap from the Debian archive this machine's own apt sources name
# (QUILLON_DEBIAN_MIRROR overrides that), and its downloaded packages are kept in
# build/apt-cache/trixie so that making it again fetches nothing. Everything it mounts (the
# kernel's file systems for the packages' scripts, the package cache) lives in a mount namespace
# of its own, which goes with the script however it ends.
set -euo pipefail
cd "$(dirname "$0")/.."
checkout=$(pwd -P)
root=${1:?usage: wine10-chroot.sh <chroot folder inside build/>}
mkdir -p "$(dirname "$root")"
root="$(cd "$(dirname "$root")" && pwd -P)/$(basename "$root")"
case "$root/" in "$checkout/build/"?*) ;; *) echo "the chroot must lie inside $checkout/build" >&2; exit 2;; esac
cache="$checkout/build/apt-cache/trixie"

# What the tests call inside it: Wine (32-bit, and 64-bit for the WOW64 prefixes) with its fonts
# and the Japanese one, a virtual display, the locales of the interface languages, CTest, Python
# with the modules of the resource checks, ImageMagick for the screenshots, FUSE and mount for
# the disks of the tests, and the two peers whose sources the bench check builds.
packages=(wine wine32:i386 wine64 fonts-wine fonts-ipafont-gothic xvfb xauth locales
  cmake python3 python3-pefile python3-yaml python3-jsonschema imagemagick fuse3 mount procps
  nsis wixl)
want="${packages[*]}"

# The main Debian archive of this machine: the URI whose suite is the machine's own release.
mirror() {
  if [ -n "${QUILLON_DEBIAN_MIRROR:-}" ]; then echo "$QUILLON_DEBIAN_MIRROR"; return; fi
  local codename uri
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  uri=$(awk -v suite="$codename" '
      function flush() { if (!done && deb && hit && uris != "") { split(uris, u, " "); print u[1]; done = 1 } deb = hit = 0; uris = "" }
      /^[[:space:]]*$/ { flush(); next }
      tolower($1) == "types:" { for (i = 2; i <= NF; i++) if ($i == "deb") deb = 1 }
      tolower($1) == "uris:" { uris = ""; for (i = 2; i <= NF; i++) uris = uris " " $i }
      tolower($1) == "suites:" { for (i = 2; i <= NF; i++) if ($i == suite) hit = 1 }
      END { flush() }' /etc/apt/sources.list.d/*.sources 2>/dev/null || true)
  if [ -z "$uri" ] && [ -f /etc/apt/sources.list ]; then
    uri=$(awk -v suite="$codename" '$1 == "deb" {
        i = 2; if ($i ~ /^\[/) { while ($i !~ /\]$/) i++; i++ }
        if ($(i + 1) == suite) { print $i; exit } }' /etc/apt/sources.list)
  fi
  if [ -z "$uri" ]; then
    echo "no Debian archive for '$codename' in this machine's apt sources; set QUILLON_DEBIAN_MIRROR" >&2
    return 1
  fi
  echo "${uri%/}"
}

if [ -f "$root/.quillon-packages" ] && [ "$(cat "$root/.quillon-packages")" = "$want" ]; then
  exit 0
fi
if [ "$(id -u)" -ne 0 ]; then
  echo "making the Wine 10 chroot needs root (debootstrap, chroot, mount)" >&2
  exit 1
fi
command -v debootstrap >/dev/null || { echo "debootstrap is missing: run scripts/install-deps.sh" >&2; exit 1; }

# The rest runs in a mount namespace of its own: nothing it mounts is seen outside or outlives it.
if [ -z "${QUILLON_IN_NAMESPACE:-}" ]; then
  QUILLON_IN_NAMESPACE=1 exec unshare --mount --propagation private -- bash "$0" "$@"
fi

start=$(date +%s)
mounted=()
unmount_all() {
  local i
  for (( i = ${#mounted[@]} - 1; i >= 0; i-- )); do umount -l "${mounted[i]}" 2>/dev/null || true; done
  mounted=()
}
trap unmount_all EXIT
trap 'exit 130' INT TERM
bind() {  # source target
  mkdir -p "$2"
  mount --bind "$1" "$2"
  mounted+=("$2")
}

mkdir -p "$cache"
if [ ! -f "$root/.quillon-base" ]; then
  url=$(mirror)
  echo "== making the Debian 13 chroot $root from $url"
  rm -rf "$root"
  debootstrap --variant=minbase --arch=amd64 --cache-dir="$cache" trixie "$root" "$url" \
    >"$root.debootstrap.log" 2>&1 || { tail -n 20 "$root.debootstrap.log" >&2; exit 1; }
  touch "$root/.quillon-base"
fi

bind /proc "$root/proc"
bind /dev "$root/dev"
bind /dev/pts "$root/dev/pts"
bind /sys "$root/sys"
bind "$cache" "$root/var/cache/apt/archives"
in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
  DEBIAN_FRONTEND=noninteractive LC_ALL=C "$@"; }
# No service starts inside: the packages' scripts would otherwise start daemons in the chroot.
printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
chmod 755 "$root/usr/sbin/policy-rc.d"
in_root dpkg --add-architecture i386
in_root apt-get update -q >/dev/null
in_root apt-get install -y -q --no-install-recommends "${packages[@]}" >"$root.apt.log" 2>&1 ||
  { tail -n 30 "$root.apt.log" >&2; exit 1; }
# The locale of every interface language, as on the machine itself.
for loc in $(awk '!/^#/ && NF { sub(/\.[^.]*$/, "", $3); print $3 }' res/languages.list); do
  in_root localedef -i "$loc" -f UTF-8 "$loc.UTF-8"
done
wine=$(in_root dpkg-query -W -f='${Version}' wine)
unmount_all
echo "$want" >"$root/.quillon-packages"
# The downloaded packages stay in the cache beside it, not in the chroot.
echo "== Debian 13 chroot ready in $(( $(date +%s) - start )) s: $(du -sh "$root" | cut -f1) on disk," \
  "$(du -sh "$cache" | cut -f1) of packages, Wine $wine"
