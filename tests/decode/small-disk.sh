#!/bin/sh
# A disk too small for a decoded test file: a 128 KiB tmpfs for the in-place decoding tests.
#   small-disk.sh mount DIR    (needs root; without it DIR holds a note and the test is skipped)
#   small-disk.sh unmount DIR
set -u
dir=$2
case "$1" in
  mount)
    mountpoint -q "$dir" && umount "$dir"
    rm -rf "$dir" && mkdir -p "$dir"
    if mount -t tmpfs -o size=128k tmpfs "$dir" 2>/dev/null; then
      echo "small disk ready at $dir"
    else
      echo "no tmpfs can be mounted here" >"$dir/unavailable"
      echo "small disk unavailable (not root?)"
    fi ;;
  unmount)
    mountpoint -q "$dir" && umount "$dir"
    rm -rf "$dir" ;;
esac
exit 0
