#!/bin/sh
# A full disk for the staging tests: a small tmpfs filled to the last byte.
#   full-disk.sh mount DIR    (needs root; without it DIR holds a note and the test is skipped)
#   full-disk.sh unmount DIR
set -u
dir=$2
case "$1" in
  mount)
    mountpoint -q "$dir" && umount "$dir"
    rm -rf "$dir" && mkdir -p "$dir"
    if mount -t tmpfs -o size=256k tmpfs "$dir" 2>/dev/null; then
      dd if=/dev/zero of="$dir/filler" bs=4k 2>/dev/null || true   # stops when the disk is full
      echo "full disk ready at $dir"
    else
      echo "no tmpfs can be mounted here" >"$dir/unavailable"
      echo "full disk unavailable (not root?)"
    fi ;;
  unmount)
    mountpoint -q "$dir" && umount "$dir"
    rm -rf "$dir" ;;
esac
exit 0
